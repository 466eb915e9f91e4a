#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/bundle_builder.h"
#include "bundle/bundle_format.h"

namespace quellmark::test {

// An executable image laid out like a released program: program bytes, the five images each
// behind a header, the closing header, then optional trailing bytes. Every part can be edited
// before Bytes() puts them together, so a case shows exactly the fault it is about.
struct ExecutableFixture {
  ExecutableFixture();

  std::vector<std::uint8_t> program;  // pattern-free filler, 100,000 bytes
  std::array<BundleHeader, kHeaderCount> headers;
  std::array<std::vector<std::uint8_t>, kImageCount> images;  // this release's stand-ins
  std::vector<std::uint8_t> trailer;

  std::vector<std::uint8_t> Bytes() const;
  std::uint32_t BundleStart() const { return static_cast<std::uint32_t>(program.size()); }
  std::uint32_t ExeSize() const;
  // Absolute file offset of image k's first byte, as laid out now.
  std::uint32_t ImageOffset(std::size_t k) const;
};

// Writes '5','A' at `at` and 'Q','Z' 19 bytes on: a header as far as recognition goes.
void PlantPattern(std::vector<std::uint8_t>& bytes, std::size_t at);

// Writes `bytes` to a fresh file under the temporary folder and returns its UTF-8 path; the
// file is removed when the guard dies.
class TempFile {
 public:
  explicit TempFile(const std::vector<std::uint8_t>& bytes);
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace quellmark::test
