// The test program carries the stand-in bundle, appended after linking exactly as the shipped
// programs carry theirs, so this reads a real executable through the platform's own-file path.
#include <gtest/gtest.h>

#include "bundle/bundle_builder.h"
#include "bundle/bundle_loader.h"
#include "engine/update_engine.h"
#include "tests/support/recording_log.h"

namespace quellmark {
namespace {

TEST(OwnExecutable, CarriesThisReleasesBundle) {
  test::RecordingLog log;
  BundleInfo info;
  std::string label;
  BundleLoaderSeams seams;  // default: the running program's own file
  seams.setVersionLabel = [&](const std::string& text) { label = text; };
  ASSERT_TRUE(LoadBundleIntoLog(info, seams, log)) << log.Joined();
  EXPECT_EQ(log.Joined(), "");
  EXPECT_TRUE(info.bundleLoaded);
  EXPECT_NE(info.exeFile, nullptr);
  for (std::size_t k = 0; k < kImageCount; ++k) {
    EXPECT_EQ(info.imageLength[k], kReleaseImageLengths[k]) << "image " << k;
  }
  // The build appends the bundle with its integrity record, and the platform's hash agrees.
  EXPECT_EQ(info.imageOffset[4] + info.imageLength[4] + kHeaderSize + kIntegrityRecordSize,
            info.exeSize);
  EXPECT_EQ(info.integrity, IntegrityState::kHolds);
  EXPECT_EQ(info.fileVersion, (std::array<std::uint8_t, 4>{'V', 3, 0, 9}));
  EXPECT_EQ(info.bundleVendorId, 0x10C4);
  EXPECT_EQ(info.bundleProductId, 0xF402);
  EXPECT_EQ(info.planCode, '1');
  EXPECT_EQ(info.image0Sum, AdditiveChecksum(StandInImage(0)));
  EXPECT_EQ(info.image4Sum, AdditiveChecksum(StandInImage(4)));
  EXPECT_EQ(label, "Code Ver:V309  2018/09/28");

  // The file stays open for streaming images later: image 0 reads back byte for byte.
  std::vector<std::uint8_t> image(info.imageLength[0]);
  ASSERT_TRUE(ReadExactAt(*info.exeFile, info.imageOffset[0], image));
  EXPECT_EQ(image, StandInImage(0));
}

}  // namespace
}  // namespace quellmark
