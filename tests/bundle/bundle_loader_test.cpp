// The loader against executables laid out case by case, read through an in-memory file (with
// injected read faults) and through the platform's real file seam on disk.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bundle/bundle_loader.h"
#include "engine/update_engine.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/recording_log.h"

namespace quellmark {
namespace {

using test::ExecutableFixture;
using test::MemoryExeFile;

enum class Backend { kMemory, kDisk };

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
  std::unique_ptr<test::TempFile> file;
  if (backend == Backend::kMemory) {
    seams.openExecutable = [&] { return std::make_unique<MemoryExeFile>(bytes, faults); };
  } else {
    file = std::make_unique<test::TempFile>(bytes);
    seams.openExecutable = [&] { return OpenExeFile(file->path()); };
  }
  out.result = LoadBundleIntoLog(out.info, seams, log) ? 0 : 1;
  out.log = log.Joined();
  for (const auto& entry : log.entries) {
    EXPECT_EQ(entry.colour, kLogBlack);
  }
  return out;
}

struct LoaderCase {
  const char* name;
  std::function<void(ExecutableFixture&)> arrange;
  int error;  // 0: loads
  std::function<void(const Loaded&, const ExecutableFixture&)> check;
};

void ExpectIds(const Loaded& l, std::uint16_t vendor, std::uint16_t product) {
  EXPECT_EQ(l.info.bundleVendorId, vendor);
  EXPECT_EQ(l.info.bundleProductId, product);
}

void ExpectReleaseLayout(const Loaded& l, const ExecutableFixture& fx) {
  for (std::size_t k = 0; k < kImageCount; ++k) {
    EXPECT_EQ(l.info.imageLength[k], kReleaseImageLengths[k]) << "image " << k;
    EXPECT_EQ(l.info.imageOffset[k], fx.ImageOffset(k)) << "image " << k;
  }
}

const LoaderCase kCases[] = {
    {"ThisRelease", [](ExecutableFixture&) {}, 0,
     [](const Loaded& l, const ExecutableFixture& fx) {
       ExpectReleaseLayout(l, fx);
       EXPECT_EQ(l.info.exeSize, fx.ExeSize());
       EXPECT_EQ(l.info.imageOffset[0], fx.BundleStart() + 34);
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
         std::copy_n("10C4", 4, &h.bytes[kVendorIdPos]);
         std::copy_n("F402", 4, &h.bytes[kProductIdPos]);
       }
     },
     0, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0x10C4, 0xF402); }},
    {"MixedCaseIds",
     [](ExecutableFixture& fx) {
       std::copy_n("aBcD", 4, &fx.headers[0].bytes[kVendorIdPos]);
       std::copy_n("0fF0", 4, &fx.headers[0].bytes[kProductIdPos]);
     },
     0, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0xABCD, 0x0FF0); }},
    {"VersionDigitNotADigitStillCounts",
     [](ExecutableFixture& fx) { fx.headers[0].bytes[kVersionDigitsPos + 1] = ':'; }, 0,
     [](const Loaded& l, const ExecutableFixture&) {
       EXPECT_EQ(l.info.fileVersion, (std::array<std::uint8_t, 4>{'V', 3, 10, 9}));
       EXPECT_EQ(l.label, "Code Ver:V3:9  2018/09/28");
     }},
    {"OnlyHeaderZeroIsInterpreted",
     [](ExecutableFixture& fx) {
       for (std::size_t k = 1; k < kHeaderCount; ++k) {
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
         h.bytes[kMakerTagPos] = 'q';
       }
     },
     61, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0, 0); }},
    {"FiveHeaders", [](ExecutableFixture& fx) { fx.headers[3].bytes[0] = '6'; }, 63,
     [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0x10C4, 0xF402); }},
    {"ExecutableShorterThanWindow",
     [](ExecutableFixture& fx) {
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
       fx.images[0][0] = 'Q';
       fx.images[0][1] = 'Z';
       fx.headers[5].bytes[0] = 'x';
     },
     63,
     [](const Loaded& l, const ExecutableFixture&) {
       ExpectIds(l, 0x10C4, 0xF402);
       for (const auto length : l.info.imageLength) {
         EXPECT_EQ(length, 0U);
       }
     }},
    {"LoneHeaderCutOffByWindowEnd",
     [](ExecutableFixture& fx) {
       for (auto& h : fx.headers) {
         h.bytes[0] = 'x';
       }
       fx.trailer.assign(kPatternSpan, 'y');
       fx.trailer[0] = '5';
       fx.trailer[1] = 'A';
       fx.trailer[kMakerTagPos] = 'Q';
       fx.trailer[kMakerTagPos + 1] = 'Z';
     },
     63, [](const Loaded& l, const ExecutableFixture&) { ExpectIds(l, 0, 0); }},
};

class LoaderTable : public ::testing::TestWithParam<std::tuple<LoaderCase, Backend>> {};

TEST_P(LoaderTable, LoadsOrRefusesWithItsCode) {
  const auto& [c, backend] = GetParam();
  ExecutableFixture fx;
  c.arrange(fx);
  const Loaded l = Load(fx.Bytes(), backend);
  if (c.error == 0) {
    EXPECT_EQ(l.result, 0);
    EXPECT_EQ(l.log, "");
    EXPECT_TRUE(l.info.bundleLoaded);
  } else {
    EXPECT_EQ(l.result, 1);
    EXPECT_EQ(l.log, "ISP error " + std::to_string(c.error) + "!\r\n");
    EXPECT_FALSE(l.info.bundleLoaded);
    EXPECT_EQ(l.info.exeFile, nullptr);
    EXPECT_EQ(l.label, "");
  }
  c.check(l, fx);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoaderTable,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Backend::kMemory, Backend::kDisk)),
                         [](const auto& p) {
                           return std::string(std::get<0>(p.param).name) +
                                  (std::get<1>(p.param) == Backend::kMemory ? "_Memory" : "_Disk");
                         });

// Faults only an in-memory file can produce on demand. Read 1 is the window, 2 image 0,
// 3 image 4.
struct FaultCase {
  const char* name;
  MemoryExeFile::Faults faults;
  int error;
  bool layoutKept;  // offsets, lengths and version survive a failed re-read
};

const FaultCase kFaults[] = {
    {"WindowReadFails", {.failReadNumber = 1}, 62, false},
    {"WindowReadShort", {.shortReadNumber = 1}, 62, false},
    {"SizeUnknown", {.unknownSize = true}, 62, false},
    {"ImageZeroReadFails", {.failReadNumber = 2}, 63, true},
    {"ImageZeroReadShort", {.shortReadNumber = 2}, 63, true},
    {"ImageFourReadShort", {.shortReadNumber = 3}, 63, true},
};

class LoaderFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LoaderFaults, RefuseWithoutUsingPartialData) {
  const FaultCase& c = GetParam();
  ExecutableFixture fx;
  const Loaded l = Load(fx.Bytes(), Backend::kMemory, c.faults);
  EXPECT_EQ(l.result, 1);
  EXPECT_EQ(l.log, "ISP error " + std::to_string(c.error) + "!\r\n");
  EXPECT_EQ(l.info.exeFile, nullptr);
  EXPECT_FALSE(l.info.bundleLoaded);
  EXPECT_EQ(l.info.imageLength[4], c.layoutKept ? kReleaseImageLengths[4] : 0U);
  EXPECT_EQ(l.info.fileVersion[0], c.layoutKept ? 'V' : 0);
  EXPECT_EQ(l.info.planCode, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoaderFaults, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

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
