#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "bundle/exe_file.h"

namespace quellmark {

// Part of a file held in memory and read through the ExeFile seam: the bytes from `base` on,
// of a file `fileSize` bytes long. What the loader checked at start is what an update sends,
// and a file changed, moved or gone from a network share after the check cannot change it.
// A read before `base` fails; a read running past the held bytes stops there, as at a file's
// end.
class HeldFile final : public ExeFile {
 public:
  // Owns `bytes`, `length` of them.
  HeldFile(std::unique_ptr<std::uint8_t[]> bytes, std::size_t length, std::uint64_t base,
           std::uint64_t fileSize);
  // Reads `view` in place (the whole file, from offset 0); it must outlive this file.
  explicit HeldFile(std::span<const std::uint8_t> view);
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  std::optional<std::uint64_t> Size() override { return fileSize_; }
  bool Seek(std::uint64_t offset) override;
  bool Read(std::span<std::uint8_t> buffer, std::size_t& got) override;

 private:
  std::unique_ptr<std::uint8_t[]> owned_;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t base_ = 0;
  std::uint64_t fileSize_ = 0;
  std::uint64_t position_ = 0;
};

}  // namespace quellmark
