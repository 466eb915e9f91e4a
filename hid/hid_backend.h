#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quellmark {

// What an interface says about itself through HID attributes.
struct HidAttributes {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t versionNumber = 0;
};

// What an interface says about itself through its top-level HID capabilities. The lengths
// include the report id byte.
struct HidCapabilities {
  std::uint16_t usagePage = 0;
  std::uint16_t usage = 0;
  std::uint16_t inputReportLength = 0;
  std::uint16_t outputReportLength = 0;
};

// An interface opened with no access, good only for the two queries. Destroying it closes it.
// Owned by whoever opened it; used and destroyed on the thread that opened it.
class HidQueryHandle {
 public:
  virtual ~HidQueryHandle() = default;
  // nullopt when the platform can't tell.
  virtual std::optional<HidAttributes> Attributes() = 0;
  // nullopt when the platform can't tell. Anything the backend acquired to answer (preparsed
  // data) is released before this returns.
  virtual std::optional<HidCapabilities> Capabilities() = 0;
};

// An interface opened for overlapped reading or writing. Opaque to the portable code: the
// backend's reader and writer reach the OS handle through their own derived type. Destroying it
// closes the OS handle; a transfer still pending on it then ends as cancelled, so its owner must
// not hand the transfer's buffer to a new one before that completion has been seen.
class HidHandle {
 public:
  virtual ~HidHandle() = default;
};

// The platform's HID services, as far as discovery and opening need them. Paths are UTF-8 and
// are handed back unchanged to the open calls of the same backend. Thread: the UI thread only.
// Lifetime: outlives every handle it returned.
class HidBackend {
 public:
  virtual ~HidBackend() = default;

  // The paths of the HID interfaces present now, in the platform's enumeration order; nullopt
  // when the platform won't list them. An interface whose path can't be read is left out (the
  // walk would skip it anyway).
  virtual std::optional<std::vector<std::string>> EnumerateInterfaces() = 0;
  // Shared read and write, no access rights asked. nullptr on failure.
  virtual std::unique_ptr<HidQueryHandle> OpenForQuery(const std::string& path) = 0;
  // Shared read and write, overlapped. nullptr on failure.
  virtual std::unique_ptr<HidHandle> OpenForRead(const std::string& path) = 0;
  virtual std::unique_ptr<HidHandle> OpenForWrite(const std::string& path) = 0;
};

}  // namespace quellmark
