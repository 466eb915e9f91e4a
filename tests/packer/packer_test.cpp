/*
 * Exercises the packer from image files to a loadable program: it builds a bundle, appends,
 * replaces and strips it, and inspects the result. Test images are generated, written to a fresh
 * folder and passed to the packer by path; the outcome is then checked byte for byte or by running
 * the real loader over the written file. Expected files are composed independently by joining
 * program, bundle and integrity record. Refusal tests are mostly tables of rows, where a loop runs
 * the step, looks for fragments of the message and confirms that the files are as they were. Later
 * tests add PE headers and signature tables, whose handling depends on whether the signature still
 * ends the file.
 */
#include "tools/packer/packer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "bundle/bundle_loader.h"
#include "bundle/integrity_record.h"
#include "bundle/pe_image.h"
#include "engine/update_engine.h"
#include "tests/packer/packer_folder.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/recording_log.h"

namespace quellmark {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Filler;

// The loader searches this many bytes at the end of a file, so positions in these tests are often
// computed back from the end. The refusal messages below spell the value as 524288.
constexpr std::size_t kWindow = kSearchWindowSize;
constexpr std::size_t kHeader = kHeaderSize;
// 614400 bytes, which is 90112 more than the search window. A program without a bundle therefore
// still fills the window, and the loader reports a missing header rather than a failed read. It
// also leaves room for patterns planted before the window's start.
constexpr std::size_t kExeSize = std::size_t{600} * 1024;
// Small images keep the fixtures readable; the loader does not care about their size.
constexpr std::array<std::size_t, 5> kImageLengths = {300, 120, 700, 40, 500};

// Writes the pattern byte by byte, so that no string in this program holds it.
void PlantPattern(Bytes& bytes, std::size_t at) {
  // Four bytes make a match: two at the start and two at distances 19 and 20, with anything
  // between. A planted pattern thus spans 21 bytes, and at() throws if the buffer ends before the
  // last of them, so a wrong position cannot write outside the fixture.
  bytes.at(at) = '5';
  bytes.at(at + 1) = 'A';
  bytes.at(at + 19) = 'Q';
  bytes.at(at + 20) = 'Z';
}

// Computes the expected image checksum independently of the loader: a plain byte sum kept modulo
// 65536. Bytes that add up to 65537, for example, give 1.
std::uint16_t Sum16(const Bytes& bytes) {
  unsigned sum = 0;
  for (const std::uint8_t b : bytes) {
    sum = (sum + b) & 0xFFFFU;
  }
  return static_cast<std::uint16_t>(sum);
}

// Gives the same five images on each call, so a test may call it again instead of keeping a copy.
// The seeds 3, 14, 25, 36 and 47 start the images differently, which lets a mix-up between two of
// them show in contents as well as in length.
std::array<Bytes, 5> TestImages() {
  std::array<Bytes, 5> images;
  for (std::size_t k = 0; k < 5; ++k) {
    images[k] = Filler(kImageLengths[k], static_cast<unsigned>(11 * k + 3));
  }
  return images;
}

// Where header k starts in a bundle of these images.
std::size_t HeaderAt(const std::array<Bytes, 5>& images, std::size_t k) {
  // A bundle is header 0, image 0, header 1, image 1 and so on, closed by a sixth header. With
  // 34-byte headers and the test images, header 2 starts at 34 + 300 + 34 + 120 = 488. k may be 5,
  // which gives the closing header at 1830; a larger k would index past the images.
  std::size_t at = 0;
  for (std::size_t j = 0; j < k; ++j) {
    at += kHeader + images[j].size();
  }
  return at;
}

// Header fields whose version and date differ from the defaults, so that a loaded label tells a
// new bundle from an old one. The product id is in lower case on purpose: the info report must
// repeat it as written, while the loader yields the number 0xF402.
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

// Builds the bundle in memory and without its integrity record, unlike BuildBundleFile, whose
// output ends with one. Tests that append such a bundle expect the packer to add the record. A
// build error is reported here but does not end the calling test, which goes on with whatever is
// in the buffer.
Bytes MakeBundle(const HeaderFields& fields, const std::array<Bytes, 5>& images) {
  Bytes bundle;
  const std::string error =
      BuildBundleBytes(fields, images, {"i0", "i1", "i2", "i3", "i4"}, bundle);
  EXPECT_EQ(error, "");
  return bundle;
}

// The first argument is taken by value, so the caller's bytes stay unchanged and calls can be
// nested to lay out a whole file.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// What an executable carries for `bundle`: the bundle and its integrity record.
Bytes Carried(const Bytes& bundle) { return Concat(bundle, ComposeIntegrityRecord(bundle)); }

// What one loader run left behind. The result is 0 when the bundle loaded and 1 when it was
// refused; -1 means that the loader has not run.
struct Loaded {
  int result = -1;
  BundleInfo info;
  std::string label;
  std::string log;
};

// Runs the real loader over a file on disk, with seams that open the given path and catch the
// version label. The seams refer to locals of this function, which works because the loader is
// done with them before it returns. The joined log is kept so that a failed assertion can print
// the loader's reason.
Loaded Load(const std::string& path) {
  Loaded loaded;
  test::RecordingLog log;
  BundleLoaderSeams seams;
  seams.openExecutable = [&] { return OpenExeFile(path); };
  seams.setVersionLabel = [&](const std::string& label) { loaded.label = label; };
  loaded.result = LoadBundleIntoLog(loaded.info, seams, log) ? 0 : 1;
  loaded.log = log.Joined();
  return loaded;
}

// Looks for the fragments in no particular order, and reports each one that is missing instead of
// stopping at the first. Rows can thus pin the facts a message must hold without fixing its
// wording.
void ExpectContainsAll(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& part : parts) {
    EXPECT_NE(text.find(part), std::string::npos) << "missing \"" << part << "\" in: " << text;
  }
}

using PackerTest = test::PackerFolder;

// For each row, builds from one spoiled set of fields, images or paths, and expects a refusal that
// names the cause. No output and no temporary file may remain afterwards.
TEST_F(PackerTest, BuildRefusesAndWritesNothing) {
  struct Row {
    const char* label;
    HeaderFields fields;
    // Changes the images in memory before they are written to disk, so the packer meets the fault
    // in the files it reads.
    std::function<void(std::array<Bytes, 5>&)> edit;
    // How many of the five images are written and passed on. Fewer than five tests the count check
    // itself.
    std::size_t imageFiles;
    std::vector<std::string> expect;
  };
  const auto keep = [](std::array<Bytes, 5>&) {};
  HeaderFields patternVendor;
  // Four valid hex digits that also begin the recognition pattern. The id is acceptable by itself,
  // so the boundary row is refused for the pattern and not for the field.
  patternVendor.vendorId = "5A00";
  // Starts from the default fields and applies one edit, so a row differs from an accepted header
  // in just the field it names.
  const auto with = [](const std::function<void(HeaderFields&)>& edit) {
    HeaderFields fields;
    edit(fields);
    return fields;
  };
  const HeaderFields badDate = with([](HeaderFields& f) { f.date = "2018-09-28"; });
  const HeaderFields plan2 = with([](HeaderFields& f) { f.plan = '2'; });
  const HeaderFields plan3 = with([](HeaderFields& f) { f.plan = '3'; });
  // A copy of the list: an initializer_list's elements end with the call that made it.
  const auto empty = [](std::initializer_list<std::size_t> list) {
    return [which = std::vector<std::size_t>(list)](std::array<Bytes, 5>& im) {
      for (const std::size_t k : which) {
        im[k].clear();
      }
    };
  };
  // The expected fragments carry the limits: 65536 bytes is one more than a 16-bit length can
  // hold, and an image as long as the window leaves no room for headers. An empty image is refused
  // when the plan sends it, which is why the rows pair plan 2 with images 1 and 2, and plan 3 with
  // image 4.
  const std::vector<Row> rows = {
      // Each of these packed once, and the update then erased the adapter and wrote nothing,
      // or ran another plan than the one asked for, or failed after the erase.
      {"five empty images", {}, empty({0, 1, 2, 3, 4}), 5, {"image 0 is empty"}},
      {"empty image 0 alone", {}, empty({0}), 5, {"image 0 is empty"}},
      {"image 0 too long for its 16-bit length",
       {},
       [](auto& im) { im[0] = Filler(65536, 3); },
       5,
       {"image 0 is 65536 bytes", "at most 65535"}},
      {"plan 2 with an empty image 1", plan2, empty({1}), 5, {"image 1 is empty", "plan 2"}},
      {"plan 2 with an empty image 2", plan2, empty({2}), 5, {"image 2 is empty", "plan 2"}},
      {"plan 3 with an empty image 4", plan3, empty({4}), 5, {"image 4 is empty", "plan 3"}},
      {"version letter X",
       with([](HeaderFields& f) { f.versionLetter = 'X'; }),
       keep,
       5,
       {"version letter must be V", "E or L"}},
      {"plan 0",
       with([](HeaderFields& f) { f.plan = '0'; }),
       keep,
       5,
       {"plan must be 1", "2", "3"}},
      {"plan 4", with([](HeaderFields& f) { f.plan = '4'; }), keep, 5, {"plan must be 1"}},
      {"plan x", with([](HeaderFields& f) { f.plan = 'x'; }), keep, 5, {"plan must be 1"}},
      {"month 13, day 45",
       with([](HeaderFields& f) { f.date = "2018/13/45"; }),
       keep,
       5,
       {"date must read yyyy/mm/dd", "calendar"}},
      {"29 February outside a leap year",
       with([](HeaderFields& f) { f.date = "2019/02/29"; }),
       keep,
       5,
       {"date must"}},
      {"image holding the pattern",
       {},
       [](auto& im) { PlantPattern(im[2], 100); },
       5,
       {"image 2", "img2.bin", "offset 100 "}},
      // Header 1's vendor id starts the pattern; 'Q','Z' land on image 1's bytes 7 and 8.
      {"pattern across a header/image boundary",
       patternVendor,
       [](auto& im) {
         // The vendor id sits at byte 22 of the 34-byte header. The pattern's third byte comes 19
         // later, at 22 + 19 = 41, which is image byte 41 - 34 = 7; the fourth follows at 8.
         // Neither the header nor the image holds the pattern alone, so a search of the separate
         // parts would miss it.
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
    // The inputs go first, so that the listing below must be empty. A leftover temporary file
    // would show there, and so would an image from an earlier row that passed more files.
    for (const auto& p : paths) {
      fs::remove(p);
    }
    EXPECT_TRUE(Listing().empty());
  }
}

// The counterpart of the empty-image refusals: an image that the chosen plan does not send may be
// empty. The bundle is taken through append and the loader as well, so that a zero length is known
// to be accepted along the whole path.
TEST_F(PackerTest, BuildAcceptsEmptyImagesItsPlanNeverSends) {
  struct Row {
    const char* label;
    char plan;
    std::vector<std::size_t> empty;
  };
  const Row rows[] = {
      {"plan 1: only image 0 is sent", '1', {1, 2, 3, 4}},
      {"plan 2: image 4 and image 3 are never sent", '2', {3, 4}},
      {"plan 3: the splitter's images and image 3 are never sent", '3', {1, 2, 3}},
  };
  // Written once for the three rows, since append puts its result in another file and leaves this
  // one without a bundle.
  const std::string exePath = Write("app", Filler(kExeSize, 1));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::array<Bytes, 5> images = TestImages();
    for (const std::size_t k : row.empty) {
      images[k].clear();
    }
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < 5; ++k) {
      paths.push_back(Write("img" + std::to_string(k) + ".bin", images[k]));
    }
    HeaderFields fields;
    fields.plan = row.plan;
    // Each plan's bundle and program over the last plan's.
    const PackResult built = BuildBundleFile(fields, paths, Path("b"), ExistingOutput::kOverwrite);
    ASSERT_TRUE(built.ok) << built.message;
    const PackResult appended = AppendBundle(exePath, Path("b"), Path("out"), {},
                                             SignatureRule::kRefuse, ExistingOutput::kOverwrite);
    ASSERT_TRUE(appended.ok) << appended.message;
    const Loaded loaded = Load(Path("out"));
    ASSERT_EQ(loaded.result, 0) << loaded.log;
    EXPECT_EQ(loaded.info.planCode, row.plan);
    // The cleared images must be reported with length 0 in their own slots; the others must not
    // move up to fill the gaps.
    for (std::size_t k = 0; k < 5; ++k) {
      EXPECT_EQ(loaded.info.imageLength[k], images[k].size()) << "image " << k;
    }
  }
}

// Takes values just inside the refused ones: 65535 bytes where 65536 fails, 29 February in a leap
// year, and the letter L. Together with the refusal rows this pins the limits from both sides.
TEST_F(PackerTest, BuildAcceptsTheLimitsThemselves) {
  std::array<Bytes, 5> images = TestImages();
  images[0] = Filler(65535, 3);
  std::vector<std::string> paths;
  for (std::size_t k = 0; k < 5; ++k) {
    paths.push_back(Write("img" + std::to_string(k) + ".bin", images[k]));
  }
  HeaderFields fields;
  fields.date = "2020/02/29";
  fields.versionLetter = 'L';
  const PackResult result = BuildBundleFile(fields, paths, Path("b"));
  ASSERT_TRUE(result.ok) << result.message;
  // Five images, six headers and the record. The images add up to 65535 + 1360 = 66895 bytes and
  // the headers to 204, so the bundle has 67099 bytes before its record.
  EXPECT_EQ(Read(Path("b")).size(), HeaderAt(images, 5) + kHeader + kIntegrityRecordSize);
}

// Image files the build cannot take, whatever their bytes would hold.
TEST_F(PackerTest, BuildRefusesAnImageFileItCannotTake) {
  struct Row {
    // Runs after the image files exist, so it can damage a file on disk or redirect a path, which
    // an edit of the image bytes could not do.
    const char* label;
    // Given the five paths, and a path in the folder where no file is.
    std::function<void(std::vector<std::string>&, const std::string&)> spoil;
    std::vector<std::string> expect;
  };
  const Row rows[] = {
      // Refused from its size alone: reading it first once cost 20 s and 3 GB.
      {"huge image measured before it is read",
       [](std::vector<std::string>& paths, const std::string&) {
         // The shift is made in a wide type because 3 << 30 is 3221225472, more than a 32-bit int
         // can hold.
         fs::resize_file(paths[2], std::uintmax_t{3} << 30);  // sparse: costs no disk
       },
       {"would be", "524288"}},
      {"unreadable image named",
       [](std::vector<std::string>& paths, const std::string& absent) { paths[3] = absent; },
       {"image 3", "missing.bin"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::array<Bytes, 5> images = TestImages();
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < 5; ++k) {
      // Opening the file for writing truncates it, so the row after the huge image starts again
      // with a small image 2.
      paths.push_back(Write("img" + std::to_string(k) + ".bin", images[k]));
    }
    row.spoil(paths, Path("missing.bin"));
    const PackResult result = BuildBundleFile({}, paths, Path("out.bundle"));
    EXPECT_FALSE(result.ok);
    ExpectContainsAll(result.message, row.expect);
    EXPECT_FALSE(fs::exists(Path("out.bundle")));
  }
}

// Follows one bundle through the whole normal path: image files, bundle file, append in place,
// then the loader. The fields the loader fills are compared with values worked out from the images
// and header fields.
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
  // The window begins at program size plus bundle size minus window size, and the bundle read from
  // disk already includes its record. One byte earlier, the pattern's first byte falls outside the
  // window while the rest lies inside, so the loader cannot match it and append must not refuse
  // it.
  PlantPattern(exe, kExeSize + bundle.size() - kWindow - 1);
  const std::string exePath = Write("app", exe);
  fs::permissions(exePath, fs::perms(0750), fs::perm_options::replace);

  const PackResult result = AppendBundle(exePath, bundlePath, "");
  ASSERT_TRUE(result.ok) << result.message;
  // The built file already ends with its record, so append must copy it as it is. A second record
  // would make the file longer than this.
  EXPECT_EQ(Read(exePath), Concat(exe, bundle));
  EXPECT_EQ(fs::status(exePath).permissions(), fs::perms(0750));

  const Loaded loaded = Load(exePath);
  ASSERT_EQ(loaded.result, 0) << loaded.log;
  // Image offsets count from the start of the whole file and point at image bytes, not at headers.
  // Image 0 is expected at 614400 + 34 = 614434, and image 1 at 614434 + 300 + 34 = 614768.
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
  // The version letter is kept as a character but the three digits as numbers: "310" becomes 3, 1,
  // 0. The plan code below stays the character '2'.
  EXPECT_EQ(loaded.info.fileVersion, (std::array<std::uint8_t, 4>{'E', 3, 1, 0}));
  EXPECT_EQ(loaded.info.planCode, '2');
  EXPECT_EQ(loaded.label, "Code Ver:E310  2019/01/02");
  // Five images, the bundle and the program make seven names.
  EXPECT_EQ(Listing().size(), 7U) << "a temporary file was left behind";
}

// With a separate output the program is just an input: its bytes stay as they were, while the new
// file gets the program's permission bits as well as the bundle and its record.
TEST_F(PackerTest, AppendToAnotherOutputLeavesTheExecutable) {
  const Bytes exe = Filler(kExeSize, 1);
  const Bytes bundle = MakeBundle({}, TestImages());
  const std::string exePath = Write("app", exe);
  fs::permissions(exePath, fs::perms(0755), fs::perm_options::replace);
  const PackResult result = AppendBundle(exePath, Write("b", bundle), Path("out"));
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(Read(exePath), exe);
  EXPECT_EQ(Read(Path("out")), Concat(exe, Carried(bundle)));
  EXPECT_EQ(fs::status(Path("out")).permissions(), fs::perms(0755));
}

// In-place work has to resolve the link first. Putting a finished file at the link's own name
// would turn the link into a regular file and leave the program it named without a bundle.
TEST_F(PackerTest, AppendThroughASymlinkChangesTheFileItNames) {
  const Bytes exe = Filler(kExeSize, 1);
  const Bytes bundle = MakeBundle({}, TestImages());
  const std::string exePath = Write("app", exe);
  fs::create_symlink(exePath, Path("link"));
  ASSERT_TRUE(AppendBundle(Path("link"), Write("b", bundle), "").ok);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Path("link"))));
  EXPECT_EQ(Read(exePath), Concat(exe, Carried(bundle)));
}

// Damages either the program or the bundle file and appends in place. The program must keep its
// bytes and the folder its names, whichever check refuses.
TEST_F(PackerTest, AppendRefusesAndLeavesTheExecutableByteIdentical) {
  const std::array<Bytes, 5> images = TestImages();
  const Bytes bundle = MakeBundle({}, images);
  const Bytes plain = Filler(kExeSize, 1);
  const std::size_t carriedSize = bundle.size() + kIntegrityRecordSize;
  // Where the search window will begin once bundle and record are attached. A program pattern at
  // or after this offset would be taken for a bundle header, so this is the first position that
  // must be refused; the test above plants one a byte earlier and is accepted.
  const std::size_t windowStart = kExeSize + carriedSize - kWindow;
  const auto exeWithPatternAt = [&](std::size_t at) {
    Bytes exe = plain;
    PlantPattern(exe, at);
    return exe;
  };
  // Edits a copy, so that rows built from the same bundle do not see each other's damage.
  const auto bundleEdited = [&](const std::function<void(Bytes&)>& edit) {
    Bytes b = bundle;
    edit(b);
    return b;
  };
  // Bytes 10 to 30 of image 4 take the pattern, well inside its 500 bytes. With the six real
  // headers the search then finds seven, the count the row expects.
  const Bytes bundleWithPatternImage =
      bundleEdited([&](Bytes& b) { PlantPattern(b, HeaderAt(images, 4) + kHeader + 10); });

  struct Row {
    const char* label;
    Bytes exe;
    Bytes bundle;
    std::vector<std::string> expect;
  };
  // A pattern 21 bytes before the program's end is the last one that fits wholly in it, which
  // pairs with the window's first byte as the other extreme. The short program misses the required
  // size by one byte, so the message must name the exact minimum. The malformed bundles break one
  // layout rule apiece: header count, first byte, last byte, separator or hex digit.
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
      {"executable carrying a bundle and its record",
       Concat(plain, Carried(bundle)),
       bundle,
       {"already carries", "replace"}},
      {"executable and bundle shorter than the window",
       Filler(kWindow - carriedSize - 1, 1),
       bundle,
       {"at least " + std::to_string(kWindow - carriedSize) + " bytes"}},
      {"bundle file whose record does not match",
       plain,
       bundleEdited([&](Bytes& b) {
         // The record is composed before the byte is flipped and attached after. Composed later,
         // it would match the damaged image and the row would no longer test the record.
         const Bytes record = ComposeIntegrityRecord(b);
         b[HeaderAt(images, 2) + kHeader + 5] ^= 1;
         b.insert(b.end(), record.begin(), record.end());
       }),
       {"integrity record does not match"}},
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
    // The names are compared with a snapshot taken after the inputs were written, so a temporary
    // file of a refused append would show.
    EXPECT_EQ(Listing(), before);
  }
}

// The bytes written are good here; the seam changes what the check after writing gets to read.
// Whichever way that check fails, the original program must remain and neither a new output nor a
// temporary file may be left.
TEST_F(PackerTest, FailedLoaderCheckLeavesTheTargetUntouched) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::array<Bytes, 5> images = TestImages();
  const Bytes bundle = MakeBundle({}, images);
  // A different image 0 under a record that matches it: only the loader's sums tell.
  Bytes otherBundle = bundle;
  // Header 0 starts at 0, so this index is image 0's first byte. The record is composed afterwards
  // from the changed bundle and therefore holds.
  otherBundle[kHeader] ^= 1;
  const Bytes otherImage0 = Concat(exe, Carried(otherBundle));
  Bytes corrupted = Concat(exe, Carried(bundle));
  // Flips image 1's first byte, at 614400 + 334 + 34 = 614768, after the record was composed. Here
  // it is the record that no longer matches.
  corrupted[kExeSize + HeaderAt(images, 1) + kHeader] ^= 1;

  struct Row {
    const char* label;
    // A factory instead of a ready file: the caller takes ownership of what it opens, and each row
    // is run twice, in place and to an output.
    std::function<std::unique_ptr<ExeFile>()> open;
    std::vector<std::string> expect;
  };
  const std::vector<Row> rows = {
      {"written file cannot be opened", [] { return nullptr; }, {"ISP error 59!"}},
      {"reading the window fails",
       [&] {
         return std::make_unique<test::MemoryExeFile>(Concat(exe, Carried(bundle)),
                                                      test::MemoryExeFile::Faults{1, 0, false});
       },
       {"ISP error 62!"}},
      {"image 0 reads back different",
       [&] { return std::make_unique<test::MemoryExeFile>(otherImage0); },
       {"image 0's checksum"}},
      {"image 1 reads back different",
       [&] { return std::make_unique<test::MemoryExeFile>(corrupted); },
       {"ISP error 63!", "integrity record does not match"}},
      {"record missing from what reads back",
       [&] {
         // Filler of the record's own length keeps the file size right, so the row tests the
         // missing record and not a wrong size.
         return std::make_unique<test::MemoryExeFile>(
             Concat(Concat(exe, bundle), Bytes(kIntegrityRecordSize, 'x')));
       },
       {"no integrity record"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string exePath = Write("app", exe);
    const std::string bundlePath = Write("b", bundle);
    PackerSeams seams;
    seams.openForCheck = [&](const std::string&) { return row.open(); };
    // Both ways of writing are run against the same failure. In place, the program itself is at
    // stake; with an output, the name "out" must not appear.
    for (const std::string output : {"", "out"}) {
      SCOPED_TRACE(output.empty() ? "in place" : "to --output");
      const PackResult result =
          AppendBundle(exePath, bundlePath, output.empty() ? "" : Path(output), seams);
      EXPECT_FALSE(result.ok);
      ExpectContainsAll(result.message, row.expect);
      EXPECT_EQ(Read(exePath), exe);
      EXPECT_EQ(Listing(), (std::set<std::string>{"app", "b"}));
    }
  }
}

// Each step once wrote over a file the user keeps: its own input, or any file named as its output.
// An input is refused under any name and even when told to overwrite; another file only when not.
TEST_F(PackerTest, OutputsNeverReplaceAnInputAndKeepExistingFilesUnlessTold) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::array<Bytes, 5> images = TestImages();
  const Bytes bundle = MakeBundle({}, images);
  const std::string exePath = Write("app", exe);
  const std::string carryingPath = Write("carrying", Concat(exe, Carried(bundle)));
  const std::string bundlePath = Write("b", bundle);
  std::vector<std::string> imagePaths;
  for (std::size_t k = 0; k < 5; ++k) {
    imagePaths.push_back(Write("img" + std::to_string(k) + ".bin", images[k]));
  }
  // A hard link has another name and is not a link that a path can be resolved through.
  // Recognising it takes a comparison of the files themselves, not of their path strings.
  fs::create_hard_link(carryingPath, Path("carrying-link"));
  fs::create_symlink(bundlePath, Path("b-link"));
  const auto build = [&](const std::string& out, ExistingOutput existing) {
    return BuildBundleFile({}, imagePaths, out, existing);
  };
  const auto append = [&](const std::string& out, ExistingOutput existing) {
    return AppendBundle(exePath, bundlePath, out, {}, SignatureRule::kRefuse, existing);
  };
  const auto replace = [&](const std::string& out, ExistingOutput existing) {
    return ReplaceBundle(carryingPath, bundlePath, out, {}, SignatureRule::kRefuse, existing);
  };
  const auto strip = [&](const std::string& out, ExistingOutput existing) {
    return StripBundle(carryingPath, out, SignatureRule::kRefuse, existing);
  };
  using Step = std::function<PackResult(const std::string&, ExistingOutput)>;
  // Every name under the folder: a refused step adds none, not even a temporary file.
  const auto names = [&] {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      found.insert(entry.path().string());
    }
    return found;
  };

  // Here output and input are one file under different names: a path through "./", the same path,
  // a symbolic link and a hard link. The step writes to the first, and the second is read back to
  // show that it kept its bytes.
  const struct {
    const char* label;
    Step step;
    std::string output;
    std::string input;
    std::vector<std::string> expect;
  } inputs[] = {
      {"build over image 2, named through ./",
       build,
       dir_.string() + "/./img2.bin",
       imagePaths[2],
       {"same file as", "img2.bin (image 2)"}},
      {"append over its bundle", append, bundlePath, bundlePath, {"same file as", "(the bundle)"}},
      {"replace over a symbolic link to its bundle",
       replace,
       Path("b-link"),
       bundlePath,
       {"(the bundle)"}},
      {"strip over a hard link to its program",
       strip,
       Path("carrying-link"),
       carryingPath,
       {"(the program; to change it in place, leave --output out)"}},
  };
  for (const auto& row : inputs) {
    SCOPED_TRACE(row.label);
    const std::set<std::string> before = names();
    const Bytes input = Read(row.input);
    // Permission to overwrite is given on purpose: it covers other files, and must not lift the
    // protection of an input.
    const PackResult result = row.step(row.output, ExistingOutput::kOverwrite);
    EXPECT_FALSE(result.ok);
    ExpectContainsAll(result.message, row.expect);
    EXPECT_EQ(Read(row.input), input);
    EXPECT_EQ(names(), before);
  }

  // The stand-in images are five outputs: one the user keeps stops all five.
  const auto standin = [&](const std::string& out, ExistingOutput existing) {
    return WriteStandInImages(fs::path(out).parent_path().string(), existing);
  };
  fs::create_directory(Path("images"));
  const struct {
    const char* label;
    Step step;
    std::string output;
  } existing[] = {
      {"build", build, Path("out")},
      {"append", append, Path("out")},
      {"replace", replace, Path("out")},
      {"strip", strip, Path("out")},
      {"standin", standin, Path("images/image3.bin")},
  };
  const Bytes kept = {'k', 'e', 'p', 't'};
  for (const auto& row : existing) {
    SCOPED_TRACE(row.label);
    // Write expects a name inside the test folder, while the row holds a full path.
    Write(fs::relative(row.output, dir_).string(), kept);
    const std::set<std::string> before = names();
    const PackResult refused = row.step(row.output, ExistingOutput::kKeep);
    EXPECT_FALSE(refused.ok);
    ExpectContainsAll(refused.message, {"exists; add --overwrite to replace it"});
    EXPECT_EQ(Read(row.output), kept);
    EXPECT_EQ(names(), before);

    const PackResult overwritten = row.step(row.output, ExistingOutput::kOverwrite);
    ASSERT_TRUE(overwritten.ok) << overwritten.message;
    const Bytes written = Read(row.output);
    EXPECT_NE(written, kept);
    // Run again, the step writes what is there already: a build step may run twice.
    const PackResult again = row.step(row.output, ExistingOutput::kKeep);
    // Succeeds under kKeep although the output exists, because the bytes to write equal those on
    // disk. That rule refuses a file whose contents would change, not the mere presence of one.
    EXPECT_TRUE(again.ok) << again.message;
    EXPECT_EQ(Read(row.output), written);
    fs::remove(row.output);
  }
}

// Strips the same program twice: to a copy, which must leave the packed file as it is, and then in
// place, which must bring back the bytes and mode from before the append, with the record gone
// too.
TEST_F(PackerTest, StripRestoresTheOriginalBytesAndMode) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::string exePath = Write("app", exe);
  fs::permissions(exePath, fs::perms(0711), fs::perm_options::replace);
  ASSERT_TRUE(AppendBundle(exePath, Write("b", MakeBundle({}, TestImages())), "").ok);
  const Bytes carrying = Read(exePath);

  ASSERT_TRUE(StripBundle(exePath, Path("copy")).ok);
  EXPECT_EQ(Read(Path("copy")), exe);
  EXPECT_EQ(Read(exePath), carrying);

  const PackResult result = StripBundle(exePath, "");
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(Read(exePath), exe);
  EXPECT_EQ(fs::status(exePath).permissions(), fs::perms(0711));
}

// The new bundle has a longer image 2 and other header fields, so bytes left over from the old one
// would show in the size, the label or the lengths.
TEST_F(PackerTest, ReplaceSwapsTheBundleAndTheLoaderReportsTheNewOne) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::string exePath = Write("app", exe);
  ASSERT_TRUE(AppendBundle(exePath, Write("old", MakeBundle({}, TestImages())), "").ok);

  std::array<Bytes, 5> images = TestImages();
  images[2] = Filler(2000, 9);
  const Bytes newBundle = MakeBundle(NextRelease(), images);
  const PackResult result = ReplaceBundle(exePath, Write("new", newBundle), "");
  ASSERT_TRUE(result.ok) << result.message;

  EXPECT_EQ(Read(exePath), Concat(exe, Carried(newBundle)));
  const Loaded loaded = Load(exePath);
  ASSERT_EQ(loaded.result, 0) << loaded.log;
  EXPECT_EQ(loaded.label, "Code Ver:E310  2019/01/02");
  EXPECT_EQ(loaded.info.imageLength[2], 2000U);
  // The new bundle starts where the old one did, right after the program; had it been appended
  // behind the old one, image 0 would lie further on.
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
  // With the 1864-byte bundle the window starts 91976 bytes into the file plus the record's size.
  // With the large bundle of 201164 bytes it starts at 614400 + 201164 - 524288 = 291276. A
  // pattern at the first position is hidden from the loader now but would be inside the window
  // after the replace.
  const std::size_t newWindowStart = kExeSize + bundle.size() + kIntegrityRecordSize - kWindow;
  Bytes hiddenPattern = plain;
  PlantPattern(hiddenPattern, newWindowStart);
  struct Row {
    const char* label;
    Bytes exe;
    bool replace;
    // The loader's own verdict on the file as it stands. It is kNone where the loader accepts the
    // program and the refusal comes from the packer's stricter rules, such as bytes after the
    // bundle.
    BundleLoadError loaderError;
    std::vector<std::string> expect;
  };
  const std::vector<Row> rows = {
      {"strip: no bundle", plain, false, BundleLoadError::kNoHeader, {"app", "no firmware bundle"}},
      {"strip: shorter than the window",
       Filler(1000, 1),
       false,
       BundleLoadError::kWindowRead,
       {"shorter"}},
      {"strip: bytes after the closing header",
       Concat(Concat(plain, bundle), {1, 2, 3}),
       false,
       BundleLoadError::kNone,
       {"3 bytes follow"}},
      {"strip: bytes after the record",
       Concat(Concat(plain, Carried(bundle)), {1, 2, 3}),
       false,
       BundleLoadError::kNone,
       {"3 bytes follow"}},
      {"strip: record that does not hold",
       Concat(plain, Concat(bundle, ComposeIntegrityRecord(largeBundle))),
       false,
       BundleLoadError::kBadLayout,
       {"integrity record does not match"}},
      {"replace: no bundle", plain, true, BundleLoadError::kNoHeader, {"use 'append'"}},
      {"replace: program pattern inside the new window",
       Concat(hiddenPattern, largeBundle),
       true,
       BundleLoadError::kNone,
       {"own bytes", "file offset " + std::to_string(newWindowStart) + ","}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string exePath = Write("app", row.exe);
    const std::string bundlePath = Write("b", bundle);
    const PackResult result =
        row.replace ? ReplaceBundle(exePath, bundlePath, "") : StripBundle(exePath, "");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.loaderError, row.loaderError);
    ExpectContainsAll(result.message, row.expect);
    EXPECT_EQ(Read(exePath), row.exe);
    EXPECT_EQ(Listing(), (std::set<std::string>{"app", "b"}));
  }
}

TEST_F(PackerTest, ReplaceWithAMalformedBundleKeepsTheOldOne) {
  const Bytes exe = Filler(kExeSize, 1);
  const std::string exePath = Write("app", exe);
  ASSERT_TRUE(AppendBundle(exePath, Write("old", MakeBundle({}, TestImages())), "").ok);
  const Bytes carrying = Read(exePath);
  Bytes broken = MakeBundle(NextRelease(), TestImages());
  // Cuts the last byte of the closing header, so the bundle is no longer complete.
  broken.pop_back();
  const PackResult result = ReplaceBundle(exePath, Write("new", broken), "");
  EXPECT_FALSE(result.ok);
  ExpectContainsAll(result.message, {"new", "not a firmware bundle"});
  // The comparison is with the packed program, not the bare one: a replace that had dropped the
  // old bundle before checking the new one would fail here.
  EXPECT_EQ(Read(exePath), carrying);
}

TEST_F(PackerTest, InfoReportsWhatTheLoaderFinds) {
  const std::array<Bytes, 5> images = TestImages();
  const std::string exePath = Write("app", Filler(kExeSize, 1));
  ASSERT_TRUE(AppendBundle(exePath, Write("b", MakeBundle(NextRelease(), images)), "").ok);

  std::string report;
  const PackResult result = InspectBundle(exePath, report);
  ASSERT_TRUE(result.ok) << result.message;
  // Eight characters are enough: "0x", four hex digits and the terminating zero take seven, and a
  // 16-bit sum needs no more than four digits.
  char sum0[8];
  char sum4[8];
  std::snprintf(sum0, sizeof sum0, "0x%04X", Sum16(images[0]));
  std::snprintf(sum4, sizeof sum4, "0x%04X", Sum16(images[4]));
  // Several numbers are followed by a space in the expected text, so that a longer number with the
  // same first digits does not pass. The line for image 2 gives its offset in the file: 614400 +
  // 488 + 34 = 614922.
  ExpectContainsAll(
      report, {"bundle start:  " + std::to_string(kExeSize) + " ",
               "integrity:     SHA-256 record present, holds", "version:       E310",
               "date:          2019/01/02", "maker tag:     QZ", "vendor id:     10C4 (0x10C4)",
               "product id:    f402 (0xF402)", "plan:          2",
               "label:         Code Ver:E310  2019/01/02",
               "2       " + std::to_string(HeaderAt(images, 2) + kExeSize + kHeader) + " ",
               std::string("image0Sum:     ") + sum0, std::string("image4Sum:     ") + sum4});

  const PackResult plain = InspectBundle(Write("plain", Filler(kExeSize, 1)), report);
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.loaderError, BundleLoadError::kNoHeader);
}

// A Windows program as the linker leaves it, and what signing makes of it packed or not.
struct SignedPrograms {
  SignedPrograms() : bare(Filler(kExeSize, 1)), bundle(MakeBundle({}, TestImages())) {
    // The headers must be written before the copies are made, since the packed and signed variants
    // inherit them from here. The two zeros stand for an empty certificate entry.
    test::WritePeHeaders(bare, 0, 0);
    packed = Concat(bare, Carried(bundle));
    signedBare = bare;
    test::AppendSignature(signedBare, 4096);
    signedPacked = packed;
    test::AppendSignature(signedPacked,
                          std::size_t{40} * 1024);  // more than the 25,730 bytes once left
  }
  Bytes bare;
  Bytes bundle;
  Bytes packed;
  Bytes signedBare;
  Bytes signedPacked;
};

// What every step must leave after dropping a signature: no certificate entry, no table, and a
// header checksum that matches the file.
void ExpectUnsigned(const Bytes& file) {
  const std::optional<PeHeaders> pe = ParsePeHeaders(file);
  ASSERT_TRUE(pe.has_value());
  EXPECT_FALSE(pe->HasCertificateEntry());
  std::uint32_t stored = 0;
  // The checksum field is little-endian, so byte i supplies bits 8i and up: 34 12 00 00 in hex
  // reads as 0x1234. Widening the byte before the shift keeps a high fourth byte from being
  // shifted into an int's sign bit.
  for (std::size_t i = 0; i < 4; ++i) {
    stored |= std::uint32_t{file[test::kPeChecksumOffset + i]} << (8 * i);
  }
  EXPECT_EQ(stored, PeChecksum(file, test::kPeChecksumOffset));
  // Zero in this PE field means that no checksum was set, so a step that merely cleared it must
  // not pass.
  EXPECT_NE(stored, 0U);
}

// Every byte a step changes is covered by the signature, so each refuses a signed program and
// changes nothing; with the signature dropped each does its work and says to sign again.
TEST_F(PackerTest, SignedProgramsRefusedUnlessTheSignatureIsDropped) {
  const SignedPrograms programs;
  std::array<Bytes, 5> images = TestImages();
  images[2] = Filler(2000, 9);
  const Bytes newBundle = MakeBundle(NextRelease(), images);
  const std::string newPath = Write("new", newBundle);
  const struct Row {
    const char* name;
    // Refers to a member of the programs object, which therefore has to outlive the rows.
    const Bytes& input;
    std::function<PackResult(const std::string&, const std::string&, SignatureRule)> step;
    Bytes dropped;  // the result with the signature dropped, checksum aside
  } rows[] = {
      {"append", programs.signedBare,
       [&](const std::string& in, const std::string& out, SignatureRule rule) {
         return AppendBundle(in, newPath, out, {}, rule);
       },
       Concat(programs.bare, Carried(newBundle))},
      {"replace", programs.signedPacked,
       [&](const std::string& in, const std::string& out, SignatureRule rule) {
         return ReplaceBundle(in, newPath, out, {}, rule);
       },
       Concat(programs.bare, Carried(newBundle))},
      {"strip", programs.signedPacked,
       [&](const std::string& in, const std::string& out, SignatureRule rule) {
         return StripBundle(in, out, rule);
       },
       programs.bare},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string in = Write(std::string(row.name) + ".exe", row.input);
    const std::string out = Path(std::string(row.name) + ".out");
    const PackResult refused = row.step(in, out, SignatureRule::kRefuse);
    EXPECT_FALSE(refused.ok);
    ExpectContainsAll(refused.message, {"signed: pack first, then sign", "--drop-signature"});
    EXPECT_EQ(Read(in), row.input);
    EXPECT_FALSE(fs::exists(out));

    const PackResult dropped = row.step(in, out, SignatureRule::kDrop);
    ASSERT_TRUE(dropped.ok) << dropped.message;
    ExpectContainsAll(dropped.message, {"signature was removed", "must be signed again"});
    const Bytes written = Read(out);
    ExpectUnsigned(written);
    // ExpectUnsigned has already verified the checksum, so its four bytes are copied into the
    // expected file. The comparison then covers the rest, including that the signature's table and
    // any padding before it are gone.
    Bytes expected = row.dropped;
    std::copy_n(written.begin() + test::kPeChecksumOffset, 4,
                expected.begin() + test::kPeChecksumOffset);
    EXPECT_EQ(written, expected);
    EXPECT_EQ(Read(in), row.input);

    // An entry whose table runs past the file's end, or starts past it: there is nothing whole
    // to remove, and removing what is there would cut into the file's other bytes.
    const PeHeaders pe = *ParsePeHeaders(row.input);
    const auto end = static_cast<std::uint32_t>(row.input.size());
    // The signature's table ends the file, so one more byte of size makes it run past the end by
    // one. The second entry starts 8 bytes beyond the end.
    const std::pair<std::uint32_t, std::uint32_t> entries[] = {
        {pe.certificateOffset, pe.certificateSize + 1},
        {end + 8, pe.certificateSize},
    };
    for (const auto& [offset, size] : entries) {
      SCOPED_TRACE("a table of " + std::to_string(size) + " bytes at " + std::to_string(offset));
      Bytes damaged = row.input;
      // Rewrites the headers alone; the old table's bytes stay at the end, so the entry is the one
      // thing wrong with the file.
      test::WritePeHeaders(damaged, offset, size);
      const std::string damagedPath = Write("damaged", damaged);
      const PackResult cut = row.step(damagedPath, Path("damaged.out"), SignatureRule::kDrop);
      EXPECT_FALSE(cut.ok);
      ExpectContainsAll(cut.message, {"does not point into the file"});
      EXPECT_EQ(Read(damagedPath), damaged);
      EXPECT_FALSE(fs::exists(Path("damaged.out")));
    }
  }
}

TEST_F(PackerTest, InfoNamesTheSignatureAndTheRoomLeftForOne) {
  const SignedPrograms programs;
  std::string report;
  ASSERT_TRUE(InspectBundle(Write("signed", programs.signedPacked), report).ok) << report;
  // The table is the last 40 KiB of the signed file. Bytes between the packed program's end and
  // this offset are padding, which the report counts as trailing.
  const std::size_t tableAt = programs.signedPacked.size() - std::size_t{40} * 1024;
  ExpectContainsAll(
      report, {"signature:     Authenticode, a certificate table of 40960 bytes at offset " +
                   std::to_string(tableAt),
               "room left:     " + std::to_string(0xFFFFFFFFU - tableAt) + " bytes",
               "trailing:      " + std::to_string(tableAt - programs.packed.size()) + " bytes",
               "integrity:     SHA-256 record present, holds"});

  ASSERT_TRUE(InspectBundle(Write("unsigned", programs.packed), report).ok) << report;
  ExpectContainsAll(report,
                    {"signature:     none",
                     "room left:     " + std::to_string(0xFFFFFFFFU - programs.packed.size())});
  EXPECT_EQ(report.find("trailing"), std::string::npos);

  // A bundle appended after signing: the signature no longer holds, and info says so.
  Bytes signedFirst = programs.bare;
  const std::size_t tableAt2 = signedFirst.size();
  // The table is made room for first and entered in the headers next. Appending the packed data
  // afterwards leaves the entry pointing into the middle of the file.
  signedFirst.resize(tableAt2 + 1024, 0);
  test::WritePeHeaders(signedFirst, static_cast<std::uint32_t>(tableAt2), 1024);
  ASSERT_TRUE(
      InspectBundle(Write("broken", Concat(signedFirst, Carried(programs.bundle))), report).ok)
      << report;
  ExpectContainsAll(report, {"does NOT end the file"});
}

// What a signing tool makes of `file`, with a table of zeros: it holds no header pattern, so a
// loader that searches it (a table that no longer ends the file) still finds the bundle.
Bytes SignedWithZeros(Bytes file, std::size_t tableSize) {
  // Rounds the size up to a multiple of 8, where a certificate table has to start: 13 becomes 16,
  // and 614400 stays. The table's offset is taken after this padding, and the headers come last
  // because they need that offset.
  file.resize((file.size() + 7) / 8 * 8, 0);
  const std::size_t at = file.size();
  file.resize(at + tableSize, 0);
  test::WritePeHeaders(file, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(tableSize));
  return file;
}

// A signature that no longer holds: info once advised strip or replace --drop-signature where
// both refuse, and counted the table among the bytes after the bundle where strip did not.
// Each row does what info advises and shows that it works.
TEST_F(PackerTest, InfoOnASignatureThatNoLongerHoldsAdvisesWhatWorks) {
  // Builds three files whose certificate entry points at a whole table that does not end the file,
  // then carries out the advice printed for each.
  const SignedPrograms programs;
  const Bytes junk = {1, 2, 3};
  const Bytes signedBare = SignedWithZeros(programs.bare, 1024);
  const Bytes signedPacked = SignedWithZeros(programs.packed, 1024);
  // What the rounding in SignedWithZeros added between bundle and table, 0 to 7 bytes. It counts
  // as trailing once the table no longer ends the file.
  const std::size_t packedPadding = signedPacked.size() - 1024 - programs.packed.size();
  const std::string bundlePath = Write("b", programs.bundle);
  const std::string out = Path("out");
  // The advice to cut the file back, followed: its signature ends it again.
  const auto cutBackTo = [](std::size_t size) {
    // The size is captured by value because the returned function runs long after this call has
    // ended.
    return [size](const std::string& path) {
      fs::resize_file(path, size);
      const Bytes cut = Read(path);
      const std::optional<PeHeaders> pe = ParsePeHeaders(cut);
      ASSERT_TRUE(pe.has_value());
      EXPECT_TRUE(SignatureStartAtEnd(*pe, cut.size()).has_value());
    };
  };
  const struct Row {
    const char* label;
    Bytes file;
    std::vector<std::string> advice;
    std::size_t trailing;  // bytes after the bundle, its signature's table aside
    std::function<void(const std::string& path)> follow;
  } rows[] = {
      {"the bundle appended after signing",
       Concat(signedBare, Carried(programs.bundle)),
       {"strip or replace the bundle with --drop-signature"},
       0,
       [&](const std::string& path) {
         const PackResult stripped = StripBundle(path, out, SignatureRule::kDrop);
         EXPECT_TRUE(stripped.ok) << stripped.message;
         // The strip just above has already written to the same output, so the replace needs leave
         // to overwrite it.
         const PackResult replaced = ReplaceBundle(path, bundlePath, out, {}, SignatureRule::kDrop,
                                                   ExistingOutput::kOverwrite);
         EXPECT_TRUE(replaced.ok) << replaced.message;
       }},
      {"bytes appended to a signed packed program",
       Concat(signedPacked, junk),
       {"3 bytes were added after signing", "truncate -s " + std::to_string(signedPacked.size())},
       packedPadding + 3,
       cutBackTo(signedPacked.size())},
      {"the bundle and more bytes appended after signing",
       Concat(Concat(signedBare, Carried(programs.bundle)), junk),
       {"truncate -s " + std::to_string(signedBare.size())},
       3,
       cutBackTo(signedBare.size())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string path = Write("signed", row.file);
    std::string report;
    const PackResult inspected = InspectBundle(path, report);
    ASSERT_TRUE(inspected.ok) << inspected.message;
    ExpectContainsAll(report, row.advice);
    if (row.trailing == 0) {
      EXPECT_EQ(report.find("trailing:"), std::string::npos) << report;
    } else {
      // The same count is looked for in the report and in strip's refusal, so the two must measure
      // the trailing bytes alike. In the second row that is the padding plus the 3 added bytes,
      // without the 1024-byte table.
      const std::string count = std::to_string(row.trailing);
      ExpectContainsAll(report, {"trailing:      " + count + " bytes after the bundle"});
      const PackResult stripped = StripBundle(path, out, SignatureRule::kDrop);
      EXPECT_FALSE(stripped.ok);
      ExpectContainsAll(stripped.message, {": " + count + " bytes follow the bundle"});
    }
    // Comes after the report and the refused strip, because following the advice may truncate the
    // file they work on.
    row.follow(path);
    fs::remove(out);
  }
}

TEST_F(PackerTest, StandInImagesMakeTheReleaseBundle) {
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
  // These lengths add up to 498354 bytes; with 204 bytes of headers the bundle has 498558 and fits
  // in the 524288-byte window.
  EXPECT_EQ(loaded.info.imageLength,
            (std::array<std::uint32_t, 5>{34006, 8192, 262144, 512, 193500}));
  EXPECT_EQ(loaded.info.image0Sum, Sum16(Read(paths[0])));
  EXPECT_EQ(loaded.label, "Code Ver:V309  2018/09/28");
  EXPECT_EQ(loaded.info.bundleVendorId, 0x10C4);
  EXPECT_EQ(loaded.info.bundleProductId, 0xF402);
}

}  // namespace
}  // namespace quellmark
