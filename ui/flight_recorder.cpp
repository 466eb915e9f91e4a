/*
 * Wraps each added link in one that records to a numbered partial file, and watches the reports
 * sent through it for the start of an update. Finish() then closes the recordings, renames those
 * of updates after their units and deletes the rest. The reports must go through the link that
 * Add() returns, since traffic on the inner link is not seen here. The unit's name is read from
 * the inner link only in Finish(), so that link must still exist then.
 */
#include "ui/flight_recorder.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/text_format.h"
#include "base/trace.h"
#include "bundle/bundle_digest.h"
#include "bundle/bundle_loader.h"
#include "hid/unit_identity.h"

namespace quellmark {
namespace {

// Going through u8string makes the path read the bytes as UTF-8. A plain std::string would be read
// in the system's narrow encoding, which on Windows can be a different one.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Whether a report begins an update: the restart into the boot loader, an erase (an adapter
// found in its boot loader), or the first step of either chip's transfer.
bool BeginsUpdate(const IspReport& report) {
  // Without both signature bytes the report carries data, and its byte 4 could equal a command
  // code by chance.
  if (report[2] != kSignature0 || report[3] != kSignature1) {
    return false;  // a slice
  }
  switch (report[4]) {
    case USBUID_ISP_EFM8_CMD_JUMP_ISP:
    case USBUID_ISP_EFM8_CMD_ERASE:
    case USBUID_ISP_EFM8_CMD_CHIP2_START:
    case USBUID_ISP_EFM8_CMD_CHIP1_PREPARE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// The send observer keeps a raw pointer to its Unit, so units live on the heap and stay put when
// `units_` grows. Members are destroyed in reverse order: the link goes before the recorder it
// writes to.
struct FlightRecorder::Unit {
  HidLink* inner = nullptr;
  std::string partial;
  std::unique_ptr<LinkRecorder> recorder;
  std::unique_ptr<RecordingLink> link;
  bool updated = false;
};

FlightRecorder::FlightRecorder(std::string folder, const RecordingHeader& header,
                               LinkRecorder::Clock clock, OpenFile open)
    : folder_(std::move(folder)),
      header_(header),
      clock_(std::move(clock)),
      open_(std::move(open)) {
  std::error_code ec;
  std::filesystem::create_directories(PathOf(folder_), ec);  // a failure shows at the open
}

FlightRecorder::~FlightRecorder() { Finish(); }

std::string FlightRecorder::FileFor(const std::string& folder, const std::string& unitName) {
  std::string name = unitName.empty() ? std::string("unknown") : unitName;
  // The name becomes part of a file name, so separators and other special characters turn into
  // '_': "A/B 1" gives "last-update-A_B_1.txt". Names are cut at 64 bytes below.
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_';
    if (!plain) {
      c = '_';
    }
  }
  return folder + "last-update-" + name.substr(0, 64) + ".txt";
}

HidLink& FlightRecorder::Add(HidLink& inner) {
  auto unit = std::make_unique<Unit>();
  unit->inner = &inner;
  unit->partial = FormatText("%slast-update-%u.partial", folder_.c_str(),
                             static_cast<unsigned>(units_.size() + 1));
  std::FILE* file = open_(unit->partial);
  // The recorder is made with the null file too, so the caller gets a link in either case and only
  // the recording is lost.
  if (file == nullptr) {
    Trace("the flight recording %s cannot be written: %s", unit->partial.c_str(),
          std::strerror(errno));
  }
  unit->recorder = std::make_unique<LinkRecorder>(file, unit->partial, header_, clock_);
  unit->link = std::make_unique<RecordingLink>(inner, *unit->recorder);
  unit->link->SetSendObserver([u = unit.get()](const IspReport& report) {
    // Once true, the flag stays true; the slices that follow the first command must not clear it.
    u->updated = u->updated || BeginsUpdate(report);
  });
  units_.push_back(std::move(unit));
  return *units_.back()->link;
}

void FlightRecorder::Finish() {
  // The destructor calls this too, so after an explicit call the second one must do nothing.
  if (finished_) {
    return;
  }
  finished_ = true;
  for (const std::unique_ptr<Unit>& unit : units_) {
    // Closing comes first, so that the file is complete and no longer open when it is renamed or
    // removed. A false result drops the recording even if an update began.
    const bool whole = unit->recorder->Close();
    std::error_code ec;
    if (whole && unit->updated) {
      const std::string kept = FileFor(folder_, UnitName(unit->inner->State().unitIdentity));
      std::filesystem::rename(PathOf(unit->partial), PathOf(kept), ec);
      if (ec) {
        Trace("the flight recording %s cannot be kept: %s", kept.c_str(), ec.message().c_str());
      } else {
        Trace("the update's flight recording is %s", kept.c_str());
        // Skips the removal below; a recording whose rename failed falls through to it, so no
        // partial file is meant to stay behind.
        continue;
      }
    }
    std::filesystem::remove(PathOf(unit->partial), ec);
  }
}

RecordingHeader OwnRecordingHeader(const std::string& program, const std::string& system) {
  RecordingHeader header;
  header.program = program;
  header.system = system;
  BundleInfo bundle;
  if (TryLoadBundle(bundle, BundleLoaderSeams{}) == BundleLoadError::kNone) {
    header.bundleSha256 = BundleSha256Hex(bundle);
    header.plan = bundle.planCode;
  }
  return header;
}

}  // namespace quellmark
