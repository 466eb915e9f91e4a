#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bundle/bundle_builder.h"
#include "bundle/bundle_format.h"
#include "bundle/exe_file.h"

namespace quellmark {

// The release packer: builds a firmware bundle from five image files and carries it after an
// executable's last byte, where the loader finds it. Every step either completes or leaves all
// of the user's files as they were. Nothing here keeps state between calls.

// ---------------------------------------------------------------------------------------------
// Steps over bytes. File names are passed in for the messages only.

// Where the parts of a checked bundle lie, as offsets from the bundle's first byte.
struct BundleLayout {
  std::array<std::size_t, kHeaderCount> headerOffsets{};
  std::array<std::size_t, kImageCount> imageLengths{};
  BundleHeader header0;
};

// Composes the header from `fields` and assembles header, image 0, ..., image 4, header into
// `bundle`. Returns an empty string on success. Otherwise says why (a field, an image holding
// the recognition pattern, a pattern forming across an image/header boundary, or a bundle the
// loader could not see whole) and leaves `bundle` empty.
std::string BuildBundleBytes(const HeaderFields& fields,
                             const std::array<std::vector<std::uint8_t>, kImageCount>& images,
                             const std::array<std::string, kImageCount>& imageNames,
                             std::vector<std::uint8_t>& bundle);

// Accepts exactly what the loader accepts and a build produces: no longer than the search
// window, six well-formed headers and no other pattern, the first header at offset 0 and the
// closing one ending at the last byte. Returns an empty string and fills `layout` on success.
std::string CheckBundleBytes(std::span<const std::uint8_t> bundle, const std::string& bundleName,
                             BundleLayout& layout);

// Checks, before anything is written, that `exe` followed by a bundle that passed
// CheckBundleBytes would load: `exe` does not already end with a bundle, the result fills the
// search window, and no pattern in the final window starts anywhere but at the six headers.
// Returns an empty string when appending is safe.
std::string CheckAppend(std::span<const std::uint8_t> exe, const std::string& exeName,
                        std::span<const std::uint8_t> bundle, const BundleLayout& layout);

// ---------------------------------------------------------------------------------------------
// Steps over files. An empty `outputPath` means "in place". Writes go to a new file beside the
// target that replaces it by one rename after every check has passed; an executable keeps the
// source executable's permission bits.

// What a step over files reports. On failure `message` names the file and says why.
struct PackResult {
  bool ok = false;
  std::string message;
  // The loader's own "ISP error %d!" line (without "\r\n") when a step failed because the loader
  // refused a file; empty otherwise.
  std::string loaderLine;
};

struct PackerSeams {
  // Opens the freshly written file for the loader's final check. Tests substitute faulty files
  // to show that a failed check leaves the target untouched.
  std::function<std::unique_ptr<ExeFile>(const std::string& path)> openForCheck = OpenExeFile;
};

// `imagePaths` must name five files, image 0 first.
PackResult BuildBundleFile(const HeaderFields& fields, const std::vector<std::string>& imagePaths,
                           const std::string& outputPath);

// Writes image0.bin .. image4.bin (this release's stand-in images) into `dir`, creating it.
PackResult WriteStandInImages(const std::string& dir);

// Appends the bundle file to the executable, then checks the written result with the loader:
// it must load with the bundle's image lengths, offsets, checksums and ids.
PackResult AppendBundle(const std::string& exePath, const std::string& bundlePath,
                        const std::string& outputPath, const PackerSeams& seams = {});

// Removes the bundle the loader finds, from header 0 to the end of the file.
PackResult StripBundle(const std::string& exePath, const std::string& outputPath);

// Strip and append in one write: the old bundle goes, the new one is checked as AppendBundle
// checks it.
PackResult ReplaceBundle(const std::string& exePath, const std::string& bundlePath,
                         const std::string& outputPath, const PackerSeams& seams = {});

// Runs the loader on the executable and describes what it finds, one item a line, in `report`.
PackResult InspectBundle(const std::string& exePath, std::string& report);

}  // namespace quellmark
