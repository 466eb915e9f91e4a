// Firmware images go out one slice per adapter answer, read straight from the executable at the
// moment they are sent: an image is never held in memory as a whole.
#include <algorithm>
#include <array>
#include <span>

#include "base/trace.h"
#include "bundle/exe_file.h"
#include "engine/request_builders.h"
#include "engine/update_engine.h"

namespace quellmark {
namespace {

// What is left of a 256-byte page after its first slice.
constexpr std::uint8_t kPageAfterFirstSlice = kPageSize - kSliceSize;

}  // namespace

void UpdateEngine::SendSlice(std::uint32_t& offset, std::uint32_t& remaining) {
  SendSliceOfLength(std::min<std::uint32_t>(remaining, kSliceSize), offset, remaining);
}

// Chip 1 takes its image in 256-byte pages, and no slice may cross into the next page: every
// full page goes out as 59, 59, 59, 59 and 20 bytes.
void UpdateEngine::SendPagedSlice(std::uint32_t& offset, std::uint32_t& remaining) {
  std::uint32_t n = 0;
  std::uint8_t pageAfter = 0;
  if (pageRemaining == 0) {
    n = std::min<std::uint32_t>(remaining, kSliceSize);
    pageAfter = remaining >= kSliceSize ? kPageAfterFirstSlice : 0;
  } else if (pageRemaining >= kSliceSize) {
    n = std::min<std::uint32_t>(remaining, kSliceSize);
    pageAfter = remaining >= kSliceSize ? static_cast<std::uint8_t>(pageRemaining - kSliceSize) : 0;
  } else {
    n = std::min<std::uint32_t>(remaining, pageRemaining);
  }
  if (SendSliceOfLength(n, offset, remaining)) {
    pageRemaining = pageAfter;
  }
}

bool UpdateEngine::SendSliceOfLength(std::uint32_t n, std::uint32_t& offset,
                                     std::uint32_t& remaining) {
  // A slice must never carry bytes that were not read from the image: a short read would send
  // whatever the buffer held, and the adapter would flash it.
  std::array<std::uint8_t, kSliceSize> buffer{};
  const std::span<std::uint8_t> data = std::span(buffer).first(n);
  if (!bundle_.exeFile || !ReadExactAt(*bundle_.exeFile, offset, data)) {
    EndUpdateUnreadableImage();
    return false;
  }
  ++sliceSeq;
  offset += n;
  remaining -= n;
  Trace("send slice %u: %u bytes, %u of %u", unsigned{sliceSeq}, n, xferTotal - remaining,
        xferTotal);
  link_.SendReport(SliceRequest(sliceSeq, data));
  ++sentCount_;
  return true;
}

void UpdateEngine::EndUpdateUnreadableImage() {
  Log(LogMessageOf("The firmware update has failed: the firmware image could not be read.\r\n"));
  ui_.EnableButton(ButtonId::kClose, true);
  EndUpdateFailed(EndingReason::kImageUnreadable);
}

}  // namespace quellmark
