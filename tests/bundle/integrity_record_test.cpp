// The integrity record: the platform's SHA-256 against published vectors, and the loader's
// verdict on bundles that carry a record, a broken one, or none.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bundle/bundle_loader.h"
#include "bundle/integrity_record.h"
#include "bundle/sha256.h"
#include "tests/support/bundle_fixture.h"
#include "tests/support/memory_exe_file.h"
#include "tests/support/recording_log.h"

namespace quellmark {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ExecutableFixture;

std::string Hex(const Sha256Digest& digest) {
  std::string text;
  for (const std::uint8_t b : digest) {
    text += "0123456789abcdef"[b >> 4];
    text += "0123456789abcdef"[b & 15];
  }
  return text;
}

Bytes Ascii(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(Sha256, MatchesPublishedVectorsWholeAndInParts) {
  const Bytes abc = Ascii("abc");
  const Bytes a = Ascii("a");
  const Bytes bc = Ascii("bc");
  const Bytes empty;
  const Bytes million(1000000, 'a');
  struct Row {
    const char* label;
    std::function<bool(Sha256Digest&)> hash;
    const char* expect;
  };
  const Row rows[] = {
      {"empty", [&](Sha256Digest& d) { return Sha256({empty}, d); },
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", [&](Sha256Digest& d) { return Sha256({abc}, d); },
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abc in two parts",
       [&](Sha256Digest& d) {
         return Sha256({a, empty, bc}, d);
       },
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a million a", [&](Sha256Digest& d) { return Sha256({million}, d); },
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Sha256Digest digest{};
    ASSERT_TRUE(row.hash(digest));
    EXPECT_EQ(Hex(digest), row.expect);
  }
}

// The fixture's bundle alone: header 0 to the closing header's last byte.
Bytes BundleOf(const ExecutableFixture& fx) {
  ExecutableFixture bare = fx;
  bare.trailer.clear();
  const Bytes all = bare.Bytes();
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(fx.program.size()), all.end());
}

TEST(IntegrityRecord, IsAsciiWithoutAnyPartOfTheHeaderPattern) {
  const Bytes record = ComposeIntegrityRecord(BundleOf(ExecutableFixture{}));
  ASSERT_EQ(record.size(), kIntegrityRecordSize);
  EXPECT_EQ(std::string(record.begin(), record.begin() + 27), "quellmark-integrity sha256 ");
  EXPECT_EQ(record.back(), '\n');
  for (std::size_t i = 0; i < record.size(); ++i) {
    EXPECT_NE(record[i], 'Z') << "at " << i;
    if (i + 1 < record.size()) {
      EXPECT_FALSE(record[i] == '5' && record[i + 1] == 'A') << "at " << i;
    }
  }
}

struct RecordCase {
  const char* name;
  // Edits the fixture after its record was computed from the unedited bundle.
  std::function<void(ExecutableFixture&)> arrange;
  int error;  // 0: loads
  IntegrityState integrity;
};

// A byte flipped anywhere the record covers: the splitter's images carry no checksum of their
// own, and header 0's plan decides which chips are written.
const RecordCase kRecordCases[] = {
    {"RecordHolds", [](ExecutableFixture&) {}, 0, IntegrityState::kHolds},
    {"ByteFlippedInImage1", [](ExecutableFixture& fx) { fx.images[1][100] ^= 1; }, 63,
     IntegrityState::kMismatch},
    {"ByteFlippedInImage2", [](ExecutableFixture& fx) { fx.images[2][262143] ^= 0x80; }, 63,
     IntegrityState::kMismatch},
    {"ByteFlippedInImage3", [](ExecutableFixture& fx) { fx.images[3][0] ^= 1; }, 63,
     IntegrityState::kMismatch},
    {"PlanChangedInHeader0", [](ExecutableFixture& fx) { fx.headers[0].bytes[kPlanPos] = '2'; }, 63,
     IntegrityState::kMismatch},
    {"ByteMovedBetweenImages1And2",
     [](ExecutableFixture& fx) {
       fx.images[2].insert(fx.images[2].begin(), fx.images[1].back());
       fx.images[1].pop_back();
     },
     63, IntegrityState::kMismatch},
    {"DigestNotHex", [](ExecutableFixture& fx) { fx.trailer[kIntegrityMagic.size() + 5] = 'G'; },
     63, IntegrityState::kMalformed},
    {"DigestUpperCase",
     [](ExecutableFixture& fx) {
       for (std::size_t i = kIntegrityMagic.size(); i < kIntegrityRecordSize - 1; ++i) {
         if (fx.trailer[i] >= 'a' && fx.trailer[i] <= 'f') {
           fx.trailer[i] = static_cast<std::uint8_t>(fx.trailer[i] - 'a' + 'A');
           return;
         }
       }
     },
     63, IntegrityState::kMalformed},
    {"RecordCutShort",
     [](ExecutableFixture& fx) { fx.trailer.resize(kIntegrityMagic.size() + 10); }, 63,
     IntegrityState::kMalformed},
    {"RecordWithoutItsNewline", [](ExecutableFixture& fx) { fx.trailer.back() = ' '; }, 63,
     IntegrityState::kMalformed},
    // Bytes after a record are ignored, as bytes after a closing header always were (a
    // signature appended later, say).
    {"BytesAfterTheRecordIgnored",
     [](ExecutableFixture& fx) { fx.trailer.insert(fx.trailer.end(), 300, 0xEE); }, 0,
     IntegrityState::kHolds},
    {"NoRecordLoadsAsBefore", [](ExecutableFixture& fx) { fx.trailer.clear(); }, 0,
     IntegrityState::kAbsent},
    {"OtherTrailingBytesAreNoRecord",
     [](ExecutableFixture& fx) { fx.trailer.assign(kIntegrityRecordSize, 'q'); }, 0,
     IntegrityState::kAbsent},
    {"CutInsideTheMagicIsNoRecord",
     [](ExecutableFixture& fx) { fx.trailer.resize(kIntegrityMagic.size() - 1); }, 0,
     IntegrityState::kAbsent},
};

class RecordTable : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordTable, LoaderChecksTheRecordBeforeAnythingIsSent) {
  const RecordCase& c = GetParam();
  ExecutableFixture fx;
  fx.trailer = ComposeIntegrityRecord(BundleOf(fx));
  ASSERT_EQ(fx.trailer.size(), kIntegrityRecordSize);
  c.arrange(fx);
  // Written to disk, so the platform's own file layer and hash are both in the path.
  const test::TempFile file(fx.Bytes());
  test::RecordingLog log;
  BundleInfo info;
  BundleLoaderSeams seams;
  seams.openExecutable = [&] { return OpenExeFile(file.path()); };
  const BundleLoadError error = TryLoadBundle(info, seams);
  if (error != BundleLoadError::kNone) {
    log.AppendLog(BundleLoadErrorLine(error) + "\r\n", kLogBlack);
  }
  EXPECT_EQ(static_cast<int>(error), c.error);
  EXPECT_EQ(info.integrity, c.integrity);
  if (c.error == 0) {
    EXPECT_TRUE(info.bundleLoaded);
    EXPECT_EQ(log.Joined(), "");
    EXPECT_EQ(info.imageLength[2], fx.images[2].size());
  } else {
    EXPECT_FALSE(info.bundleLoaded);
    EXPECT_EQ(info.exeFile, nullptr);
    EXPECT_EQ(log.Joined(), "ISP error 63!\r\n");
    // The ids stay set, so detection reports "file Error!" for the adapter it finds.
    EXPECT_EQ(info.bundleVendorId, 0x10C4);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordTable, ::testing::ValuesIn(kRecordCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quellmark
