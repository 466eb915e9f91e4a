/*
 * Builds the byte image of a released program for tests, and puts test bytes on disk. The
 * fixture's constructor fills the parts, Bytes() joins them anew on each call, and ExeSize() and
 * ImageOffset() work from the parts as they stand. An edit to a part therefore shows in later
 * calls, while bytes already taken keep the old layout.
 */
#include "tests/support/bundle_fixture.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quellmark::test {

ExecutableFixture::ExecutableFixture() : program(100000) {
  for (std::size_t i = 0; i < program.size(); ++i) {
    const auto b = static_cast<std::uint8_t>((i * 131U + 7U) >> 3);
    // 'Z' (0x5A) becomes 'z' (0x7A), so the filler cannot complete the 'Q','Z' of a header pattern
    // by chance.
    program[i] = b == 'Z' ? std::uint8_t{'z'} : b;
  }
  BundleHeader header;
  // ComposeHeader answers with an error text; empty means the header was made.
  if (!ComposeHeader(HeaderFields{}, header).empty()) {
    throw std::logic_error("default header fields are refused");
  }
  headers.fill(header);
  for (std::size_t k = 0; k < kImageCount; ++k) {
    images[k] = StandInImage(k);
  }
}

std::vector<std::uint8_t> ExecutableFixture::Bytes() const {
  std::vector<std::uint8_t> out(program);
  for (std::size_t k = 0; k < kHeaderCount; ++k) {
    const auto* h = reinterpret_cast<const std::uint8_t*>(headers[k].bytes.data());
    out.insert(out.end(), h, h + kHeaderSize);
    // The closing header has no image behind it.
    if (k < kImageCount) {
      out.insert(out.end(), images[k].begin(), images[k].end());
    }
  }
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

std::uint32_t ExecutableFixture::ExeSize() const {
  return static_cast<std::uint32_t>(Bytes().size());
}

std::uint32_t ExecutableFixture::ImageOffset(std::size_t k) const {
  // For k = 1 the sum is program, header, image 0, header, so resizing an earlier image moves the
  // later ones.
  std::size_t at = program.size();
  for (std::size_t i = 0; i < k; ++i) {
    at += kHeaderSize + images[i].size();
  }
  return static_cast<std::uint32_t>(at + kHeaderSize);
}

void PlantPattern(std::vector<std::uint8_t>& bytes, std::size_t at) {
  bytes.at(at) = '5';
  bytes.at(at + 1) = 'A';
  bytes.at(at + kMakerTagPos) = 'Q';
  bytes.at(at + kMakerTagPos + 1) = 'Z';
}

TempFile::TempFile(const std::vector<std::uint8_t>& bytes) {
  // Two files made within one clock tick share a stamp; the counter keeps their names apart,
  // across threads too.
  static std::atomic<unsigned> counter{0};
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() /
      ("quellmark-test-" + std::to_string(stamp) + "-" + std::to_string(counter++) + ".bin");
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends here, since writing to an unopened stream sets its error state.
  if (!out) {
    throw std::runtime_error("cannot write " + file.string());
  }
  path_ = file.string();
}

TempFile::~TempFile() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

}  // namespace quellmark::test
