/*
 * Drives the packer through building, appending, replacing, stripping and inspecting a bundle,
 * working on files in a temporary folder that each test gets for itself. Fixtures are made of
 * filler bytes that cannot hold the header pattern, so a pattern in a program or image is there
 * because a test planted it. Successful edits are compared byte for byte and, in several tests,
 * read back through the real loader. Refused edits must name the cause, leave the executable as it
 * was and add no file to the folder. An empty output path means the executable is changed in
 * place.
 */
#include "bundle/packer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "bundle/bundle_loader.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/recording_log.h"

namespace quellmark {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kWindow = kSearchWindowSize;
constexpr std::size_t kHeader = kHeaderSize;
// At 614400 bytes the program is larger than the 524288-byte search window, so the window's start
// falls inside the program. The usual test bundle has six 34-byte headers and 1660 image bytes,
// 1864 in all, which puts that start at 614400 + 1864 - 524288 = 91976.
constexpr std::size_t kExeSize = std::size_t{600} * 1024;
// Small images keep the fixtures readable; the loader does not care about their size.
constexpr std::array<std::size_t, 5> kImageLengths = {300, 120, 700, 40, 500};

// Bytes that never hold the recognition pattern: consecutive values differ by 7, so '5' is
// never followed by 'A', and there is no 'Z' at all.
Bytes Filler(std::size_t length, unsigned seed) {
  // The modulus keeps values at 250 or below, and a wrap steps back by 244, so it cannot turn '5'
  // (53) into 'A' (65) either. Different seeds give different contents, which lets a comparison
  // notice swapped or misplaced parts.
  Bytes bytes(length);
  for (std::size_t i = 0; i < length; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
    if (bytes[i] == 'Z') {
      bytes[i] = 'z';
    }
  }
  return bytes;
}

// Writes the pattern byte by byte, so that no string in this program holds it.
void PlantPattern(Bytes& bytes, std::size_t at) {
  // The pattern spans 21 bytes, of which just these four are fixed; the 17 between keep their old
  // values. The at() calls throw if the span would run past the end, so the last usable position
  // is size - 21.
  bytes.at(at) = '5';
  bytes.at(at + 1) = 'A';
  bytes.at(at + 19) = 'Q';
  bytes.at(at + 20) = 'Z';
}

// Computes the expected checksum independently of the packer and loader: the byte sum modulo
// 65536. For example, 300 bytes of 0xFF add up to 76500, which gives 10964.
std::uint16_t Sum16(const Bytes& bytes) {
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) {
    sum = (sum + b) & 0xFFFFU;
  }
  return static_cast<std::uint16_t>(sum);
}

std::array<Bytes, 5> TestImages() {
  std::array<Bytes, 5> images;
  for (std::size_t k = 0; k < 5; ++k) {
    // The seeds are 3, 14, 25, 36 and 47, so the images differ in content as well as in length.
    images[k] = Filler(kImageLengths[k], static_cast<unsigned>(11 * k + 3));
  }
  return images;
}

// Where header k starts in a bundle of these images.
std::size_t HeaderAt(const std::array<Bytes, 5>& images, std::size_t k) {
  // Valid for k from 0 to 5, where 5 is the closing header after the last image. For the unedited
  // test images, header 2 starts at 34 + 300 + 34 + 120 = 488.
  std::size_t at = 0;
  for (std::size_t j = 0; j < k; ++j) {
    at += kHeader + images[j].size();
  }
  return at;
}

// Version and date differ from those of default HeaderFields, which load as V309 and 2018/09/28,
// so a test can tell which bundle the loader found. The product id is in lower case on purpose: it
// must still parse to 0xF402, while the info report shows it as written.
HeaderFields NextRelease() {
  HeaderFields fields;
  fields.versionLetter = 'E';
  fields.versionDigits = "310";
  fields.date = "2019/01/02";
  fields.vendorId = "10C4";
  fields.productId = "f402";
  fields.plan = '2';
  return fields;
}

// Uses EXPECT because ASSERT needs a function returning void. After a failure the test goes on
// with whatever bytes were produced.
Bytes MakeBundle(const HeaderFields& fields, const std::array<Bytes, 5>& images) {
  Bytes bundle;
  const std::string error =
      BuildBundleBytes(fields, images, {"i0", "i1", "i2", "i3", "i4"}, bundle);
  EXPECT_EQ(error, "");
  return bundle;
}

// Takes the first part by value, so the caller's program or bundle stays unchanged and can serve
// as the expected value later.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The result starts at -1 because 0 means success; a load that never ran cannot pass for a good
// one.
struct Loaded {
  int result = -1;
  BundleInfo info;
  std::string label;
  std::string log;
};

// Points the loader at a given path instead of the running program's own file, which is its
// default. The log and the seams end with this call, so the log text is copied into the result
// before returning.
Loaded Load(const std::string& path) {
  Loaded loaded;
  test::RecordingLog log;
  BundleLoaderSeams seams;
  seams.openExecutable = [&] { return OpenExeFile(path); };
  seams.log = &log;
  seams.setVersionLabel = [&](const std::string& label) { loaded.label = label; };
  loaded.result = LoadBundle(loaded.info, seams);
  loaded.log = log.Joined();
  return loaded;
}

// Checks for substrings in no particular order and does not stop at the first one missing, so a
// single run shows every absent part along with the full text.
void ExpectContainsAll(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in: " << text;
  }
}

// Gives each test an empty folder of its own, so that tests running at the same time cannot meet
// and a folder listing shows exactly what a step created.
class PackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device entropy;
    dir_ = fs::temp_directory_path() /
           ("quellmark-packer-test-" + std::to_string(entropy()) + std::to_string(entropy()));
    // create_directory returns false when the folder already exists, so a name clash fails the
    // test instead of sharing a folder.
    ASSERT_TRUE(fs::create_directory(dir_));
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload does not throw, so a folder that cannot be removed does not fail a
    // test that has passed.
    fs::remove_all(dir_, ec);
  }

  // Opening truncates an existing file, so table rows can write "app" and "b" again and start from
  // fresh contents. Binary mode keeps newline bytes from being translated.
  std::string Write(const std::string& name, const Bytes& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
    return path.string();
  }

  // A file that cannot be opened reads as empty, so comparing it with non-empty expected bytes
  // still fails.
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Every name in the folder: a step that fails must leave no temporary file behind.
  std::set<std::string> Listing() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // Builds a name inside the folder without creating anything, which also suits outputs and files
  // meant to be absent.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Each row spoils one input of an otherwise valid build. The message must hold the listed parts,
// and no output may appear.
TEST_F(PackerTest, BuildRefusesAndWritesNothing) {
  struct Row {
    const char* label;
    HeaderFields fields;
    std::function<void(std::array<Bytes, 5>&)> edit;
    std::size_t imageFiles;
    std::vector<std::string> expect;
  };
  const auto keep = [](std::array<Bytes, 5>&) {};
  HeaderFields patternVendor;
  patternVendor.vendorId = "5A00";
  HeaderFields badDate;
  badDate.date = "2018-09-28";
  const std::vector<Row> rows = {
      {"image holding the pattern",
       {},
       [](auto& im) { PlantPattern(im[2], 100); },
       5,
       {"image 2", "img2.bin", "offset 100 "}},
      // Header 1's vendor id starts the pattern; 'Q','Z' land on image 1's bytes 7 and 8.
      {"pattern across a header/image boundary",
       patternVendor,
       [](auto& im) {
         // The vendor id begins at header byte 22, so a pattern starting there needs its 'Q' at
         // byte 22 + 19 = 41. With a 34-byte header that is image byte 7, and the 'Z' follows at
         // byte 8. The other headers carry the same id, but their images hold no 'Z' to complete a
         // match.
         im[1][7] = 'Q';
         im[1][8] = 'Z';
       },
       5,
       {"across a boundary", "header 1, byte 22", "image 1, offset 8"}},
      {"bundle longer than the search window",
       {},
       [](auto& im) { im[2] = Filler(kWindow, 5); },
       5,
       {"524288"}},
      {"bad header field", badDate, keep, 5, {"date must read yyyy/mm/dd"}},
      {"four image files", {}, keep, 4, {"five image files", "4 given"}},
      {"no image files", {}, keep, 0, {"0 given"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Built anew for each row, so one row's edit cannot reach the next.
    std::array<Bytes, 5> images = TestImages();
    row.edit(images);
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < row.imageFiles; ++k) {
      paths.push_back(Write("img" + std::to_string(k) + ".bin", images[k]));
    }
    const PackResult result = BuildBundleFile(row.fields, paths, Path("out.bundle"));
    EXPECT_FALSE(result.ok);
    ExpectContainsAll(result.message, row.expect);
    EXPECT_FALSE(fs::exists(Path("out.bundle")));
    // With the inputs gone the folder must be empty; anything still listed was left behind by the
    // failed build.
    for (const auto& p : paths) {
      fs::remove(p);
    }
    EXPECT_TRUE(Listing().empty());
  }
}

TEST_F(PackerTest, BuildNamesAnUnreadableImage) {
  const std::array<Bytes, 5> images = TestImages();
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < 5; ++k) {
    paths.push_back(Write("img" + std::to_string(k) + ".bin", images[k]));
  }
  // The other four paths stay readable, so the message has to single out image 3 and its path.
  paths[3] = Path("missing.bin");
  const PackResult result = BuildBundleFile({}, paths, Path("out.bundle"));
  EXPECT_FALSE(result.ok);
  ExpectContainsAll(result.message, {"image 3", "missing.bin"});
  EXPECT_FALSE(fs::exists(Path("out.bundle")));
}

// Follows a bundle the whole way: image files, bundle file, appended executable, then the loader's
// view of the result.
TEST_F(PackerTest, BuiltBundleAppendedLoadsWithItsLengthsChecksumsAndIds) {
  const std::array<Bytes, 5> images = TestImages();
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < 5; ++k) {
    paths.push_back(Write("img" + std::to_string(k) + ".bin", images[k]));
  }
  const std::string bundlePath = Path("e310.bundle");
  ASSERT_TRUE(BuildBundleFile(NextRelease(), paths, bundlePath).ok);
  const Bytes bundle = Read(bundlePath);

  // A pattern that starts one byte before the loader's window is not the loader's business.
  Bytes exe = Filler(kExeSize, 1);
  // With the 1864-byte bundle this is offset 91975, and the window starts at 91976. The pattern's
  // first byte lies just outside, so append must accept the program; one byte further on it must
  // refuse, as the refusal table checks.
  PlantPattern(exe, kExeSize + bundle.size() - kWindow - 1);
  const std::string exePath = Write("app", exe);
  // An unusual mode shows whether the rewritten file takes over the original's permissions or just
  // gets default ones.
  fs::permissions(exePath, fs::perms(0750), fs::perm_options::replace);

  const PackResult result = AppendBundle(exePath, bundlePath, "");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(Read(exePath), Concat(exe, bundle));
  EXPECT_EQ(fs::status(exePath).permissions(), fs::perms(0750));

  const Loaded loaded = Load(exePath);
  ASSERT_EQ(loaded.result, 0) << loaded.log;
  // Walks the expected layout from the end of the program: image 0 begins at 614400 + 34 = 614434,
  // and each later image begins one header after the previous image's end.
  std::size_t offset = kExeSize;
  for (std::size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    offset += kHeader;
    EXPECT_EQ(loaded.info.imageOffset[k], offset);
    EXPECT_EQ(loaded.info.imageLength[k], images[k].size());
    offset += images[k].size();
  }
  EXPECT_EQ(loaded.info.image0Sum, Sum16(images[0]));
  EXPECT_EQ(loaded.info.image4Sum, Sum16(images[4]));
  EXPECT_EQ(loaded.info.bundleVendorId, 0x10C4);
  EXPECT_EQ(loaded.info.bundleProductId, 0xF402);
  EXPECT_EQ(loaded.info.fileVersion, (std::array<std::uint8_t, 4>{'E', 3, 1, 0}));
  EXPECT_EQ(loaded.info.planCode, '2');
  EXPECT_EQ(loaded.label, "Code Ver:E310  2019/01/02");
  // The seven names are the five images, the bundle file and the executable.
  EXPECT_EQ(Listing().size(), 7U) << "a temporary file was left behind";
}

// With a separate output the executable is input only, and the new file must take over its mode as
// well as its bytes.
TEST_F(PackerTest, AppendToAnotherOutputLeavesTheExecutable) {
  const Bytes exe = Filler(kExeSize, 1);
  const Bytes bundle = MakeBundle({}, TestImages());
  const std::string exePath = Write("app", exe);
  fs::permissions(exePath, fs::perms(0755), fs::perm_options::replace);
  const PackResult result = AppendBundle(exePath, Write("b", bundle), Path("out"));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(Read(exePath), exe);
  EXPECT_EQ(Read(Path("out")), Concat(exe, bundle));
  EXPECT_EQ(fs::status(Path("out")).permissions(), fs::perms(0755));
}

// Replacing the link itself with a regular file would leave the real program without a bundle, so
// both the link and the file it names are checked.
TEST_F(PackerTest, AppendThroughASymlinkChangesTheFileItNames) {
  const Bytes exe = Filler(kExeSize, 1);
  const Bytes bundle = MakeBundle({}, TestImages());
  const std::string exePath = Write("app", exe);
  fs::create_symlink(exePath, Path("link"));
  ASSERT_TRUE(AppendBundle(Path("link"), Write("b", bundle), "").ok);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("link"))));
  EXPECT_EQ(Read(exePath), Concat(exe, bundle));
}

// Covers refusals caused by the program's own bytes, by the combined length and by a damaged
// bundle. The executable and the folder listing must be the same before and after.
TEST_F(PackerTest, AppendRefusesAndLeavesTheExecutableByteIdentical) {
  const std::array<Bytes, 5> images = TestImages();
  const Bytes bundle = MakeBundle({}, images);
  const Bytes plain = Filler(kExeSize, 1);
  // The window is counted back from the end of the combined file, so its start depends on the
  // bundle's length: 91976 here.
  const std::size_t windowStart = kExeSize + bundle.size() - kWindow;
  const auto exeWithPatternAt = [&](std::size_t at) {
    Bytes exe = plain;
    PlantPattern(exe, at);
    return exe;
  };
  // Edits a copy, so the good bundle stays intact for the other rows.
  const auto bundleEdited = [&](const std::function<void(Bytes&)>& edit) {
    Bytes b = bundle;
    edit(b);
    return b;
  };
  // Planted ten bytes into image 4, this adds a seventh pattern to the six that the headers carry.
  const Bytes bundleWithPatternImage =
      bundleEdited([&](Bytes& b) { PlantPattern(b, HeaderAt(images, 4) + kHeader + 10); });

  struct Row {
    const char* label;
    Bytes exe;
    Bytes bundle;
    std::vector<std::string> expect;
  };
  // Rows sit right at the limits: the short program is one byte below the minimum, 522423 where
  // 522424 are needed. The rows with a wrong separator or vendor id leave header bytes 0, 1, 19
  // and 20 alone, so the pattern still matches and the refusal has to come from checking the
  // header's fields.
  const std::vector<Row> rows = {
      {"pattern at the window's first byte",
       exeWithPatternAt(windowStart),
       bundle,
       {"own bytes", "file offset " + std::to_string(windowStart) + ","}},
      {"pattern ending at the executable's last byte",
       exeWithPatternAt(kExeSize - 21),
       bundle,
       {"own bytes", "file offset " + std::to_string(kExeSize - 21) + ","}},
      {"executable already carrying a bundle",
       Concat(plain, bundle),
       bundle,
       {"already carries", "replace"}},
      {"executable and bundle shorter than the window",
       Filler(kWindow - bundle.size() - 1, 1),
       bundle,
       {"at least " + std::to_string(kWindow - bundle.size()) + " bytes"}},
      {"bundle without its closing header",
       plain,
       Bytes(bundle.begin(), bundle.end() - static_cast<std::ptrdiff_t>(kHeader)),
       {"5 header patterns"}},
      {"bundle with a byte after its closing header",
       plain,
       Concat(bundle, {0}),
       {"does not end at the last byte"}},
      {"bundle with a byte before its first header",
       plain,
       Concat({0}, bundle),
       {"does not begin with a header"}},
      {"bundle whose image holds the pattern",
       plain,
       bundleWithPatternImage,
       {"7 header patterns"}},
      {"bundle with a separator out of place",
       plain,
       bundleEdited([&](Bytes& b) { b[HeaderAt(images, 3) + 2] = '-'; }),
       {"header 3", "byte 2 should be '/'"}},
      {"bundle with a bad vendor id in its closing header",
       plain,
       bundleEdited([&](Bytes& b) { b[HeaderAt(images, 5) + 22] = 'g'; }),
       {"header 5", "vendor id"}},
      {"bundle file larger than the window",
       plain,
       Filler(kWindow + 1, 2),
       {std::to_string(kWindow + 1) + " bytes"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string exePath = Write("app", row.exe);
    const std::string bundlePath = Write("b", row.bundle);
    const std::set<std::string> before = Listing();
    const PackResult result = AppendBundle(exePath, bundlePath, "");
    EXPECT_FALSE(result.ok);
    ExpectContainsAll(result.message, row.expect);
    EXPECT_EQ(Read(exePath), row.exe);
    EXPECT_EQ(Listing(), before);
  }
}

// Program and bundle are both valid here, so the failure comes from the check made on the written
// file before it may take the target's place.
TEST_F(PackerTest, FailedLoaderCheckLeavesTheTargetUntouched) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::array<Bytes, 5> images = TestImages();
  const Bytes bundle = MakeBundle({}, images);
  Bytes otherImage0 = Concat(exe, bundle);
  // Flipping the lowest bit of image 0's first byte changes the byte sum by one, and the headers
  // still parse, so the checksum comparison has to catch it.
  otherImage0[kExeSize + kHeader] ^= 1;

  struct Row {
    const char* label;
    std::function<std::unique_ptr<ExeFile>()> open;
    std::vector<std::string> expect;
  };
  // The first row's nullptr converts to an empty pointer, which stands for a file that could not
  // be opened.
  const std::vector<Row> rows = {
      {"written file cannot be opened", [] { return nullptr; }, {"ISP error 59!"}},
      {"reading the window fails",
       [&] {
         return std::make_unique<test::MemoryExeFile>(Concat(exe, bundle),
                                                      test::MemoryExeFile::Faults{1, 0, false});
       },
       {"ISP error 62!"}},
      {"image 0 reads back different",
       [&] { return std::make_unique<test::MemoryExeFile>(otherImage0); },
       {"image 0's checksum"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string exePath = Write("app", exe);
    const std::string bundlePath = Write("b", bundle);
    PackerSeams seams;
    // Ignores the path it is given and returns the row's file, so the check sees the fault
    // whatever was really written.
    seams.openForCheck = [&](const std::string&) { return row.open(); };
    for (const std::string output : {"", "out"}) {
      SCOPED_TRACE(output.empty() ? "in place" : "to --output");
      const PackResult result =
          AppendBundle(exePath, bundlePath, output.empty() ? "" : Path(output), seams);
      EXPECT_FALSE(result.ok);
      ExpectContainsAll(result.message, row.expect);
      EXPECT_EQ(Read(exePath), exe);
      // Rules out both a leftover temporary file and a partly finished "out".
      EXPECT_EQ(Listing(), (std::set<std::string>{"app", "b"}));
    }
  }
}

// Strip has to undo append exactly, in bytes and in mode.
TEST_F(PackerTest, StripRestoresTheOriginalBytesAndMode) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::string exePath = Write("app", exe);
  fs::permissions(exePath, fs::perms(0711), fs::perm_options::replace);
  ASSERT_TRUE(AppendBundle(exePath, Write("b", MakeBundle({}, TestImages())), "").ok);
  const Bytes carrying = Read(exePath);

  // Stripping to a copy comes first because the in-place strip afterwards removes the bundle that
  // this step needs.
  ASSERT_TRUE(StripBundle(exePath, Path("copy")).ok);
  EXPECT_EQ(Read(Path("copy")), exe);
  EXPECT_EQ(Read(exePath), carrying);

  const PackResult result = StripBundle(exePath, "");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(Read(exePath), exe);
  EXPECT_EQ(fs::status(exePath).permissions(), fs::perms(0711));
}

TEST_F(PackerTest, ReplaceSwapsTheBundleAndTheLoaderReportsTheNewOne) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::string exePath = Write("app", exe);
  ASSERT_TRUE(AppendBundle(exePath, Write("old", MakeBundle({}, TestImages())), "").ok);

  std::array<Bytes, 5> images = TestImages();
  // Image 2 grows from 700 to 2000 bytes, so the new bundle is 1300 bytes longer than the old one
  // and the file length has to change.
  images[2] = Filler(2000, 9);
  const Bytes newBundle = MakeBundle(NextRelease(), images);
  const PackResult result = ReplaceBundle(exePath, Write("new", newBundle), "");
  ASSERT_TRUE(result.ok) << result.message;

  EXPECT_EQ(Read(exePath), Concat(exe, newBundle));
  const Loaded loaded = Load(exePath);
  ASSERT_EQ(loaded.result, 0) << loaded.log;
  EXPECT_EQ(loaded.label, "Code Ver:E310  2019/01/02");
  EXPECT_EQ(loaded.info.imageLength[2], 2000U);
  // Image 0 still starts one header after the original program, which shows that the old bundle
  // was removed and not left underneath the new one.
  EXPECT_EQ(loaded.info.imageOffset[0], kExeSize + kHeader);
  EXPECT_EQ(Listing(), (std::set<std::string>{"app", "old", "new"}));
}

TEST_F(PackerTest, StripAndReplaceRefuseAndLeaveTheExecutableByteIdentical) {
  const Bytes plain = Filler(kExeSize, 1);
  const Bytes bundle = MakeBundle({}, TestImages());
  // A large old bundle hides more of the program from the loader than the small new one will:
  // a pattern between the two window starts passes the loader today and must stop a replace.
  std::array<Bytes, 5> largeImages = TestImages();
  largeImages[2] = Filler(200000, 4);
  const Bytes largeBundle = MakeBundle({}, largeImages);
  // The large bundle is 201164 bytes long, so its window starts at 614400 + 201164 - 524288 =
  // 291276. The small one moves the start back to 91976. A pattern planted there is out of the
  // loader's sight before the replace and would be inside the window after it.
  const std::size_t newWindowStart = kExeSize + bundle.size() - kWindow;
  Bytes hiddenPattern = plain;
  PlantPattern(hiddenPattern, newWindowStart);
  // loaderLine is the loader's own error line. It is empty where the loader accepts the file and
  // the packer refuses for a reason of its own, such as bytes after the closing header.
  struct Row {
    const char* label;
    Bytes exe;
    bool replace;
    std::string loaderLine;
    std::vector<std::string> expect;
  };
  const std::vector<Row> rows = {
      {"strip: no bundle", plain, false, "ISP error 61!", {"app", "no firmware bundle"}},
      {"strip: shorter than the window", Filler(1000, 1), false, "ISP error 62!", {"shorter"}},
      {"strip: bytes after the closing header",
       Concat(Concat(plain, bundle), {1, 2, 3}),
       false,
       "",
       {"3 bytes follow"}},
      {"replace: no bundle", plain, true, "ISP error 61!", {"use 'append'"}},
      {"replace: program pattern inside the new window",
       Concat(hiddenPattern, largeBundle),
       true,
       "",
       {"own bytes", "file offset " + std::to_string(newWindowStart) + ","}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string exePath = Write("app", row.exe);
    const std::string bundlePath = Write("b", bundle);
    const PackResult result =
        row.replace ? ReplaceBundle(exePath, bundlePath, "") : StripBundle(exePath, "");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.loaderLine, row.loaderLine);
    ExpectContainsAll(result.message, row.expect);
    EXPECT_EQ(Read(exePath), row.exe);
    EXPECT_EQ(Listing(), (std::set<std::string>{"app", "b"}));
  }
}

// Losing its last byte leaves the closing header incomplete. The new bundle has to be checked
// before the old one is given up, so the executable must still carry the old bundle in full.
TEST_F(PackerTest, ReplaceWithAMalformedBundleKeepsTheOldOne) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::string exePath = Write("app", exe);
  ASSERT_TRUE(AppendBundle(exePath, Write("old", MakeBundle({}, TestImages())), "").ok);
  const Bytes carrying = Read(exePath);
  Bytes broken = MakeBundle(NextRelease(), TestImages());
  broken.pop_back();
  const PackResult result = ReplaceBundle(exePath, Write("new", broken), "");
  EXPECT_FALSE(result.ok);
  ExpectContainsAll(result.message, {"new", "not a firmware bundle"});
  EXPECT_EQ(Read(exePath), carrying);
}

TEST_F(PackerTest, InfoReportsWhatTheLoaderFinds) {
  const std::array<Bytes, 5> images = TestImages();
  const std::string exePath = Write("app", Filler(kExeSize, 1));
  ASSERT_TRUE(AppendBundle(exePath, Write("b", MakeBundle(NextRelease(), images)), "").ok);

  std::string report;
  const PackResult result = InspectBundle(exePath, report);
  ASSERT_TRUE(result.ok) << result.message;
  // Eight characters are enough for "0x", four hex digits and the terminator; a 16-bit sum never
  // needs more digits.
  char sum0[8];
  char sum4[8];
  std::snprintf(sum0, sizeof sum0, "0x%04X", Sum16(images[0]));
  std::snprintf(sum4, sizeof sum4, "0x%04X", Sum16(images[4]));
  // Ids are expected both as written and as parsed. Image 2's row must give its offset in the
  // whole file: 614400 + 488 + 34 = 614922.
  ExpectContainsAll(
      report, {"bundle start:  " + std::to_string(kExeSize) + " ", "version:       E310",
               "date:          2019/01/02", "maker tag:     QZ", "vendor id:     10C4 (0x10C4)",
               "product id:    f402 (0xF402)", "plan:          2",
               "label:         Code Ver:E310  2019/01/02",
               "2       " + std::to_string(HeaderAt(images, 2) + kExeSize + kHeader) + " ",
               std::string("image0Sum:     ") + sum0, std::string("image4Sum:     ") + sum4});

  // A program without a bundle makes inspection fail and hands on the loader's line.
  const PackResult plain = InspectBundle(Write("plain", Filler(kExeSize, 1)), report);
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.loaderLine, "ISP error 61!");
}

// Runs the full-size images through the same path. They total 498354 bytes, and with six headers
// the bundle is 498558, which still fits the 524288-byte window.
TEST_F(PackerTest, StandInImagesMakeTheReleaseBundle) {
  // Neither folder level exists yet, so writing the images has to create both.
  const std::string dir = Path("standin/nested");
  ASSERT_TRUE(WriteStandInImages(dir).ok);
  std::vector<std::string> paths;
  paths.reserve(5);
  for (int k = 0; k < 5; ++k) {
    paths.push_back(dir + "/image" + std::to_string(k) + ".bin");
  }
  ASSERT_TRUE(BuildBundleFile({}, paths, Path("standin.bundle")).ok);
  const std::string exePath = Write("app", Filler(kExeSize, 1));
  const PackResult result = AppendBundle(exePath, Path("standin.bundle"), "");
  ASSERT_TRUE(result.ok) << result.message;

  const Loaded loaded = Load(exePath);
  ASSERT_EQ(loaded.result, 0) << loaded.log;
  EXPECT_EQ(loaded.info.imageLength,
            (std::array<std::uint32_t, 5>{34006, 8192, 262144, 512, 193500}));
  EXPECT_EQ(loaded.info.image0Sum, Sum16(Read(paths[0])));
  EXPECT_EQ(loaded.label, "Code Ver:V309  2018/09/28");
  EXPECT_EQ(loaded.info.bundleVendorId, 0x10C4);
  EXPECT_EQ(loaded.info.bundleProductId, 0xF402);
}

}  // namespace
}  // namespace quellmark
