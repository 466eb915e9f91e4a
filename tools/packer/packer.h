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
#include "bundle/bundle_loader.h"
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
  std::size_t bundleSize = 0;  // header 0 to the closing header's last byte
};

// Composes the header from `fields` and assembles header, image 0, ..., image 4, header into
// `bundle`. Returns an empty string on success. Otherwise says why (a field, an image holding
// the recognition pattern, a pattern forming across an image/header boundary, or a bundle the
// loader could not see whole) and leaves `bundle` empty.
std::string BuildBundleBytes(const HeaderFields& fields,
                             const std::array<std::vector<std::uint8_t>, kImageCount>& images,
                             const std::array<std::string, kImageCount>& imageNames,
                             std::vector<std::uint8_t>& bundle);

// Accepts exactly what a build produces: six well-formed headers and no other pattern, the first
// at offset 0, images the header's plan can flash, and after the closing header either nothing
// or an integrity record that holds, with the whole within the search window. Returns an empty
// string and fills `layout` on success.
std::string CheckBundleBytes(std::span<const std::uint8_t> bundle, const std::string& bundleName,
                             BundleLayout& layout);

// The bytes an executable carries for a checked bundle: the bundle and its integrity record.
// Empty when the platform's hash failed.
std::vector<std::uint8_t> CarriedBytes(std::span<const std::uint8_t> bundle,
                                       const BundleLayout& layout);

// Checks, before anything is written, that `exe` followed by `carried` (CarriedBytes of a
// bundle that passed CheckBundleBytes) would load: `exe` does not already end with a bundle,
// the result fills the search window, and no pattern in the final window starts anywhere but
// at the six headers. Returns an empty string when appending is safe.
std::string CheckAppend(std::span<const std::uint8_t> exe, const std::string& exeName,
                        std::span<const std::uint8_t> carried, const BundleLayout& layout);

// ---------------------------------------------------------------------------------------------
// Steps over files. An empty `outputPath` means "in place" (the command line refuses an empty
// --output, so that an unset variable cannot turn into "in place"). Writes go to a new file
// beside the target that replaces it by one rename after every check has passed; an
// executable keeps the source executable's owner where the process may and its permission
// bits, set-user-id and set-group-id only where the owner and group stayed. Only regular files
// are read or replaced, and only files the caller may write itself. An output is never one of
// the step's inputs, under any name (an executable changed in place is the one exception, and
// the bundle still may not be it), and an existing output file is kept unless `existing` says
// to overwrite it or it already holds exactly what the step would write.

// What a step over files reports. On failure `message` names the file and says why.
struct PackResult {
  bool ok = false;
  std::string message;
  // The loader's code when a step failed because the loader refused a file.
  BundleLoadError loaderError = BundleLoadError::kNone;
};

// What a step does with a signed executable. A signature covers every byte before its
// certificate table, so no bundle step can keep one: by default the step refuses ("signed: pack
// first, then sign"); kDrop removes the table, clears its directory entry and fixes the header
// checksum, and the result must be signed again.
enum class SignatureRule { kRefuse, kDrop };

// What a step does with an output file that exists and is not what it changes in place.
enum class ExistingOutput { kKeep, kOverwrite };

struct PackerSeams {
  // Opens the freshly written file for the loader's final check. Tests substitute faulty files
  // to show that a failed check leaves the target untouched.
  std::function<std::unique_ptr<ExeFile>(const std::string& path)> openForCheck = OpenExeFile;
};

// `imagePaths` must name five files, image 0 first. Every image's size is checked before any
// is read. The bundle file ends with its integrity record.
PackResult BuildBundleFile(const HeaderFields& fields, const std::vector<std::string>& imagePaths,
                           const std::string& outputPath,
                           ExistingOutput existing = ExistingOutput::kKeep);

// Writes image0.bin .. image4.bin (this release's stand-in images) into `dir`, creating it: all
// five or, on any failure, none.
PackResult WriteStandInImages(const std::string& dir,
                              ExistingOutput existing = ExistingOutput::kKeep);

// Appends the bundle file and its integrity record to the executable, then checks the written
// result with the loader: it must load with the bundle's image lengths, offsets, checksums, ids
// and a record that holds.
PackResult AppendBundle(const std::string& exePath, const std::string& bundlePath,
                        const std::string& outputPath, const PackerSeams& seams = {},
                        SignatureRule signature = SignatureRule::kRefuse,
                        ExistingOutput existing = ExistingOutput::kKeep);

// Removes the bundle the loader finds, and its integrity record, from header 0 to the end of the
// file.
PackResult StripBundle(const std::string& exePath, const std::string& outputPath,
                       SignatureRule signature = SignatureRule::kRefuse,
                       ExistingOutput existing = ExistingOutput::kKeep);

// Strip and append in one write: the old bundle goes, the new one is checked as AppendBundle
// checks it.
PackResult ReplaceBundle(const std::string& exePath, const std::string& bundlePath,
                         const std::string& outputPath, const PackerSeams& seams = {},
                         SignatureRule signature = SignatureRule::kRefuse,
                         ExistingOutput existing = ExistingOutput::kKeep);

// Runs the loader on the executable and describes what it finds, one item a line, in `report`,
// the integrity record and a Windows program's signature included.
PackResult InspectBundle(const std::string& exePath, std::string& report);

}  // namespace quellmark
