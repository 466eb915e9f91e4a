// The packer's steps over files: reading inputs, the one-rename write, and the loader's check of
// what was written. The byte-level rules live in packer.cpp.
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string_view>
#include <system_error>

#include "base/message_log.h"
#include "base/text_format.h"
#include "bundle/bundle_loader.h"
#include "bundle/packer.h"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

// A unique_ptr runs its deleter only for a non-null pointer, so fclose never receives null here.
// The result of fclose is dropped, which suits reading and abandoned files; WriteThenRename
// releases its handle and closes it itself, because there the result matters.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

PackResult Failed(std::string message) { return {false, std::move(message), {}}; }

std::string ErrnoText(int error) {
  return std::error_code(error, std::generic_category()).message();
}

// Reads a whole regular file. Executables are at most tens of megabytes; holding one in memory
// keeps every check a plain function over bytes.
std::string ReadFileBytes(const std::string& path, std::vector<std::uint8_t>& bytes) {
  // An empty return value means success, the convention of the string-returning helpers here. The
  // vector is cleared first, so a path that cannot be read does not leave the bytes of an earlier
  // call behind.
  bytes.clear();
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) {
    return FormatText("%s: %s", path.c_str(), ec.message().c_str());
  }
  if (!fs::is_regular_file(status)) {
    return FormatText("%s: not a regular file", path.c_str());
  }
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    // errno is saved before any other call, because formatting the message may overwrite it.
    const int error = errno;
    return FormatText("%s: %s", path.c_str(), ErrnoText(error).c_str());
  }
  // The size only sizes the reservation. If it cannot be had, or the file grows or shrinks
  // meanwhile, the loop below still decides how many bytes are kept.
  if (const std::uintmax_t size = fs::file_size(path, ec); !ec) {
    bytes.reserve(static_cast<std::size_t>(size));
  }
  std::array<std::uint8_t, 1 << 16> chunk{};
  for (;;) {
    // Reads in steps of 65,536 bytes. A file of 150,000 bytes comes as 65,536, 65,536 and 18,928,
    // and the short third count ends the loop; a file of exactly 131,072 bytes needs a third read
    // that returns 0.
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file.get());
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < chunk.size()) {
      break;
    }
  }
  // A short count means either end of file or an error, and only ferror tells them apart. The
  // partial bytes are dropped, so a caller cannot take a truncated file for a whole one.
  if (std::ferror(file.get()) != 0) {
    const int error = errno;
    bytes.clear();
    return FormatText("%s: read failed: %s", path.c_str(), ErrnoText(error).c_str());
  }
  return {};
}

// Renaming over a symbolic link would replace the link, not the file it names.
fs::path ResolveTarget(const std::string& target, std::error_code& ec) {
  fs::path path(target);
  // canonical needs the whole chain of links to exist, so a link that points nowhere sets `ec` and
  // the write is refused.
  if (fs::is_symlink(fs::symlink_status(path, ec))) {
    return fs::canonical(path, ec);
  }
  // A target that does not exist yet may have set `ec` in symlink_status. That is no failure for a
  // file about to be created, so it is cleared and the caller's test sees only an error from
  // canonical.
  ec.clear();
  return path;
}

// Creates a file that did not exist before, beside `target`, so that the final rename stays on
// one file system and cannot clobber anything but the target.
FilePtr CreateTempBeside(const fs::path& target, fs::path& tempPath, std::string& error) {
  std::random_device entropy;
  // Only a name collision is worth another try with a new random suffix. Other errors, such as a
  // folder without write permission, would repeat, so they end the loop at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    // For a target `setup.exe` and a random value of 0x12AB3F the name is
    // `.setup.exe.pack-0012ab3f`.
    const std::string name = FormatText(".%s.pack-%08x", target.filename().string().c_str(),
                                        static_cast<unsigned>(entropy()));
    tempPath = target.parent_path() / name;
    // "x": fail rather than open a file someone else created under the same name.
    FilePtr file(std::fopen(tempPath.string().c_str(), "wbx"));
    const int openError = errno;
    if (file) {
      return file;
    }
    if (openError != EEXIST) {
      error = FormatText("cannot create a temporary file beside %s: %s", target.string().c_str(),
                         ErrnoText(openError).c_str());
      return nullptr;
    }
  }
  error = FormatText("cannot create a temporary file beside %s: every name tried exists",
                     target.string().c_str());
  return nullptr;
}

using TempCheck = std::function<std::string(const std::string& tempPath)>;

// Writes `parts` one after another to a new file beside `target`, gives it `mode`, lets `check`
// examine it, and only then renames it over `target`. On any failure the new file is removed
// and `target` keeps its bytes; the message says why.
std::string WriteThenRename(const std::string& target,
                            std::initializer_list<std::span<const std::uint8_t>> parts,
                            std::optional<fs::perms> mode, const TempCheck& check) {
  std::error_code ec;
  const fs::path dest = ResolveTarget(target, ec);
  if (ec) {
    return FormatText("%s: %s", target.c_str(), ec.message().c_str());
  }
  // A missing target passes both tests below: it is neither refused nor a source of permissions. A
  // folder or a device is refused here, before a temporary file is created.
  const fs::file_status destStatus = fs::status(dest, ec);
  if (!ec && fs::exists(destStatus) && !fs::is_regular_file(destStatus)) {
    return FormatText("%s: not a regular file", target.c_str());
  }
  // The caller's mode wins; without one, an existing target hands its permissions to the file that
  // replaces it. When neither applies, `mode` stays empty and the new file keeps what the system
  // gave it.
  if (!mode && fs::exists(destStatus)) {
    mode = destStatus.permissions();
  }

  fs::path tempPath;
  std::string error;
  FilePtr file = CreateTempBeside(dest, tempPath, error);
  if (!file) {
    return error;
  }
  // Removes the new file on every way out but a successful rename, exceptions included.
  struct TempRemover {
    const fs::path& path;
    bool keep = false;
    ~TempRemover() {
      if (!keep) {
        std::error_code ignored;
        fs::remove(path, ignored);
      }
    }
  } remover{tempPath};
  // errno is read as the argument, before anything else can change it.
  const auto writeError = [&tempPath](int code) {
    return FormatText("writing %s failed: %s", tempPath.string().c_str(), ErrnoText(code).c_str());
  };
  // From here on the first failure is stored in `error` and each later step tests that it is
  // empty, so the message names the original cause and not a consequence of it.
  for (const auto part : parts) {
    if (!part.empty() && std::fwrite(part.data(), 1, part.size(), file.get()) != part.size()) {
      error = writeError(errno);
      break;
    }
  }
  // Flushing pushes the buffered bytes to the system, so most write failures show up here, before
  // the file is closed and examined.
  if (error.empty() && std::fflush(file.get()) != 0) {
    error = writeError(errno);
  }
  // fclose reports a deferred write error (a full disk, a network share); it must be heard.
  if (std::fclose(file.release()) != 0 && error.empty()) {
    error = writeError(errno);
  }
  // Runs after the close and before the check, so `check` opens a finished file that already
  // carries its final permissions.
  if (error.empty() && mode) {
    fs::permissions(tempPath, *mode, fs::perm_options::replace, ec);
    if (ec) {
      error = FormatText("cannot set the permissions of %s: %s", tempPath.string().c_str(),
                         ec.message().c_str());
    }
  }
  if (error.empty() && check) {
    error = check(tempPath.string());
  }
  if (error.empty()) {
    // The rename is the only step that touches the target. `ec` is set or cleared by this call, so
    // `keep` becomes true only after a rename that worked; otherwise the remover deletes the
    // temporary file on return.
    fs::rename(tempPath, dest, ec);
    if (ec) {
      error = FormatText("cannot rename %s over %s: %s", tempPath.string().c_str(),
                         dest.string().c_str(), ec.message().c_str());
    }
    remover.keep = !ec;
  }
  return error;
}

// Stands in for the program's log during a loader run, so that the loader's error line becomes a
// value the packer can return and interpret. The colour is ignored.
class CapturedLog final : public MessageLog {
 public:
  int AppendLog(std::string text, std::uint32_t /*colour*/) override {
    text_ += text;
    return 0;
  }
  // The logged text without its "\r\n".
  std::string Line() const {
    std::string line = text_;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    return line;
  }

 private:
  std::string text_;
};

// What one loader run yields. `info` also carries the opened executable, which InspectBundle reads
// from after the run, so the outcome has to outlive such reads.
struct LoadOutcome {
  BundleInfo info;
  std::string label;
  std::string loaderLine;  // empty when the load succeeded
};

// Runs the real LoadBundle with its file access, log and version label redirected to local
// objects. Callers judge success by `loaderLine` being empty, so a failing load has to log some
// text. The seams refer to locals of this function and must not be used after it returns.
LoadOutcome RunLoader(const std::function<std::unique_ptr<ExeFile>()>& open) {
  LoadOutcome outcome;
  CapturedLog log;
  BundleLoaderSeams seams;
  seams.openExecutable = open;
  seams.log = &log;
  seams.setVersionLabel = [&outcome](const std::string& label) { outcome.label = label; };
  if (LoadBundle(outcome.info, seams) != 0) {
    outcome.loaderLine = log.Line();
  }
  return outcome;
}

// The loader's codes say little to a release engineer; say what each means for this file.
std::string ExplainLoaderLine(const std::string& line) {
  static constexpr std::string_view kPrefix = "ISP error ";
  int code = 0;
  // rfind with position 0 matches only at the very start of the line. For "ISP error 61" parsing
  // begins after the ten characters of the prefix and yields 61; a line with another prefix or
  // without digits leaves 0 and falls to the default case.
  if (line.rfind(kPrefix, 0) == 0) {
    std::from_chars(line.data() + kPrefix.size(), line.data() + line.size(), code);
  }
  switch (code) {
    case 59:
      return "the file cannot be opened";
    case 61:
      return FormatText("nothing in its last %u bytes looks like a header", kSearchWindowSize);
    case 62:
      return FormatText("it is shorter than %u bytes, larger than 4 GiB, or its end cannot be read",
                        kSearchWindowSize);
    case 63:
      return FormatText("its last %u bytes do not hold six well-spaced headers", kSearchWindowSize);
    case 64:
      return "the first header's vendor id is not four hexadecimal digits";
    case 65:
      return "the first header's product id is not four hexadecimal digits";
    default:
      return "the loader refuses it";
  }
}

// Returns the failure in two forms: a message in plain words for the user, and the loader's own
// line unchanged in `loaderLine`.
PackResult LoaderRefused(const std::string& exePath, const LoadOutcome& outcome, const char* what) {
  PackResult result = Failed(FormatText("%s: %s: %s", exePath.c_str(), what,
                                        ExplainLoaderLine(outcome.loaderLine).c_str()));
  result.loaderLine = outcome.loaderLine;
  return result;
}

// The bundle the loader finds in `exePath`: where it starts, checked to run to the last byte,
// since everything from there on is removed.
std::string LocateCarriedBundle(const std::string& exePath, const LoadOutcome& outcome,
                                std::size_t& start) {
  const BundleInfo& info = outcome.info;
  // Image offsets point just past the header that precedes each image, so stepping back one header
  // from image 0 gives the bundle's first byte. With image 0 at 100,000 + kHeaderSize, `start` is
  // 100,000, which is also the size of the program without its bundle.
  start = info.imageOffset[0] - kHeaderSize;
  // The sixth header closes the bundle right after image 4, hence the extra kHeaderSize.
  // Converting the first operand makes the whole sum run in std::size_t.
  const std::size_t end = std::size_t{info.imageOffset[4]} + info.imageLength[4] + kHeaderSize;
  if (end != info.exeSize) {
    return FormatText(
        "%s: %u bytes follow the bundle's closing header (it ends at offset %zu); removing the "
        "bundle would remove them too",
        exePath.c_str(), static_cast<unsigned>(info.exeSize - end), end);
  }
  return {};
}

// The written file must load, and load as exactly this bundle behind exactly these bytes:
// that is what the product will do with it.
std::string CheckWithLoader(const std::string& path, std::size_t exeSize,
                            std::span<const std::uint8_t> bundle, const BundleLayout& layout,
                            const PackerSeams& seams) {
  // Opens the file through the caller's seam, not through OpenExeFile as the other loader runs do,
  // so a caller can choose what the check sees.
  const LoadOutcome outcome = RunLoader([&] { return seams.openForCheck(path); });
  if (!outcome.loaderLine.empty()) {
    return FormatText("the loader refuses the written file (%s: %s)", outcome.loaderLine.c_str(),
                      ExplainLoaderLine(outcome.loaderLine).c_str());
  }
  const BundleInfo& info = outcome.info;
  const auto mismatch = [](const char* what, unsigned long long got, unsigned long long want) {
    return FormatText("the loader reads %s as %llu where %llu was written", what, got, want);
  };
  // The comparisons stop at the first difference. The total size comes first: if bytes were lost
  // or added, that says more than a shifted offset would.
  if (info.exeSize != exeSize + bundle.size()) {
    return mismatch("the file size", info.exeSize, exeSize + bundle.size());
  }
  for (std::size_t k = 0; k < kImageCount; ++k) {
    // Layout offsets count from the start of the bundle, the loader's from the start of the file.
    // With a program of 1,000 bytes and a header at 200 in the bundle, the image is expected at
    // 1,200 + kHeaderSize.
    const std::size_t offset = exeSize + layout.headerOffsets[k] + kHeaderSize;
    if (info.imageOffset[k] != offset) {
      return mismatch(FormatText("image %zu's offset", k).c_str(), info.imageOffset[k], offset);
    }
    if (info.imageLength[k] != layout.imageLengths[k]) {
      return mismatch(FormatText("image %zu's length", k).c_str(), info.imageLength[k],
                      layout.imageLengths[k]);
    }
  }
  // Takes the image from the bundle in memory, not from the file, so the checksums below compare
  // what the loader read back with what was meant to be written.
  const auto image = [&](std::size_t k) {
    return bundle.subspan(layout.headerOffsets[k] + kHeaderSize, layout.imageLengths[k]);
  };
  if (info.image0Sum != AdditiveChecksum(image(0))) {
    return mismatch("image 0's checksum", info.image0Sum, AdditiveChecksum(image(0)));
  }
  if (info.image4Sum != AdditiveChecksum(image(4))) {
    return mismatch("image 4's checksum", info.image4Sum, AdditiveChecksum(image(4)));
  }
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  ParseHex4(&layout.header0.bytes[kVendorIdPos], vendor);
  ParseHex4(&layout.header0.bytes[kProductIdPos], product);
  if (info.bundleVendorId != vendor) {
    return mismatch("the vendor id", info.bundleVendorId, vendor);
  }
  if (info.bundleProductId != product) {
    return mismatch("the product id", info.bundleProductId, product);
  }
  // The cast keeps a byte of 0x80 or more from turning negative where char is signed, which would
  // make equal bytes compare as different.
  if (info.fileVersion[0] != static_cast<std::uint8_t>(layout.header0.bytes[kVersionLetterPos])) {
    return mismatch("the version letter", info.fileVersion[0],
                    static_cast<std::uint8_t>(layout.header0.bytes[kVersionLetterPos]));
  }
  return {};
}

// Writes `exe` followed by `bundle` to the target, checked by the loader before the rename.
PackResult WriteExecutable(const std::string& exePath, const std::string& outputPath,
                           std::span<const std::uint8_t> exe, std::span<const std::uint8_t> bundle,
                           const BundleLayout& layout, const PackerSeams& seams) {
  std::error_code ec;
  // The mode comes from the input executable even when the output goes elsewhere, so a program
  // written to a new path stays as executable as its source.
  const fs::perms mode = fs::status(exePath, ec).permissions();
  if (ec) {
    return Failed(FormatText("%s: %s", exePath.c_str(), ec.message().c_str()));
  }
  const std::string& target = outputPath.empty() ? exePath : outputPath;
  const std::string error =
      WriteThenRename(target, {exe, bundle}, mode, [&](const std::string& tempPath) {
        // exe.size() is the offset at which the bundle begins in the temporary file. The lambda
        // borrows the spans and the layout, which is enough because WriteThenRename calls it
        // before returning.
        return CheckWithLoader(tempPath, exe.size(), bundle, layout, seams);
      });
  if (!error.empty()) {
    return Failed(FormatText("%s left unchanged: %s", target.c_str(), error.c_str()));
  }
  return {true,
          FormatText("%s: bundle of %zu bytes at offset %zu, checked by the loader", target.c_str(),
                     bundle.size(), exe.size()),
          {}};
}

// `layout` is to be used only when the returned string is empty, since CheckBundleBytes fills it
// after the file has been read.
std::string ReadBundleFile(const std::string& bundlePath, std::vector<std::uint8_t>& bundle,
                           BundleLayout& layout) {
  if (std::string error = ReadFileBytes(bundlePath, bundle); !error.empty()) {
    return error;
  }
  return CheckBundleBytes(bundle, bundlePath, layout);
}

}  // namespace

PackResult BuildBundleFile(const HeaderFields& fields, const std::vector<std::string>& imagePaths,
                           const std::string& outputPath) {
  // Tested before anything is read, because the loop below indexes `imagePaths` up to kImageCount
  // - 1.
  if (imagePaths.size() != kImageCount) {
    return Failed(FormatText("a bundle takes five image files, image 0 to image 4; %zu given",
                             imagePaths.size()));
  }
  std::array<std::vector<std::uint8_t>, kImageCount> images;
  std::array<std::string, kImageCount> names;
  for (std::size_t k = 0; k < kImageCount; ++k) {
    names[k] = imagePaths[k];
    if (std::string error = ReadFileBytes(imagePaths[k], images[k]); !error.empty()) {
      return Failed(FormatText("image %zu: %s", k, error.c_str()));
    }
  }
  std::vector<std::uint8_t> bundle;
  // The whole bundle is assembled in memory first, so a rejected field or image leaves the output
  // path untouched.
  if (std::string error = BuildBundleBytes(fields, images, names, bundle); !error.empty()) {
    return Failed(FormatText("%s not written: %s", outputPath.c_str(), error.c_str()));
  }
  // No loader check is passed: a bundle by itself has no program in front of it. Without a mode,
  // an output file that exists keeps its permissions.
  if (std::string error = WriteThenRename(outputPath, {bundle}, std::nullopt, nullptr);
      !error.empty()) {
    return Failed(error);
  }
  return {true, FormatText("%s: %zu bytes", outputPath.c_str(), bundle.size()), {}};
}

PackResult WriteStandInImages(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    return Failed(FormatText("cannot create %s: %s", dir.c_str(), ec.message().c_str()));
  }
  // Each image is renamed into place on its own. If image 3 fails, images 0 to 2 are already
  // written and stay; a second run simply replaces them.
  for (std::size_t k = 0; k < kImageCount; ++k) {
    const std::vector<std::uint8_t> image = StandInImage(k);
    const std::string path = (fs::path(dir) / FormatText("image%zu.bin", k)).string();
    if (std::string error = WriteThenRename(path, {image}, std::nullopt, nullptr); !error.empty()) {
      return Failed(error);
    }
  }
  return {true, FormatText("%s: image0.bin .. image4.bin written", dir.c_str()), {}};
}

PackResult AppendBundle(const std::string& exePath, const std::string& bundlePath,
                        const std::string& outputPath, const PackerSeams& seams) {
  // Inputs are read and checked in full before WriteExecutable creates anything, so a bad bundle
  // or an unsuitable executable costs no disk write. `exe` and `bundle` own the bytes that the
  // spans passed on refer to, and must live until the write is done.
  std::vector<std::uint8_t> exe;
  if (std::string error = ReadFileBytes(exePath, exe); !error.empty()) {
    return Failed(error);
  }
  std::vector<std::uint8_t> bundle;
  BundleLayout layout;
  if (std::string error = ReadBundleFile(bundlePath, bundle, layout); !error.empty()) {
    return Failed(error);
  }
  if (std::string error = CheckAppend(exe, exePath, bundle, layout); !error.empty()) {
    return Failed(error);
  }
  return WriteExecutable(exePath, outputPath, exe, bundle, layout, seams);
}

PackResult StripBundle(const std::string& exePath, const std::string& outputPath) {
  // The loader itself decides whether there is a bundle, so what is stripped is exactly what the
  // product would have loaded.
  const LoadOutcome outcome = RunLoader([&] { return OpenExeFile(exePath); });
  if (!outcome.loaderLine.empty()) {
    return LoaderRefused(exePath, outcome, "no firmware bundle to strip");
  }
  std::size_t start = 0;
  if (std::string error = LocateCarriedBundle(exePath, outcome, start); !error.empty()) {
    return Failed(error);
  }
  std::vector<std::uint8_t> exe;
  if (std::string error = ReadFileBytes(exePath, exe); !error.empty()) {
    return Failed(error);
  }
  // `start` comes from the loader's reading of the file and the bytes from a second one. A
  // differing size shows that the offset no longer belongs to these bytes, and cutting there could
  // damage the program.
  if (exe.size() != outcome.info.exeSize) {
    return Failed(FormatText("%s changed while it was being read", exePath.c_str()));
  }
  std::error_code ec;
  const fs::perms mode = fs::status(exePath, ec).permissions();
  if (ec) {
    return Failed(FormatText("%s: %s", exePath.c_str(), ec.message().c_str()));
  }
  const std::string& target = outputPath.empty() ? exePath : outputPath;
  // A view of the program without its bundle; nothing is copied. For a file of 1,500,000 bytes
  // with `start` at 1,200,000, the first 1,200,000 are written and 300,000 are reported as
  // removed.
  const std::span<const std::uint8_t> kept(exe.data(), start);
  if (std::string error = WriteThenRename(target, {kept}, mode, nullptr); !error.empty()) {
    return Failed(FormatText("%s left unchanged: %s", target.c_str(), error.c_str()));
  }
  return {true,
          FormatText("%s: bundle of %zu bytes removed, %zu bytes remain", target.c_str(),
                     exe.size() - start, start),
          {}};
}

PackResult ReplaceBundle(const std::string& exePath, const std::string& bundlePath,
                         const std::string& outputPath, const PackerSeams& seams) {
  // Works as a strip and an append joined in one write: the target goes from the old bundle to the
  // new one in a single rename, and never exists without a bundle in between.
  const LoadOutcome outcome = RunLoader([&] { return OpenExeFile(exePath); });
  if (!outcome.loaderLine.empty()) {
    return LoaderRefused(exePath, outcome, "no firmware bundle to replace (use 'append')");
  }
  std::size_t start = 0;
  if (std::string error = LocateCarriedBundle(exePath, outcome, start); !error.empty()) {
    return Failed(error);
  }
  std::vector<std::uint8_t> exe;
  if (std::string error = ReadFileBytes(exePath, exe); !error.empty()) {
    return Failed(error);
  }
  if (exe.size() != outcome.info.exeSize) {
    return Failed(FormatText("%s changed while it was being read", exePath.c_str()));
  }
  std::vector<std::uint8_t> bundle;
  BundleLayout layout;
  if (std::string error = ReadBundleFile(bundlePath, bundle, layout); !error.empty()) {
    return Failed(error);
  }
  // CheckAppend sees only the bytes before the old bundle, so it judges the program as if it had
  // never carried one.
  const std::span<const std::uint8_t> program(exe.data(), start);
  if (std::string error = CheckAppend(program, exePath, bundle, layout); !error.empty()) {
    return Failed(error);
  }
  return WriteExecutable(exePath, outputPath, program, bundle, layout, seams);
}

PackResult InspectBundle(const std::string& exePath, std::string& report) {
  // Text is appended only after the last possible failure, so a failed call leaves the report
  // empty.
  report.clear();
  LoadOutcome outcome = RunLoader([&] { return OpenExeFile(exePath); });
  if (!outcome.loaderLine.empty()) {
    return LoaderRefused(exePath, outcome, "no firmware bundle found");
  }
  const BundleInfo& info = outcome.info;
  const std::uint32_t start = info.imageOffset[0] - static_cast<std::uint32_t>(kHeaderSize);
  BundleHeader header;
  auto* headerBytes = reinterpret_cast<std::uint8_t*>(header.bytes.data());
  // Reads through the file the loader already opened, so the header shown comes from the same file
  // as the offsets and checksums.
  if (!ReadExactAt(*outcome.info.exeFile, start, {headerBytes, kHeaderSize})) {
    return Failed(FormatText("%s: cannot read the first header at offset %u", exePath.c_str(),
                             static_cast<unsigned>(start)));
  }
  // The loader checks only the ids; any other field may hold bytes a terminal should not get.
  const auto field = [&](std::size_t pos, std::size_t length) {
    std::string text;
    for (std::size_t i = pos; i < pos + length; ++i) {
      const auto c = static_cast<unsigned char>(header.bytes[i]);
      text += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c))
                                      : FormatText("\\x%02X", static_cast<unsigned>(c));
    }
    return text;
  };
  const std::uint32_t end =
      info.imageOffset[4] + info.imageLength[4] + static_cast<std::uint32_t>(kHeaderSize);
  std::string& r = report;
  r += FormatText("file:          %s\n", exePath.c_str());
  r += FormatText("exe size:      %u\n", static_cast<unsigned>(info.exeSize));
  r += FormatText("bundle start:  %u (0x%08X), %u bytes\n", static_cast<unsigned>(start),
                  static_cast<unsigned>(start), static_cast<unsigned>(end - start));
  // StripBundle and ReplaceBundle refuse a file with bytes after the closing header. Inspection
  // changes nothing, so here they are only reported.
  if (end != info.exeSize) {
    r += FormatText("trailing:      %u bytes after the closing header\n",
                    static_cast<unsigned>(info.exeSize - end));
  }
  r += FormatText("header:        %s\n", field(0, kHeaderSize).c_str());
  r += FormatText("version:       %s (letter %s, digits %s)\n", field(kVersionLetterPos, 4).c_str(),
                  field(kVersionLetterPos, 1).c_str(), field(kVersionDigitsPos, 3).c_str());
  r += FormatText("date:          %s\n", field(kDatePos, kDateLength).c_str());
  r += FormatText("maker tag:     %s\n", field(kMakerTagPos, 2).c_str());
  r += FormatText("vendor id:     %s (0x%04X)\n", field(kVendorIdPos, 4).c_str(),
                  static_cast<unsigned>(info.bundleVendorId));
  r += FormatText("product id:    %s (0x%04X)\n", field(kProductIdPos, 4).c_str(),
                  static_cast<unsigned>(info.bundleProductId));
  r += FormatText("plan:          %s\n", field(kPlanPos, 1).c_str());
  r += FormatText("label:         %s\n", outcome.label.c_str());
  r += "image   offset      length\n";
  for (std::size_t k = 0; k < kImageCount; ++k) {
    // The column widths match the heading above: 5 + 3 characters up to the offset, 10 + 2 up to
    // the length.
    r += FormatText("%-5zu   %-10u  %u\n", k, static_cast<unsigned>(info.imageOffset[k]),
                    static_cast<unsigned>(info.imageLength[k]));
  }
  r += FormatText("image0Sum:     0x%04X\n", static_cast<unsigned>(info.image0Sum));
  r += FormatText("image4Sum:     0x%04X\n", static_cast<unsigned>(info.image4Sum));
  return {true, {}, {}};
}

}  // namespace quellmark
