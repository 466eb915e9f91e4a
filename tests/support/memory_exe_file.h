#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bundle/exe_file.h"

namespace quellmark::test {

// The read faults a disk or a network share can produce.
struct ReadFaults {
  int failReadNumber = 0;   // 1-based read that fails outright; 0 for none
  int shortReadNumber = 0;  // 1-based read that returns one byte less than asked
  bool unknownSize = false;
};

// An executable held in memory.
class MemoryExeFile final : public ExeFile {
 public:
  using Faults = ReadFaults;

  explicit MemoryExeFile(std::vector<std::uint8_t> bytes, Faults faults = {})
      : owned_(std::move(bytes)), bytes_(owned_), faults_(faults) {}
  // Reads `view` in place; it must outlive the file. The fuzzer uses this to skip a copy.
  explicit MemoryExeFile(std::span<const std::uint8_t> view, Faults faults = {})
      : bytes_(view), faults_(faults) {}
  MemoryExeFile(const MemoryExeFile&) = delete;
  MemoryExeFile& operator=(const MemoryExeFile&) = delete;

  std::optional<std::uint64_t> Size() override {
    if (faults_.unknownSize) {
      return std::nullopt;
    }
    return bytes_.size();
  }

  bool Seek(std::uint64_t offset) override {
    position_ = offset;
    return true;
  }

  bool Read(std::span<std::uint8_t> buffer, std::size_t& got) override {
    ++reads_;
    got = 0;
    if (reads_ == faults_.failReadNumber) {
      return false;
    }
    if (position_ < bytes_.size()) {
      got = static_cast<std::size_t>(
          std::min<std::uint64_t>(buffer.size(), bytes_.size() - position_));
    }
    if (reads_ == faults_.shortReadNumber && got > 0) {
      --got;
    }
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), got, buffer.begin());
    position_ += got;
    return true;
  }

 private:
  std::vector<std::uint8_t> owned_;
  std::span<const std::uint8_t> bytes_;
  Faults faults_;
  std::uint64_t position_ = 0;
  int reads_ = 0;
};

}  // namespace quellmark::test
