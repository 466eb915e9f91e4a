// The packer's steps over files: each reads its inputs, runs the byte-level rules of
// packer.cpp, and writes through the one-rename write of packer_io.cpp.
#include <filesystem>

#include "base/text_format.h"
#include "bundle/held_file.h"
#include "bundle/integrity_record.h"
#include "tools/packer/packer.h"
#include "tools/packer/packer_check.h"
#include "tools/packer/packer_io.h"
#include "tools/packer/packer_signature.h"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

// Carries text but no specific loader code. A final check that the loader refuses also ends up
// here as text; LoaderRefused is the path that keeps the code.
PackResult Failed(std::string message) { return {false, std::move(message), {}}; }

std::string ReadBundleFile(const std::string& bundlePath, std::vector<std::uint8_t>& bundle,
                           BundleLayout& layout) {
  // The search window doubles as the read limit, and the callback words the refusal of a larger
  // file. The content is checked only if the read succeeded, and layout may be used only when the
  // returned string is empty.
  std::string error =
      ReadFileBytes(bundlePath, bundle, kSearchWindowSize, [&](std::uintmax_t size) {
        return FormatText(
            "%s is %llu bytes; a bundle must fit in the %u bytes the loader searches, so this "
            "is not one",
            bundlePath.c_str(), static_cast<unsigned long long>(size), kSearchWindowSize);
      });
  return error.empty() ? CheckBundleBytes(bundle, bundlePath, layout) : error;
}

// Where a step over an executable writes: the executable itself, whose bytes it changes, or
// the output the user named, which is neither of the step's inputs and, when it exists, is
// replaced only when the user said so. `bundlePath` is empty for strip.
PlannedWrite ExecutableWrite(const std::string& exePath, const std::string& bundlePath,
                             const std::string& outputPath, ExistingOutput existing) {
  PlannedWrite write;
  write.target = outputPath.empty() ? exePath : outputPath;
  write.modeFrom = exePath;
  // In place, the target is the program itself and necessarily exists, so replacing it needs no
  // permission from `existing`.
  write.replaceExisting = outputPath.empty() || existing == ExistingOutput::kOverwrite;
  // The program is listed as a protected input only when another output was named. Listed for an
  // in-place change, it would match the target and the write would be refused.
  if (!outputPath.empty()) {
    write.inputs.push_back({exePath, "the program; to change it in place, leave --output out"});
  }
  // The bundle is protected in place as well, so naming one file as both program and bundle is
  // refused.
  if (!bundlePath.empty()) {
    write.inputs.push_back({bundlePath, "the bundle"});
  }
  return write;
}

// Writes `program` followed by `carried` to the target, checked by the loader before the rename.
PackResult WriteExecutable(PlannedWrite write, std::span<const std::uint8_t> program,
                           std::span<const std::uint8_t> carried, const BundleLayout& layout,
                           const PackerSeams& seams, const SignatureOutcome& signature) {
  // The parts are views, not copies: the buffers behind program and carried must stay alive and
  // unchanged until WriteThenRename returns.
  write.parts = {program, carried};
  // Runs on the temporary file before the rename, so a refusal by the loader leaves the target as
  // it was. The references captured here stay valid because the write finishes within this call.
  write.check = [&](const std::string& tempPath) {
    return CheckWithLoader(tempPath, program.size(), carried, layout, seams);
  };
  const char* target = write.target.c_str();
  if (const std::string error = WriteThenRename(write); !error.empty()) {
    return Failed(FormatText("%s left unchanged: %s", target, error.c_str()));
  }
  // The carried bytes follow the program directly, so the program's size is also the bundle's
  // offset in the file.
  return {
      true,
      FormatText("%s: bundle of %zu bytes with its integrity record at offset %zu, checked by "
                 "the loader%s",
                 target, layout.bundleSize, program.size(), signature.dropped ? kSignAgain : ""),
      {}};
}

// Reads the bundle file and appends it, with its record, to `program`, checked as appending is.
PackResult CarryBundle(const std::string& exePath, std::span<const std::uint8_t> program,
                       const std::string& bundlePath, const PlannedWrite& write,
                       const PackerSeams& seams, const SignatureOutcome& signature) {
  std::vector<std::uint8_t> bundle;
  BundleLayout layout;
  if (std::string error = ReadBundleFile(bundlePath, bundle, layout); !error.empty()) {
    return Failed(error);
  }
  const std::vector<std::uint8_t> carried = CarriedBytes(bundle, layout);
  // An empty result can only mean a failed hash, since a checked bundle has at least its six
  // headers.
  if (carried.empty()) {
    return Failed("the platform's SHA-256 failed; nothing written");
  }
  if (std::string error = CheckAppend(program, exePath, carried, layout); !error.empty()) {
    return Failed(error);
  }
  // The header checksum covers the whole file, so it cannot be settled when the signature is
  // dropped; it has to wait until the carried bytes are known. `fixed` must outlive the write,
  // which only views it.
  if (signature.dropped) {
    const std::vector<std::uint8_t> fixed =
        WithFixedChecksum(program, carried, signature.checksumOffset);
    return WriteExecutable(write, fixed, carried, layout, seams, signature);
  }
  return WriteExecutable(write, program, carried, layout, seams, signature);
}

// The executable's bytes, its signature refused or dropped, and where its bundle starts, for
// strip and replace. The loader runs on exactly the bytes that the step goes on to use.
PackResult ReadProgramPart(const std::string& exePath, const char* step, const char* refusal,
                           SignatureRule rule, std::vector<std::uint8_t>& exe, std::size_t& start,
                           SignatureOutcome& signature) {
  if (std::string error = CheckInputFile(exePath); !error.empty()) {
    return Failed(error);
  }
  if (std::string error = ReadExecutable(exePath, exe); !error.empty()) {
    return Failed(error);
  }
  // Must come before the loader runs. A certificate table lies behind the bundle, so left in place
  // it would count as bytes following the bundle and stand in the way of finding its end.
  if (std::string error = HandleSignature(exePath, step, rule, exe, signature); !error.empty()) {
    return Failed(error);
  }
  const LoadOutcome outcome =
      RunLoader([&] { return std::make_unique<HeldFile>(std::span<const std::uint8_t>(exe)); });
  if (outcome.error != BundleLoadError::kNone) {
    return LoaderRefused(exePath, outcome, refusal);
  }
  // `start` is an offset into exe as it is now, after any signature was cut off, so callers must
  // apply it to this same buffer.
  if (std::string error = LocateCarriedBundle(exePath, outcome, exe, signature.dropped, start);
      !error.empty()) {
    return Failed(error);
  }
  return {true, {}, {}};
}

}  // namespace

PackResult BuildBundleFile(const HeaderFields& fields, const std::vector<std::string>& imagePaths,
                           const std::string& outputPath, ExistingOutput existing) {
  // The loops below index imagePaths up to kImageCount, so this test has to come first.
  if (imagePaths.size() != kImageCount) {
    return Failed(FormatText("a bundle takes five image files, image 0 to image 4; %zu given",
                             imagePaths.size()));
  }
  BundleHeader header;
  // Composed here only to refuse bad fields before any image is touched; BuildBundleBytes composes
  // the header that goes into the bundle.
  if (std::string error = ComposeHeader(fields, header); !error.empty()) {
    return Failed(FormatText("%s not written: %s", outputPath.c_str(), error.c_str()));
  }
  // Every size before any byte: a wrong image is refused at once, however large it is.
  std::array<std::uintmax_t, kImageCount> lengths{};
  // Starts with the fixed cost of six headers and the record, to which the loop adds the images.
  // Five images of 1000 bytes give 5000 plus that cost.
  std::uintmax_t total = kHeaderCount * kHeaderSize + kIntegrityRecordSize;
  for (std::size_t k = 0; k < kImageCount; ++k) {
    if (std::string error = CheckInputFile(imagePaths[k]); !error.empty()) {
      return Failed(FormatText("image %zu: %s", k, error.c_str()));
    }
    std::error_code ec;
    lengths[k] = fs::file_size(imagePaths[k], ec);
    if (ec) {
      return Failed(
          FormatText("image %zu: %s: %s", k, imagePaths[k].c_str(), ec.message().c_str()));
    }
    total += lengths[k];
  }
  if (std::string error = CheckImageLengths(fields.plan, lengths); !error.empty()) {
    return Failed(FormatText("%s not written: %s", outputPath.c_str(), error.c_str()));
  }
  // The record counts too, because it lies behind the closing header and takes up part of the
  // window. A total of exactly kSearchWindowSize still passes.
  if (total > kSearchWindowSize) {
    return Failed(FormatText(
        "%s not written: the bundle would be %llu bytes with its integrity record; the loader "
        "searches only a file's last %u bytes",
        outputPath.c_str(), static_cast<unsigned long long>(total), kSearchWindowSize));
  }
  std::array<std::vector<std::uint8_t>, kImageCount> images;
  std::array<std::string, kImageCount> names;
  for (std::size_t k = 0; k < kImageCount; ++k) {
    names[k] = imagePaths[k];
    // The limit is the length already checked, not the window, so a file that grew since then is
    // refused instead of slipping past the plan and total checks.
    const std::string error =
        ReadFileBytes(imagePaths[k], images[k], lengths[k], [&](std::uintmax_t size) {
          return FormatText("%s grew to %llu bytes while it was being read", names[k].c_str(),
                            static_cast<unsigned long long>(size));
        });
    if (!error.empty()) {
      return Failed(FormatText("image %zu: %s", k, error.c_str()));
    }
  }
  std::vector<std::uint8_t> bundle;
  if (std::string error = BuildBundleBytes(fields, images, names, bundle); !error.empty()) {
    return Failed(FormatText("%s not written: %s", outputPath.c_str(), error.c_str()));
  }
  // The record is computed over the finished bundle, so nothing may change the bundle's bytes
  // after this point.
  const std::vector<std::uint8_t> record = ComposeIntegrityRecord(bundle);
  if (record.empty()) {
    return Failed(FormatText("%s not written: the platform's SHA-256 failed", outputPath.c_str()));
  }
  PlannedWrite write;
  write.target = outputPath;
  write.parts = {bundle, record};
  write.replaceExisting = existing == ExistingOutput::kOverwrite;
  // With the images listed as inputs, an output path that names one of them is refused even under
  // kOverwrite.
  for (std::size_t k = 0; k < kImageCount; ++k) {
    write.inputs.push_back({imagePaths[k], FormatText("image %zu", k)});
  }
  if (std::string error = WriteThenRename(write); !error.empty()) {
    return Failed(FormatText("%s not written: %s", outputPath.c_str(), error.c_str()));
  }
  return {true,
          FormatText("%s: %zu bytes and its integrity record", outputPath.c_str(), bundle.size()),
          {}};
}

PackResult WriteStandInImages(const std::string& dir, ExistingOutput existing) {
  std::error_code ec;
  // A directory that already exists is not an error here, so the step can be repeated on the same
  // one.
  fs::create_directories(dir, ec);
  if (ec) {
    return Failed(FormatText("cannot create %s: %s", dir.c_str(), ec.message().c_str()));
  }
  // Owns the bytes that the planned writes only view. The array's elements stay put while `writes`
  // grows, and it must live until WriteAllThenRename returns.
  std::array<std::vector<std::uint8_t>, kImageCount> images;
  std::vector<PlannedWrite> writes;
  for (std::size_t k = 0; k < kImageCount; ++k) {
    images[k] = StandInImage(k);
    // The fields are positional: no file to take permission bits from, no check before the rename,
    // and no inputs to protect, since the images are generated.
    writes.push_back({(fs::path(dir) / FormatText("image%zu.bin", k)).string(),
                      {images[k]},
                      std::nullopt,
                      nullptr,
                      existing == ExistingOutput::kOverwrite,
                      {}});
  }
  // Called once with all five writes, not once per image, because a failure on a later image must
  // also keep the earlier ones from appearing.
  if (std::string error = WriteAllThenRename(writes); !error.empty()) {
    return Failed(FormatText("no image written: %s", error.c_str()));
  }
  return {true, FormatText("%s: image0.bin .. image4.bin written", dir.c_str()), {}};
}

PackResult AppendBundle(const std::string& exePath, const std::string& bundlePath,
                        const std::string& outputPath, const PackerSeams& seams, SignatureRule rule,
                        ExistingOutput existing) {
  std::vector<std::uint8_t> exe;
  if (std::string error = ReadExecutable(exePath, exe); !error.empty()) {
    return Failed(error);
  }
  SignatureOutcome signature;
  // The signature is settled before the bundle is added, because the bundle goes behind the last
  // byte that remains in exe.
  if (std::string error = HandleSignature(exePath, "append", rule, exe, signature);
      !error.empty()) {
    return Failed(error);
  }
  // The loader is not run on the old program here; CheckAppend, inside CarryBundle, refuses one
  // that already ends with a bundle.
  return CarryBundle(exePath, exe, bundlePath,
                     ExecutableWrite(exePath, bundlePath, outputPath, existing), seams, signature);
}

PackResult StripBundle(const std::string& exePath, const std::string& outputPath,
                       SignatureRule rule, ExistingOutput existing) {
  std::vector<std::uint8_t> exe;
  std::size_t start = 0;
  SignatureOutcome signature;
  // Returned unchanged on failure, so the loader's code reaches the caller along with the message.
  if (PackResult read = ReadProgramPart(exePath, "strip", "no firmware bundle to strip", rule, exe,
                                        start, signature);
      !read.ok) {
    return read;
  }
  // Everything from `start` on goes: bundle, record and any alignment zeros. With 5000 bytes in
  // exe and a start of 4200, 4200 are kept and 800 are reported as removed.
  std::vector<std::uint8_t> kept(exe.begin(), exe.begin() + static_cast<std::ptrdiff_t>(start));
  // Nothing follows the kept bytes, hence the empty second part; the checksum is taken over the
  // shortened program alone.
  if (signature.dropped) {
    kept = WithFixedChecksum(kept, {}, signature.checksumOffset);
  }
  PlannedWrite write = ExecutableWrite(exePath, {}, outputPath, existing);
  // No loader check is attached, since a stripped program has no bundle for the loader to accept.
  write.parts = {kept};
  const char* target = write.target.c_str();
  if (std::string error = WriteThenRename(write); !error.empty()) {
    return Failed(FormatText("%s left unchanged: %s", target, error.c_str()));
  }
  return {true,
          FormatText("%s: bundle of %zu bytes removed, %zu bytes remain%s", target,
                     exe.size() - start, start, signature.dropped ? kSignAgain : ""),
          {}};
}

PackResult ReplaceBundle(const std::string& exePath, const std::string& bundlePath,
                         const std::string& outputPath, const PackerSeams& seams,
                         SignatureRule rule, ExistingOutput existing) {
  std::vector<std::uint8_t> exe;
  std::size_t start = 0;
  SignatureOutcome signature;
  if (PackResult read =
          ReadProgramPart(exePath, "replace", "no firmware bundle to replace (use 'append')", rule,
                          exe, start, signature);
      !read.ok) {
    return read;
  }
  // Passing just the first `start` bytes drops the old bundle without an intermediate file.
  // CheckAppend then judges the bare program, and if the new bundle is refused, the old one is
  // still in the untouched target.
  return CarryBundle(exePath, {exe.data(), start}, bundlePath,
                     ExecutableWrite(exePath, bundlePath, outputPath, existing), seams, signature);
}

}  // namespace quellmark
