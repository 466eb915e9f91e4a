/*
 * Drives a simulated adapter through its request and slice protocol, and checks the answers
 * together with the state the simulator keeps: flash contents, counters and recorded protocol
 * errors. A test builds a SimHarness from option text or a SimConfig, opens a target for slices,
 * then sends reports through Exchange or SendAll, which let one answer time pass on a virtual
 * clock. Order matters: image 0 needs the boot loader and an erase, chip 1 needs the application
 * and a finished erase. A request's result starts at byte 5 of the reply, while a slice's status
 * is in byte 4.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bundle/bundle_builder.h"
#include "bundle/bundle_format.h"
#include "sim/sim_firmware.h"
#include "tests/sim/sim_harness.h"

namespace quellmark::test {
namespace {

// A parse error is a non-fatal failure here, so the test goes on with whatever the parser had set
// by then.
SimConfig Options(const char* text) {
  SimConfig config;
  const std::string error = ParseSimOptions(text, config);
  EXPECT_EQ(error, "") << text;
  return config;
}

std::uint8_t Status(SliceStatus status) { return static_cast<std::uint8_t>(status); }

// Boot loader running, image 0 erased and open for slices.
void OpenImage0(SimHarness& sim) {
  // JUMP_ISP is refused once the boot loader runs and would leave a protocol error behind, so a
  // sim started with boot=1 skips it.
  if (!sim.adapter.inBootLoader()) {
    sim.JumpToBootLoader();
  }
  // The payload byte is the block count. A failed ASSERT leaves just this helper, and the calling
  // test carries on.
  const auto erased = sim.Exchange(Request(USBUID_ISP_EFM8_CMD_ERASE, {67}));
  ASSERT_TRUE(erased);
  ASSERT_EQ((*erased)[5], 0);
}

// Application running, chip 1 erased and open for slices.
void OpenChip1(SimHarness& sim) {
  for (const auto code : {USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, USBUID_ISP_EFM8_CMD_CHIP1_ENABLE}) {
    const auto reply = sim.Exchange(Request(code));
    ASSERT_TRUE(reply);
    ASSERT_EQ((*reply)[5], 0);
  }
  // A non-zero byte 5 means the erase is still busy, and asking again is how the host waits. The
  // limit of 20 requests keeps this from looping forever.
  for (int i = 0; i < 20; ++i) {
    const auto reply = sim.Exchange(Request(USBUID_ISP_EFM8_CMD_CHIP1_ERASE));
    ASSERT_TRUE(reply);
    if ((*reply)[5] == 0) {
      return;
    }
  }
  FAIL() << "chip 1 erase never finished";
}

// The length travels high byte first, so 300 goes out as 0x01, 0x2C. The sum comes back the same
// way in bytes 5 and 6: 0x12, 0x34 reads as 0x1234.
std::uint16_t AskChecksum(SimHarness& sim, std::uint16_t length) {
  const auto reply =
      sim.Exchange(Request(USBUID_ISP_EFM8_CMD_CHECKSUM, {static_cast<std::uint8_t>(length >> 8),
                                                          static_cast<std::uint8_t>(length)}));
  // ASSERT needs a function returning void, so a lost reply is recorded as a failure here and the
  // sum falls back to 0.
  EXPECT_TRUE(reply && IsValidReply(*reply));
  return reply ? Checksum(*reply) : 0;
}

std::uint16_t AskVerify(SimHarness& sim, std::uint32_t length) {
  const auto reply = sim.Exchange(
      Request(USBUID_ISP_EFM8_CMD_CHIP1_VERIFY,
              {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
               static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}));
  EXPECT_TRUE(reply && IsValidReply(*reply));
  return reply ? Checksum(*reply) : 0;
}

TEST(SimFirmware, ApplicationAnswersStatusAndVersion) {
  struct Case {
    const char* label;
    const char* options;
    std::array<std::uint8_t, 4> version;
  };
  // The digits of the version option come back as numbers, not as characters: E210 becomes 'E', 2,
  // 1, 0.
  const Case cases[] = {{"default", "", {'V', 3, 0, 8}}, {"knob", "version=E210", {'E', 2, 1, 0}}};
  for (const auto& c : cases) {
    SimHarness sim(Options(c.options));
    EXPECT_FALSE(sim.adapter.inBootLoader()) << c.label;
    const auto status = sim.Exchange(Request(USBUID_ISP_EFM8_CMD_DEVICE_STATUS));
    ASSERT_TRUE(status) << c.label;
    EXPECT_TRUE(IsValidReply(*status)) << c.label;
    EXPECT_EQ((*status)[1], USBUID_ISP_EFM8_CMD_DEVICE_STATUS) << c.label;
    // Bit 0 of the status byte tells which firmware answers: 0 for the application, 1 for the boot
    // loader.
    EXPECT_EQ((*status)[5] & 1, 0) << c.label;
    const auto version = sim.Exchange(Request(USBUID_ISP_EFM8_CMD_DEVICE_VERSION));
    ASSERT_TRUE(version) << c.label;
    EXPECT_TRUE(IsValidReply(*version)) << c.label;
    EXPECT_EQ(std::vector(version->begin() + 5, version->begin() + 9),
              std::vector(c.version.begin(), c.version.end()))
        << c.label;
  }
}

TEST(SimFirmware, MicrocontrollerUpdateTakesEffectAtTheNextPlugIn) {
  SimHarness sim;
  const auto image = StandInImage(0);
  const std::uint16_t sum = AdditiveChecksum(image);
  const auto length = static_cast<std::uint16_t>(image.size());
  OpenImage0(sim);
  EXPECT_EQ(sim.adapter.firmware().lastEraseBlocks(), 67);

  const auto slices = Slices(image, false);
  for (const auto& slice : slices) {
    const auto answer = sim.Exchange(slice);
    ASSERT_TRUE(answer);
    // The answer to a slice has a form of its own that IsValidReply rejects, even when the slice
    // was stored, so byte 4 decides.
    EXPECT_FALSE(IsValidReply(*answer));
    EXPECT_EQ((*answer)[4], Status(SliceStatus::kStored));
  }
  EXPECT_EQ(sim.adapter.image0Flash(), image);
  EXPECT_EQ(AskChecksum(sim, length), sum);
  EXPECT_EQ(sim.adapter.sliceCount(SimTarget::kImage0), slices.size());

  // The payload is the sum, the length and the new version, with sum and length high byte first.
  // The version differs from the default 3.0.8 so that old and new can be told apart below.
  ASSERT_TRUE(sim.Exchange(Request(
      USBUID_ISP_EFM8_CMD_IMAGE_INFO,
      {static_cast<std::uint8_t>(sum >> 8), static_cast<std::uint8_t>(sum),
       static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 'V', 3, 0, 9})));
  ASSERT_TRUE(sim.adapter.firmware().imageInfo());
  EXPECT_EQ(sim.adapter.firmware().imageInfo()->sum, sum);
  EXPECT_EQ(sim.adapter.firmware().imageInfo()->length, length);
  // Taking the info must not restart anything: the boot loader keeps running and the old version
  // is reported until the adapter is plugged in again.
  EXPECT_TRUE(sim.adapter.inBootLoader()) << "restarted without a plug-in";
  EXPECT_EQ(sim.adapter.reportedVersion(), (std::array<std::uint8_t, 4>{'V', 3, 0, 8}));

  sim.adapter.Unplug();
  sim.adapter.Plug();
  EXPECT_FALSE(sim.adapter.inBootLoader());
  const auto version = sim.Exchange(Request(USBUID_ISP_EFM8_CMD_DEVICE_VERSION));
  ASSERT_TRUE(version);
  EXPECT_EQ(std::vector(version->begin() + 5, version->begin() + 9),
            (std::vector<std::uint8_t>{'V', 3, 0, 9}));
  EXPECT_TRUE(sim.adapter.protocolErrors().empty());
}

TEST(SimFirmware, ChecksumsComeFromWhatTheAdapterHolds) {
  struct Case {
    const char* label = nullptr;
    const char* options = nullptr;
    bool chip1 = false;
    bool complete = false;  // else only the first half of the slices
    std::optional<std::uint32_t> alteredAt;
  };
  // The offset in a corrupt option has to match the last field. The last row corrupts image 0
  // while image 4 is written, so it expects no change.
  const Case cases[] = {
      {"image 0 intact", "", false, true, {}},
      {"image 0 stopped half way", "", false, false, {}},
      {"image 0 corrupted", "corrupt=image0:1234", false, true, 1234},
      {"image 4 intact", "", true, true, {}},
      {"image 4 stopped half way", "", true, false, {}},
      {"image 4 corrupted", "corrupt=image4:77", true, true, 77},
      {"image 0 corruption spares image 4", "corrupt=image0:77", true, true, {}},
  };
  for (const auto& c : cases) {
    SimHarness sim(Options(c.options));
    const auto image = StandInImage(c.chip1 ? 4 : 0);
    auto slices = Slices(image, c.chip1);
    if (!c.complete) {
      slices.resize(slices.size() / 2);
    }
    if (c.chip1) {
      OpenChip1(sim);
    } else {
      OpenImage0(sim);
    }
    ASSERT_EQ(sim.SendAll(slices), slices.size()) << c.label;

    std::vector<std::uint8_t> held;
    // Rebuilds the expected flash from the reports: the payload starts at byte 4 and byte 1 gives
    // its length, so the padding of a short last slice is left out.
    for (const auto& slice : slices) {
      held.insert(held.end(), slice.begin() + 4, slice.begin() + 4 + slice[1]);
    }
    if (c.alteredAt) {
      // Inverting a byte b changes the sum by 255 - 2b, which is odd, so a single inverted byte
      // cannot leave the sum as it was. 0x10 becomes 0xEF, and the sum grows by 223.
      held[*c.alteredAt] = static_cast<std::uint8_t>(~held[*c.alteredAt]);
    }
    // Bytes erased but not written read as 0xFF and still count, because the sum covers the full
    // image length. Ten unwritten bytes add 2550; the cast then keeps the low 16 bits.
    const auto expected =
        static_cast<std::uint16_t>(AdditiveChecksum(held) + 0xFF * (image.size() - held.size()));
    const auto sum = c.chip1 ? AskVerify(sim, static_cast<std::uint32_t>(image.size()))
                             : AskChecksum(sim, static_cast<std::uint16_t>(image.size()));
    EXPECT_EQ(c.chip1 ? sim.adapter.chip1Flash() : sim.adapter.image0Flash(), held) << c.label;
    EXPECT_EQ(sum, expected) << c.label;
    EXPECT_EQ(sum == AdditiveChecksum(image), c.complete && !c.alteredAt) << c.label;
    EXPECT_TRUE(sim.adapter.protocolErrors().empty()) << c.label;
  }
}

TEST(SimFirmware, Chip1EraseIsBusyTheConfiguredNumberOfTimesForEachErase) {
  for (const std::uint32_t busy : {0U, 1U, 3U}) {
    SimConfig config;
    config.chip1BusyCount = busy;
    SimHarness sim(config);
    // The second round shows that the busy count starts over for a new erase, and that chip 1,
    // left open by the first round, is closed while the new erase is busy.
    for (int round = 0; round < 2; ++round) {
      std::uint32_t busyAnswers = 0;
      for (;;) {
        const auto reply = sim.Exchange(Request(USBUID_ISP_EFM8_CMD_CHIP1_ERASE));
        ASSERT_TRUE(reply) << busy;
        if ((*reply)[5] == 0) {
          break;
        }
        // The increment counts this busy answer, and the check ends the otherwise unbounded loop
        // at the tenth.
        ASSERT_LT(++busyAnswers, 10U) << busy;
        // Not erased yet: nothing is open for slices.
        const auto early = sim.Exchange(Slice(1, std::vector<std::uint8_t>(59, 1)));
        ASSERT_TRUE(early) << busy;
        EXPECT_EQ((*early)[4], Status(SliceStatus::kNoImageOpen)) << busy;
      }
      EXPECT_EQ(busyAnswers, busy) << "busy " << busy << " round " << round;
    }
    // A round takes the busy answers plus the one that reports success, so busy 3 gives 2 * (3 +
    // 1) = 8 requests.
    EXPECT_EQ(sim.adapter.requestCount(USBUID_ISP_EFM8_CMD_CHIP1_ERASE), 2 * (busy + 1)) << busy;
  }
}

TEST(SimFirmware, StepFaultsAnswerNonZero) {
  struct Case {
    const char* label;
    const char* options;
    std::uint8_t code;
    bool fails;
  };
  // The erase rows need boot=1 because the application refuses ERASE. The third row sends enable
  // under a prepare fault, to show that a fault stays with its own step.
  const Case cases[] = {
      {"prepare healthy", "", USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, false},
      {"prepare fault", "chip1-error=prepare", USBUID_ISP_EFM8_CMD_CHIP1_PREPARE, true},
      {"enable unaffected by prepare fault", "chip1-error=prepare",
       USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, false},
      {"enable fault", "chip1-error=enable", USBUID_ISP_EFM8_CMD_CHIP1_ENABLE, true},
      {"erase healthy", "boot=1", USBUID_ISP_EFM8_CMD_ERASE, false},
      {"erase fault", "boot=1,erase-error=1", USBUID_ISP_EFM8_CMD_ERASE, true},
  };
  for (const auto& c : cases) {
    SimHarness sim(Options(c.options));
    const auto reply = sim.Exchange(Request(c.code, {1}));
    ASSERT_TRUE(reply) << c.label;
    // A failed step still gets a valid reply; the failure is told by byte 5.
    EXPECT_TRUE(IsValidReply(*reply)) << c.label;
    EXPECT_EQ((*reply)[5] != 0, c.fails) << c.label;
  }
  // A failed erase opens nothing to write to.
  SimHarness sim(Options("boot=1,erase-error=1"));
  ASSERT_TRUE(sim.Exchange(Request(USBUID_ISP_EFM8_CMD_ERASE, {1})));
  const auto answer = sim.Exchange(Slice(1, std::vector<std::uint8_t>(59, 1)));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)[4], Status(SliceStatus::kNoImageOpen));
}

TEST(SimFirmware, Chip2TakesTwoFilesEachNumberedFromOne) {
  SimHarness sim;
  const auto file1 = StandInImage(1);
  const auto file2 = StandInImage(2);
  // One start request serves both files. Nothing is sent between them, so the second file's slice
  // 1 directly follows the last slice of the first.
  ASSERT_TRUE(sim.Exchange(Request(USBUID_ISP_EFM8_CMD_CHIP2_START)));
  const auto slices1 = Slices(file1, false);
  const auto slices2 = Slices(file2, false);
  EXPECT_EQ(sim.SendAll(slices1), slices1.size());
  EXPECT_EQ(sim.SendAll(slices2), slices2.size());
  EXPECT_EQ(sim.adapter.chip2File1(), file1);
  EXPECT_EQ(sim.adapter.chip2File2(), file2);
  EXPECT_TRUE(sim.adapter.protocolErrors().empty());
  // A third file has nowhere to go.
  const auto third = sim.Exchange(Slice(1, std::vector<std::uint8_t>(10, 1)));
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)[4], Status(SliceStatus::kBadSequence));
}

TEST(SimFirmware, BadSlicesAreRecordedAnsweredAndNotStored) {
  enum class Open { kImage0, kChip1, kNothingInApplication, kNothingInBootLoader, kChip1Ended };
  const std::vector<std::uint8_t> bytes(59, 0x33);
  // Starts from a correct slice 2 and changes just the length, so rows using it send slice 1
  // first; otherwise the sequence would be wrong as well.
  auto withLength = [&](std::uint8_t n) {
    auto s = Slice(2, bytes);
    s[1] = n;
    return s;
  };
  // The payload fills bytes 4 to 62, so the trailer in byte 63 can be changed without touching
  // data. A payload of 60 bytes would run into it.
  auto withTrailer = [&](std::uint8_t t) {
    auto s = Slice(2, bytes);
    s[63] = t;
    return s;
  };
  struct Case {
    const char* label;
    Open open;
    bool firstSliceSent;
    IspReport slice;
    SliceStatus status;
    const char* error;
  };
  const Case cases[] = {
      {"first slice not 1", Open::kImage0, false, Slice(2, bytes), SliceStatus::kBadSequence,
       "image 0 slice: sequence 2, expected 1"},
      {"sequence skipped", Open::kImage0, true, Slice(3, bytes), SliceStatus::kBadSequence,
       "sequence 3, expected 2"},
      {"sequence repeated", Open::kChip1, true, Slice(1, bytes), SliceStatus::kBadSequence,
       "chip 1 slice: sequence 1, expected 2"},
      {"length 0", Open::kImage0, true, withLength(0), SliceStatus::kBadLength, "length 0"},
      {"length 60", Open::kChip1, true, withLength(60), SliceStatus::kBadLength, "length 60"},
      {"no trailer", Open::kImage0, true, withTrailer(0), SliceStatus::kBadTrailer,
       "byte 63 is 0x00"},
      {"application, nothing open", Open::kNothingInApplication, false, Slice(1, bytes),
       SliceStatus::kNoImageOpen, "no image open in the application firmware"},
      {"boot loader before erase", Open::kNothingInBootLoader, false, Slice(1, bytes),
       SliceStatus::kNoImageOpen, "no image open in the boot loader"},
      {"chip 1 after its end", Open::kChip1Ended, false, Slice(1, bytes), SliceStatus::kNoImageOpen,
       "no image open"},
  };
  for (const auto& c : cases) {
    SimHarness sim(Options(c.open == Open::kNothingInBootLoader ? "boot=1" : ""));
    if (c.open == Open::kImage0) {
      OpenImage0(sim);
    } else if (c.open == Open::kChip1 || c.open == Open::kChip1Ended) {
      OpenChip1(sim);
    }
    if (c.open == Open::kChip1Ended) {
      ASSERT_TRUE(sim.Exchange(Request(USBUID_ISP_EFM8_CMD_CHIP1_END))) << c.label;
    }
    if (c.firstSliceSent) {
      ASSERT_TRUE(sim.Exchange(Slice(1, bytes))) << c.label;
    }
    // Taken after the setup, because slice 1 may already have put 59 bytes into one of the
    // flashes. An unchanged total shows that the bad slice was not stored.
    const std::size_t held = sim.adapter.image0Flash().size() + sim.adapter.chip1Flash().size();

    const auto answer = sim.Exchange(c.slice);
    ASSERT_TRUE(answer) << c.label;
    EXPECT_FALSE(IsValidReply(*answer)) << c.label;
    // Even a rejected slice gets its length and sequence bytes back unchanged, so the answer can
    // be matched to the slice.
    EXPECT_EQ(std::vector(answer->begin() + 1, answer->begin() + 4),
              std::vector(c.slice.begin() + 1, c.slice.begin() + 4))
        << c.label;
    EXPECT_EQ((*answer)[4], Status(c.status)) << c.label;
    EXPECT_EQ(sim.adapter.image0Flash().size() + sim.adapter.chip1Flash().size(), held) << c.label;
    const auto& errors = sim.adapter.protocolErrors();
    // Exactly one error also shows that the setup caused none, and the ASSERT guards the access to
    // errors[0].
    ASSERT_EQ(errors.size(), 1U) << c.label;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.label << ": " << errors[0];
  }
}

TEST(SimFirmware, Chip1SlicesMustNotCrossAPage) {
  const auto image = StandInImage(4);
  const std::vector<std::uint8_t> head(image.begin(), image.begin() + 600);
  struct Case {
    const char* label;
    bool paged;
    std::vector<std::string> errors;
  };
  // Plain slice 5 starts at 4 * 59 = 236 and ends at 295, past 256; slice 9 starts at 8 * 59 = 472
  // and ends at 531, past 512. Paged slicing cuts its fifth slice to 20 bytes and so stops at 256.
  const Case cases[] = {
      {"paged", true, {}},
      {"plain",
       false,
       {"chip 1 slice 5: 59 bytes at offset 236 cross a 256-byte page",
        "chip 1 slice 9: 59 bytes at offset 472 cross a 256-byte page"}},
  };
  for (const auto& c : cases) {
    SimHarness sim;
    OpenChip1(sim);
    const auto slices = Slices(head, c.paged);
    // A slice that crosses a page is recorded as an error but still answered and stored, so the
    // count and the flash checks hold for both rows.
    EXPECT_EQ(sim.SendAll(slices), slices.size()) << c.label;
    EXPECT_EQ(sim.adapter.protocolErrors(), c.errors) << c.label;
    EXPECT_EQ(sim.adapter.chip1Flash(), head) << c.label;
  }
}

TEST(SimFirmware, RequestsTheRunningFirmwareDoesNotTakeAreRefused) {
  // Leaves the trailer as the one thing wrong. ERASE and CHECKSUM would not do here, since Request
  // gives them a zero in byte 63 anyway.
  auto withoutTrailer = [](std::uint8_t code) {
    auto r = Request(code);
    r[63] = 0;
    return r;
  };
  struct Case {
    const char* label;
    bool bootLoader;
    IspReport request;
    Refusal why;
    const char* error;
  };
  // Two refusals are kept apart: a code that neither firmware takes is kUnknownCommand, while a
  // code that belongs to the other firmware is kOtherFirmware.
  const Case cases[] = {
      {"unknown code", false, Request(6), Refusal::kUnknownCommand, "unknown command 6"},
      {"unknown code in the boot loader", true, Request(0), Refusal::kUnknownCommand,
       "unknown command 0"},
      {"status without trailer", false, withoutTrailer(USBUID_ISP_EFM8_CMD_DEVICE_STATUS),
       Refusal::kNoTrailer, "command 7 with byte 63 0x00"},
      {"checksum in the application", false, Request(USBUID_ISP_EFM8_CMD_CHECKSUM),
       Refusal::kOtherFirmware, "command 5 sent to the application firmware"},
      {"erase in the application", false, Request(USBUID_ISP_EFM8_CMD_ERASE, {1}),
       Refusal::kOtherFirmware, "command 4 sent to the application firmware"},
      {"version in the boot loader", true, Request(USBUID_ISP_EFM8_CMD_DEVICE_VERSION),
       Refusal::kOtherFirmware, "command 8 sent to the boot loader"},
      {"chip 1 verify in the boot loader", true, Request(USBUID_ISP_EFM8_CMD_CHIP1_VERIFY),
       Refusal::kOtherFirmware, "command 13 sent to the boot loader"},
      {"jump in the boot loader", true, Request(USBUID_ISP_EFM8_CMD_JUMP_ISP),
       Refusal::kOtherFirmware, "command 3 sent to the boot loader"},
  };
  for (const auto& c : cases) {
    SimHarness sim(Options(c.bootLoader ? "boot=1" : ""));
    const auto answer = sim.Exchange(c.request);
    ASSERT_TRUE(answer) << c.label;
    EXPECT_FALSE(IsValidReply(*answer)) << c.label;
    // A refusal is marked in byte 1, repeats the command code in byte 4 and gives its reason in
    // byte 5, where an accepted request has its result.
    EXPECT_EQ((*answer)[1], kRefusalMark) << c.label;
    EXPECT_EQ((*answer)[4], c.request[4]) << c.label;
    EXPECT_EQ((*answer)[5], static_cast<std::uint8_t>(c.why)) << c.label;
    // A refused request must have no effect; a jump that was carried out would take the adapter
    // off the bus.
    EXPECT_EQ(sim.adapter.inBootLoader(), c.bootLoader) << c.label;
    EXPECT_TRUE(sim.adapter.attached()) << c.label;
    const auto& errors = sim.adapter.protocolErrors();
    ASSERT_EQ(errors.size(), 1U) << c.label;
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.label << ": " << errors[0];
  }
}

}  // namespace
}  // namespace quellmark::test
