// The loader against executables laid out case by case, read through an in-memory file (with
// injected read faults) and through the platform's real file seam on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <string>

#include "bundle/bundle_loader.h"
#include "engine/update_engine.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/pe_fixture.h"
#include "tests/support/recording_log.h"

namespace quellmark {
namespace {

using test::ExecutableFixture;
using test::MemoryExeFile;

// Each table case runs through both backends. Injected faults reach only the memory one.
enum class Backend { kMemory, kDisk };

// What one load leaves behind. `result` becomes 0 or 1 once the load returns, so -1 cannot be
// taken for either outcome.
struct Loaded {
  int result = -1;
  BundleInfo info;
  std::string log;
  std::string label;
};

Loaded Load(const std::vector<std::uint8_t>& bytes, Backend backend,
            MemoryExeFile::Faults faults = {}) {
  Loaded out;
  test::RecordingLog log;
  BundleLoaderSeams seams;
  seams.setVersionLabel = [&](const std::string& text) { out.label = text; };
  // Declared outside the branch because the disk seam reads its path later, during the load, when
  // the file must still exist.
  std::unique_ptr<test::TempFile> file;
  if (backend == Backend::kMemory) {
    // The seams capture locals by reference, which holds because the load finishes before this
    // function returns.
    seams.openExecutable = [&] { return std::make_unique<MemoryExeFile>(bytes, faults); };
  } else {
    file = std::make_unique<test::TempFile>(bytes);
    seams.openExecutable = [&] { return OpenExeFile(file->path()); };
  }
  out.result = LoadBundleIntoLog(out.info, seams, log) ? 0 : 1;
  out.log = log.Joined();
  // Checked here so that every load made through this helper, refused or not, has its log colour
  // verified.
  for (const auto& entry : log.entries) {
    EXPECT_EQ(entry.colour, kLogBlack);
  }
  return out;
}

// `arrange` alters a fresh fixture before its bytes are laid out. `check` runs after the common
// checks, for refusals too, and sees the fixture as arranged.
struct LoaderCase {
  const char* name;
  std::function<void(ExecutableFixture&)> arrange;
  int error;  // 0: loads
  std::function<void(const Loaded&, const ExecutableFixture&)> check;
};

// Useful after a refusal as well, since the IDs show how far the load got: 64 leaves both at 0, 65
// keeps the vendor ID, and 63 keeps both when header 0 could be read.
void ExpectIds(const Loaded& l, std::uint16_t vendor, std::uint16_t product) {
  EXPECT_EQ(l.info.bundleVendorId, vendor);
  EXPECT_EQ(l.info.bundleProductId, product);
}

// Lengths are compared with the release's constants but offsets with the fixture's own layout, so
// the check still holds when bytes are added before or after the bundle.
void ExpectReleaseLayout(const Loaded& l, const ExecutableFixture& fx) {
  for (std::size_t k = 0; k < kImageCount; ++k) {
    EXPECT_EQ(l.info.imageLength[k], kReleaseImageLengths[k]) << "image " << k;
    EXPECT_EQ(l.info.imageOffset[k], fx.ImageOffset(k)) << "image " << k;
  }
}

// The fixture as a Windows program signed after packing: the signature follows whatever the
// trailer held, and its table holds header patterns.
void Sign(ExecutableFixture& fx, std::size_t tableSize) {
  // The headers must be in place before the file is laid out, because AppendSignature works on
  // those bytes.
  test::WritePeHeaders(fx.program, 0, 0);
  std::vector<std::uint8_t> file = fx.Bytes();
  const std::size_t unsignedSize = file.size();
  test::AppendSignature(file, tableSize);
  // Everything added past the unsigned size moves into the trailer, so a later fx.Bytes() yields
  // the signed file. Bytes a case adds to the trailer afterwards therefore follow the signature.
  fx.trailer.insert(fx.trailer.end(), file.begin() + static_cast<std::ptrdiff_t>(unsignedSize),
                    file.end());
  // Brings back what signing wrote into the headers. The program must be at least 0x200 bytes
  // long.
  std::copy_n(file.begin(), 0x200, fx.program.begin());
}

// A signed program whose headers `spoil` damages: read as an unsigned file, its signature's
// patterns lie in the window and the load fails with 63 instead of crashing or reading astray.
LoaderCase SpoiledHeaders(const char* name,
                          const std::function<void(std::vector<std::uint8_t>&)>& spoil) {
  // `spoil` is captured by value because the case outlives the argument it was made from. `name`
  // is kept as a bare pointer, so it must be a literal or live as long.
  return {name,
          [spoil](ExecutableFixture& fx) {
            // Signing comes first, since it copies the header bytes back into the program and
            // would undo the damage.
            Sign(fx, 4096);
            spoil(fx.program);
          },
          63, [](const Loaded&, const ExecutableFixture&) {}};
}

// Writes the value lowest byte first, as PE fields are stored: 0xFFFFFFF0 becomes F0 FF FF FF.
// `at` throws if a case aims outside the program.
void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) {
    bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// The optional header follows the 4-byte PE signature and the 20-byte file header, hence 24.
constexpr std::size_t kOptionalHeader = test::kPeOffset + 24;

// The error codes tell the stages apart: 61 for no match at all, 62 for a file too short or not
// readable, 63 for a wrong count or layout of headers, 64 and 65 for a bad vendor or product ID.
const LoaderCase kCases[] = {
    {"ThisRelease", [](ExecutableFixture&) {}, 0,
     [](const Loaded& l, const ExecutableFixture& fx) {
       ExpectReleaseLayout(l, fx);
       EXPECT_EQ(l.info.exeSize, fx.ExeSize());
       // Image 0 begins right behind header 0, which opens the bundle. The literal 34 pins the
       // header's length without relying on kHeaderSize.
       EXPECT_EQ(l.info.imageOffset[0], fx.BundleStart() + 34);
       // The letter is kept as a character and the digits as numbers, whereas the label below
       // shows the text "V309".
       EXPECT_EQ(l.info.fileVersion, (std::array<std::uint8_t, 4>{'V', 3, 0, 9}));
       ExpectIds(l, 0x10C4, 0xF402);
       EXPECT_EQ(l.info.planCode, '1');
       EXPECT_EQ(l.info.image0Sum, AdditiveChecksum(fx.images[0]));
       EXPECT_EQ(l.info.image4Sum, AdditiveChecksum(fx.images[4]));
       EXPECT_EQ(l.label, "Code Ver:V309  2018/09/28");
       EXPECT_NE(l.info.exeFile, nullptr);
     }},
    {"SeventhMatchInsideAnImage",
     [](ExecutableFixture& fx) { test::PlantPattern(fx.images[2], 1000); }, 63,
     [](const Loaded& l, const ExecutableFixture&) {
       // Header 0 comes before the planted match, so its IDs are read even though seven matches
       // refuse the file. No image length is stored.
       ExpectIds(l, 0x10C4, 0xF402);
       EXPECT_EQ(l.info.imageLength[0], 0U);
     }},
    {"SeventhMatchInProgramTailInsideWindow",
     [](ExecutableFixture& fx) {
       // A whole header's text inside the program: it becomes the first header the scan meets.
       std::copy_n(fx.headers[0].bytes.begin(), kHeaderSize, fx.program.end() - 100);
     },
     63, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0x10C4, 0xF402); }},
    {"MatchInProgramBeforeWindowIsNotSeen",
     [](ExecutableFixture& fx) { test::PlantPattern(fx.program, 10); }, 0,
     [](const Loaded& l, const ExecutableFixture& fx) { ExpectReleaseLayout(l, fx); }},
    {"PatternRunningPastWindowEndIsNotCounted",
     [](ExecutableFixture& fx) {
       // '5','A' then 'Q' as the file's last byte: the 'Z' would be one byte past the window.
       fx.trailer.assign(kMakerTagPos + 1, 'x');
       fx.trailer[0] = '5';
       fx.trailer[1] = 'A';
       fx.trailer[kMakerTagPos] = 'Q';
     },
     0, [](const Loaded& l, const ExecutableFixture& fx) { ExpectReleaseLayout(l, fx); }},
    {"BytesAfterClosingHeaderIgnored", [](ExecutableFixture& fx) { fx.trailer.assign(4096, 0xEE); },
     0,
     [](const Loaded& l, const ExecutableFixture& fx) {
       ExpectReleaseLayout(l, fx);
       // The last image must end at the closing header. If the 4096 trailing bytes were taken into
       // it, this sum would cover them too.
       EXPECT_EQ(l.info.image4Sum, AdditiveChecksum(fx.images[4]));
     }},
    {"VendorIdWithLetterG",
     [](ExecutableFixture& fx) { fx.headers[0].bytes[kVendorIdPos + 2] = 'G'; }, 64,
     [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0, 0); }},
    {"ProductIdNotHex", [](ExecutableFixture& fx) { fx.headers[0].bytes[kProductIdPos + 3] = ' '; },
     65, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0x10C4, 0); }},
    {"UpperCaseIds",
     [](ExecutableFixture& fx) {
       for (auto& h : fx.headers) {
         // Copies four characters without the literal's terminating zero, which would otherwise
         // overwrite the separator after the ID.
         std::copy_n("10C4", 4, &h.bytes[kVendorIdPos]);
         std::copy_n("F402", 4, &h.bytes[kProductIdPos]);
       }
     },
     0, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0x10C4, 0xF402); }},
    {"MixedCaseIds",
     [](ExecutableFixture& fx) {
       // Only header 0 is changed, and the IDs expected below follow it although the other five
       // headers still hold the release's.
       std::copy_n("aBcD", 4, &fx.headers[0].bytes[kVendorIdPos]);
       std::copy_n("0fF0", 4, &fx.headers[0].bytes[kProductIdPos]);
     },
     0, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0xABCD, 0x0FF0); }},
    {"VersionDigitNotADigitStillCounts",
     [](ExecutableFixture& fx) { fx.headers[0].bytes[kVersionDigitsPos + 1] = ':'; }, 0,
     [](const Loaded& l, const ExecutableFixture&) {
       // Each digit is read as its character less '0' with no range check: ':' is 0x3A, and 0x3A -
       // 0x30 = 10. The label prints the character itself, so it shows "V3:9".
       EXPECT_EQ(l.info.fileVersion, (std::array<std::uint8_t, 4>{'V', 3, 10, 9}));
       EXPECT_EQ(l.label, "Code Ver:V3:9  2018/09/28");
     }},
    {"OnlyHeaderZeroIsInterpreted",
     [](ExecutableFixture& fx) {
       for (std::size_t k = 1; k < kHeaderCount; ++k) {
         // These values are well formed, so reading any later header would show up as letter 'E',
         // IDs 0xDEAD and 0xBEEF or plan code '3' instead of header 0's.
         std::copy_n("E999/2030/01/01", 15, &fx.headers[k].bytes[kVersionLetterPos]);
         std::copy_n("dead/beef/3", 11, &fx.headers[k].bytes[kVendorIdPos]);
       }
     },
     0,
     [](const Loaded& l, const ExecutableFixture&) {
       ExpectIds(l, 0x10C4, 0xF402);
       EXPECT_EQ(l.info.fileVersion[0], 'V');
       EXPECT_EQ(l.info.planCode, '1');
       EXPECT_EQ(l.label, "Code Ver:V309  2018/09/28");
     }},
    {"NoHeaderInWindow",
     [](ExecutableFixture& fx) {
       for (auto& h : fx.headers) {
         // Spoiling one fixed character of the pattern is enough for a header not to match. With
         // all six spoiled the scan finds nothing, which is 61 rather than 63.
         h.bytes[kMakerTagPos] = 'q';
       }
     },
     61, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0, 0); }},
    {"FiveHeaders", [](ExecutableFixture& fx) { fx.headers[3].bytes[0] = '6'; }, 63,
     [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0x10C4, 0xF402); }},
    {"ExecutableShorterThanWindow",
     [](ExecutableFixture& fx) {
       // Dropping the program and cutting image 2 leaves the file smaller than the search window.
       // It is refused before any header is looked at, so both IDs stay 0.
       fx.program.clear();
       fx.images[2].resize(1000);
     },
     62, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0, 0); }},
    {"HeadersCloserThanAHeaderLength",
     [](ExecutableFixture& fx) {
       // A second match 15 bytes into header 0 (its date and image 0's first bytes), and no
       // closing header: still six matches, but the first "image" would be -19 bytes long.
       fx.headers[0].bytes[15] = '5';
       fx.headers[0].bytes[16] = 'A';
       // Image 0's first byte lies 34 bytes after the start of header 0, and 34 = 15 + 19, the
       // place of the 'Q' for a match starting at 15. The next length would be 15 - 34 = -19.
       fx.images[0][0] = 'Q';
       fx.images[0][1] = 'Z';
       fx.headers[5].bytes[0] = 'x';
     },
     63,
     [](const Loaded& l, const ExecutableFixture&) {
       ExpectIds(l, 0x10C4, 0xF402);
       // Every length must stay 0: a negative one stored as unsigned would look like a huge image.
       for (const auto length : l.info.imageLength) {
         EXPECT_EQ(length, 0U);
       }
     }},
    {"LoneHeaderCutOffByWindowEnd",
     [](ExecutableFixture& fx) {
       for (auto& h : fx.headers) {
         h.bytes[0] = 'x';
       }
       // The trailer is exactly one pattern long, so its match ends on the file's last byte and
       // the rest of that header would lie past the end. One match gives 63, not 61, and the IDs
       // are never read.
       fx.trailer.assign(kPatternSpan, 'y');
       fx.trailer[0] = '5';
       fx.trailer[1] = 'A';
       fx.trailer[kMakerTagPos] = 'Q';
       fx.trailer[kMakerTagPos + 1] = 'Z';
     },
     63, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0, 0); }},
    // Three nested signatures with chains and time stamps came to 26 KB; the room left before
    // the window would lose header 0 is 25,730 bytes.
    {"SignedAfterPackingWindowEndsAtTheCertificateTable",
     [](ExecutableFixture& fx) { Sign(fx, std::size_t{256} * 1024); }, 0,
     [](const Loaded& l, const ExecutableFixture& fx) {
       ExpectReleaseLayout(l, fx);
       EXPECT_EQ(l.info.exeSize, fx.ExeSize());
       // The fixture carries no integrity record here, and a signature behind the bundle must not
       // be mistaken for one.
       EXPECT_EQ(l.info.integrity, IntegrityState::kAbsent);
     }},
    {"SignedWithPaddingAfterTheIntegrityRecord",
     [](ExecutableFixture& fx) {
       // The record is composed over the bundle before it goes into the trailer, and signing comes
       // last so that the signature follows it. Sign changes only program bytes, which lie before
       // BundleStart(), so the record still matches.
       const std::vector<std::uint8_t> file = fx.Bytes();
       fx.trailer = ComposeIntegrityRecord(std::span(file).subspan(fx.BundleStart()));
       Sign(fx, std::size_t{40} * 1024);
     },
     0,
     [](const Loaded& l, const ExecutableFixture& fx) {
       ExpectReleaseLayout(l, fx);
       EXPECT_EQ(l.info.integrity, IntegrityState::kHolds);
     }},
    {"SignatureFollowedByOtherBytesEndsNothing",
     [](ExecutableFixture& fx) {
       // With eight bytes after it, the table no longer ends where the file does, so it does not
       // bound the window. The window then reaches the file's real end and takes in the
       // signature's patterns, which gives 63.
       Sign(fx, 4096);
       fx.trailer.resize(fx.trailer.size() + 8, 0);
     },
     63, [](const Loaded&, const ExecutableFixture&) {}},
    SpoiledHeaders("NoMzSoNoPeHeaders", [](auto& p) { p[1] = 'X'; }),
    SpoiledHeaders("PeOffsetFarPastTheHeaders", [](auto& p) { Put32(p, 0x3C, 0xFFFFFFF0U); }),
    SpoiledHeaders("PeOffsetInsideTheDosHeader", [](auto& p) { Put32(p, 0x3C, 8); }),
    SpoiledHeaders("NoPeSignature", [](auto& p) { p[test::kPeOffset + 2] = 'X'; }),
    SpoiledHeaders("UnknownOptionalHeaderKind", [](auto& p) { p[kOptionalHeader + 1] = 3; }),
    SpoiledHeaders("OnlyFourDirectoryEntries", [](auto& p) { Put32(p, kOptionalHeader + 108, 4); }),
    SpoiledHeaders("OptionalHeaderTooShortForTheEntry",
                   [](auto& p) { p[test::kPeOffset + 4 + 16] = 0x90; }),
    SpoiledHeaders("TableStartingInsideTheHeaders",
                   [](auto& p) {
                     // Same end, but a start no signing tool writes.
                     Put32(p, test::kPeCertificateEntryOffset, 0x40);
                     Put32(p, test::kPeCertificateEntryOffset + 4, 0);
                   }),
};

// Each parameter pairs a case with a backend, so a difference between the two ways of reading
// shows up as one failing half of a pair.
class LoaderTable : public ::testing::TestWithParam<std::tuple<LoaderCase, Backend>> {};

TEST_P(LoaderTable, LoadsOrRefusesWithItsCode) {
  const auto& [c, backend] = GetParam();
  // A new fixture for each test keeps one case's damage from reaching the next.
  ExecutableFixture fx;
  c.arrange(fx);
  const Loaded l = Load(fx.Bytes(), backend);
  if (c.error == 0) {
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.log, "");
    EXPECT_TRUE(l.info.bundleLoaded);
  } else {
    // A refusal logs exactly one line, sets no version label and hands out no file, whatever IDs
    // it may have left in `info`.
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.log, "ISP error " + std::to_string(c.error) + "!\r\n");
    EXPECT_FALSE(l.info.bundleLoaded);
    EXPECT_EQ(l.info.exeFile, nullptr);
    EXPECT_EQ(l.label, "");
  }
  c.check(l, fx);
}

// The backend is added to the case name because test names must be unique within the suite. Names
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LoaderTable,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Backend::kMemory, Backend::kDisk)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) == Backend::kMemory ? "_Memory" : "_Disk");
                         });

// Faults only an in-memory file can produce on demand. Read 1 is the headers' start, 2 the
// window; there is no other.
struct FaultCase {
  const char* name;
  // Reads are numbered from 1. Faults a row does not name keep their defaults.
  MemoryExeFile::Faults faults;
  int error;  // 0: loads
};

// The last row sets a fault that must not fire: the load succeeds only while the loader makes no
// third read, so checksums and IDs have to come from the window already in memory.
const FaultCase kFaults[] = {
    {"HeadReadFails", {.failReadNumber = 1}, 62},
    {"HeadReadShort", {.shortReadNumber = 1}, 62},
    {"WindowReadFails", {.failReadNumber = 2}, 62},
    {"WindowReadShort", {.shortReadNumber = 2}, 62},
    {"SizeUnknown", {.unknownSize = true}, 62},
    {"NoReadAfterTheWindow", {.failReadNumber = 3}, 0},
};

// Runs on the memory backend alone, since a real file cannot be made to fail at a chosen read.
class LoaderFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LoaderFaults, RefuseWithoutUsingPartialData) {
  const FaultCase& c = GetParam();
  ExecutableFixture fx;
  const Loaded l = Load(fx.Bytes(), Backend::kMemory, c.faults);
  EXPECT_EQ(l.result, c.error == 0 ? 0 : 1);
  EXPECT_EQ(l.log, c.error == 0 ? "" : "ISP error " + std::to_string(c.error) + "!\r\n");
  EXPECT_EQ(l.info.exeFile == nullptr, c.error != 0);
  EXPECT_EQ(l.info.bundleLoaded, c.error == 0);
  // Image 4's length stands for the whole layout: after a fault it must still be 0, not a value
  // from a half-read window.
  EXPECT_EQ(l.info.imageLength[4], c.error == 0 ? kReleaseImageLengths[4] : 0U);
}

// What the loader checked is what an update reads: the file may change or go once it is done.
// In a signed program the window, and so the held bytes, end where the signature begins.
TEST(LoaderHeldWindow, ImagesReadFromTheCheckedBytesAfterTheFileChanged) {
  const std::size_t tableSizes[] = {0, std::size_t{40} * 1024};
  for (const std::size_t tableSize : tableSizes) {
    SCOPED_TRACE(tableSize == 0 ? "unsigned" : "signed");
    ExecutableFixture fx;
    if (tableSize != 0) {
      Sign(fx, tableSize);
    }
    std::vector<std::uint8_t> bytes = fx.Bytes();
    // Where the held bytes should begin: the window ends at the signature, or at the file's end
    // when tableSize is 0, and reaches back kSearchWindowSize from there.
    const std::size_t windowStart = bytes.size() - tableSize - kSearchWindowSize;
    const auto file = std::make_unique<test::TempFile>(bytes);
    BundleInfo info;
    BundleLoaderSeams seams;
    seams.openExecutable = [&] { return OpenExeFile(file->path()); };
    // TryLoadBundle is called directly so that `info`, and the file it holds, stay usable for the
    // reads below.
    ASSERT_EQ(TryLoadBundle(info, seams), BundleLoadError::kNone);
    std::fill(bytes.begin() + fx.BundleStart(), bytes.end(), std::uint8_t{0x11});
    // Cuts the file to 1000 bytes. The temporary stream is closed at the end of the statement, so
    // the change is on disk before the first read.
    std::ofstream(file->path(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(1000));
    for (const std::size_t k : {std::size_t{0}, std::size_t{2}, std::size_t{4}}) {
      std::vector<std::uint8_t> read(info.imageLength[k]);
      // The offsets are still counted from the start of the executable, although only the window
      // is held, so callers read as they would from the whole file.
      ASSERT_TRUE(ReadExactAt(*info.exeFile, info.imageOffset[k], read)) << "image " << k;
      EXPECT_EQ(read, fx.images[k]) << "image " << k;
    }
    std::array<std::uint8_t, 1> before{};
    // One byte before the window must be refused, which shows that reads are served from the held
    // bytes and do not fall back to the disk.
    EXPECT_FALSE(ReadExactAt(*info.exeFile, windowStart - 1, before));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LoaderFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

// A file that cannot be opened has its own code, apart from the 62 of one that opens but cannot be
// read in full.
TEST(LoaderOpen, MissingExecutableIsError59) {
  test::RecordingLog log;
  BundleInfo info;
  BundleLoaderSeams seams;
  seams.openExecutable = [] { return OpenExeFile("no-such-folder/no-such-file.exe"); };
  EXPECT_FALSE(LoadBundleIntoLog(info, seams, log));
  EXPECT_EQ(log.Joined(), "ISP error 59!\r\n");
  EXPECT_EQ(info.exeFile, nullptr);
}

}  // namespace
}  // namespace quellmark
