// A whole update recorded at the link and played back as the adapter: the recording holds what
// the adapter received, the program's second run against the recording ends as the first did,
// and a recording changed in one request stops the replay at that request, naming it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "hid/link_recorder.h"
#include "hid/recording_link.h"
#include "sim/bus/sim_bus_backend.h"
#include "sim/sim_check.h"
#include "sim/simulated_adapter.h"
#include "tests/support/front_end_doubles.h"
#include "tests/support/sim_run.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

using test::MemoryResultFile;
using test::SimSetup;

struct Ending {
  SessionOutcome outcome = SessionOutcome::kNoAnswer;
  std::vector<std::string> log;
  std::string divergence;
  // replayDivergence() as each OnReplayDiverged saw it, marked when the adapter had left
  std::vector<std::string> divergenceTold;
  std::uint64_t requestsTaken = 0;
  bool flashHoldsImages = false;
  std::uint32_t received = 0;  // requests and slices that reached the adapter
};

// One session pressing Update, over the setup's link, recorded into `recordTo` when given.
Ending RunOnce(const std::string& simOptions, char plan, const std::filesystem::path* recordTo) {
  SimSetup setup(simOptions, plan, /*smallImages=*/true);
  MemoryResultFile results;
  std::unique_ptr<LinkRecorder> recorder;
  std::unique_ptr<RecordingLink> recording;
  HidLink* link = &setup.link;
  if (recordTo != nullptr) {
    recorder = std::make_unique<LinkRecorder>(
        std::fopen(recordTo->string().c_str(), "wb"), recordTo->string(),
        RecordingHeader{"test", "unknown", plan, "test"}, [&setup] { return setup.loop.Now(); });
    recording = std::make_unique<RecordingLink>(setup.link, *recorder);
    link = recording.get();
  }
  UpdateSession::Options options;
  options.pressUpdate = true;
  UpdateSession session(setup.loop, *link, setup.log, setup.dialog, results, setup.seams, options);
  link->SetEvents(&session);
  Ending ending;
  setup.adapter->OnReplayDiverged([&ending, &adapter = *setup.adapter] {
    ending.divergenceTold.push_back(adapter.replayDivergence() +
                                    (adapter.attached() ? "" : " (told after leaving)"));
  });
  setup.adapter->Plug();
  session.Start();
  ending.outcome = session.Run();
  link->SetEvents(nullptr);
  if (recorder) {
    EXPECT_TRUE(recorder->Close());
  }
  ending.log = setup.Log();
  ending.divergence = setup.adapter->replayDivergence();
  ending.flashHoldsImages = setup.FlashHoldsImages(plan);
  for (int command = 0; command < 256; ++command) {
    ending.received += setup.adapter->requestCount(static_cast<std::uint8_t>(command));
  }
  for (SimTarget target : {SimTarget::kImage0, SimTarget::kChip1, SimTarget::kChip2}) {
    ending.received += setup.adapter->sliceCount(target);
  }
  return ending;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

// The index in `lines` of the `n`-th (from 1) out event whose bytes (as hex) `match`.
std::size_t NthOut(const std::vector<std::string>& lines,
                   const std::function<bool(const std::string&)>& match, std::size_t n) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t at = lines[i].find(" out ");
    if (at != std::string::npos && match(lines[i].substr(at + 5)) && --n == 0) {
      return i;
    }
  }
  ADD_FAILURE() << "no such out event";
  return 0;
}

// The request number (from 1) of the out event at `index`.
std::size_t RequestNumber(const std::vector<std::string>& lines, std::size_t index) {
  std::size_t n = 0;
  for (std::size_t i = 0; i <= index; ++i) {
    n += lines[i].find(" out ") != std::string::npos ? 1U : 0U;
  }
  return n;
}

class RecordedUpdate : public ::testing::TestWithParam<char> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("quellmark-recorded-" + std::to_string(static_cast<int>(GetParam())));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!HasFailure()) {
      std::filesystem::remove_all(dir_);
    }
  }
  std::filesystem::path dir_;
};

TEST_P(RecordedUpdate, ReplaysAsRecordedAndAChangedRequestIsNamed) {
  const char plan = GetParam();
  const std::filesystem::path recorded = dir_ / "update.txt";
  const Ending first = RunOnce("", plan, &recorded);
  ASSERT_EQ(first.outcome, SessionOutcome::kUpdated);

  std::string error;
  const std::optional<Recording> recording = ParseRecording(ReadAll(recorded), error);
  ASSERT_TRUE(recording) << error;
  // Every request the adapter took is there, and its leaving and return around the restart.
  std::uint32_t outs = 0;
  bool removal = false;
  bool arrival = false;
  for (const RecordedEvent& event : recording->events) {
    outs += event.kind == RecordedKind::kOut ? 1U : 0U;
    removal = removal || event.kind == RecordedKind::kRemoval;
    arrival = arrival || (removal && event.kind == RecordedKind::kArrival);
  }
  EXPECT_EQ(outs, first.received);
  EXPECT_TRUE(removal);
  EXPECT_TRUE(arrival);

  // Played back, the same program ends the same way, having sent every recorded request.
  const Ending again = RunOnce("replay=" + recorded.string(), plan, nullptr);
  EXPECT_EQ(again.divergence, "");
  EXPECT_TRUE(again.divergenceTold.empty());
  EXPECT_EQ(again.outcome, SessionOutcome::kUpdated);
  EXPECT_EQ(again.log, first.log);
  EXPECT_TRUE(first.flashHoldsImages);

  // Planted changes: the replay stops at the request that no longer matches and names it.
  const std::vector<std::string> lines = Lines(ReadAll(recorded));
  std::vector<std::string> byteChanged = lines;
  // A request: the signature in bytes 2 and 3, the command in byte 4.
  const std::size_t erase = NthOut(
      lines, [](const std::string& hex) { return hex.substr(4, 6) == "feff04"; }, 1);
  byteChanged[erase].back() = byteChanged[erase].back() == '0' ? '1' : '0';
  std::vector<std::string> slicesSwapped = lines;
  // The first two full slices (59 bytes of data) of the update.
  const auto fullSlice = [](const std::string& hex) { return hex.substr(0, 4) == "023b"; };
  const std::size_t slice1 = NthOut(lines, fullSlice, 1);
  const std::size_t slice2 = NthOut(lines, fullSlice, 2);
  // Each keeps its own time, so the recording stays in order and only the bytes move.
  const auto bytesOf = [](const std::string& line) { return line.substr(line.rfind(' ') + 1); };
  const auto timeAndUnit = [](const std::string& line) {
    return line.substr(0, line.rfind(' ') + 1);
  };
  slicesSwapped[slice1] = timeAndUnit(lines[slice1]) + bytesOf(lines[slice2]);
  slicesSwapped[slice2] = timeAndUnit(lines[slice2]) + bytesOf(lines[slice1]);
  // The program waited 3 s longer before the second slice than it does: everything from that
  // request on happened 3 s later.
  std::vector<std::string> waitChanged = lines;
  for (std::size_t i = slice2; i + 1 < lines.size(); ++i) {
    const std::size_t space = lines[i].find(' ');
    waitChanged[i] =
        std::to_string(std::stoull(lines[i].substr(0, space)) + 3000) + lines[i].substr(space);
  }
  const auto differsAt = [&lines](std::size_t index, std::size_t byte) {
    return "request " + std::to_string(RequestNumber(lines, index)) +
           " differs from the recording at byte " + std::to_string(byte) + ": expected ";
  };
  const struct {
    const char* name;
    std::vector<std::string> lines;
    std::string first;  // how the divergence line begins
  } kPlanted[] = {
      {"one byte of the erase request", byteChanged, differsAt(erase, 63)},
      {"two slices in the other order", slicesSwapped, differsAt(slice1, 2)},
      {"a wait before a slice", waitChanged,
       "request " + std::to_string(RequestNumber(lines, slice2)) +
           " differs from the recording in its wait: sent 0 ms after the in before it, 3000 ms "
           "in the recording"},
  };
  for (const auto& planted : kPlanted) {
    const std::filesystem::path changed = dir_ / "changed.txt";
    WriteAll(changed, Joined(planted.lines));
    const Ending replay = RunOnce("replay=" + changed.string(), plan, nullptr);
    EXPECT_NE(replay.outcome, SessionOutcome::kUpdated) << planted.name;
    EXPECT_EQ(replay.divergence.rfind(planted.first, 0), 0U)
        << planted.name << ": " << replay.divergence;
    // Told once, before the adapter left, with the line already there to show.
    EXPECT_EQ(replay.divergenceTold, std::vector<std::string>{replay.divergence}) << planted.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Plans, RecordedUpdate, ::testing::Values('1', '2', '3'));

// A read that failed under the update is in the recording with the system's code, and fails
// again where it did when the recording is played.
TEST(RecordedReadFailure, IsKeptWithItsCodeAndPlayedWhereItHappened) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "quellmark-read-failure.txt";
  const Ending first = RunOnce("read-fail=image0:3", '1', &path);
  ASSERT_EQ(first.outcome, SessionOutcome::kUpdated);
  std::string error;
  const std::optional<Recording> recording = ParseRecording(ReadAll(path), error);
  ASSERT_TRUE(recording) << error;
  std::vector<std::uint32_t> codes;
  for (const RecordedEvent& event : recording->events) {
    if (event.kind == RecordedKind::kReadFailed) {
      codes.push_back(event.code);
    }
  }
  EXPECT_EQ(codes, std::vector<std::uint32_t>{SimBusBackend::kErrorGenFailure});

  const std::filesystem::path again =
      std::filesystem::temp_directory_path() / "quellmark-read-failure-again.txt";
  const Ending replay = RunOnce("replay=" + path.string(), '1', &again);
  EXPECT_EQ(replay.divergence, "");
  EXPECT_EQ(replay.outcome, SessionOutcome::kUpdated);
  EXPECT_EQ(replay.log, first.log);
  // The replay's own recording fails the same read, after the same request.
  const auto kinds = [](const std::string& text) {
    std::string out;
    for (const std::string& line : Lines(text)) {
      const std::size_t at = line.find(' ', line.find(' ') + 1);
      out += at == std::string::npos ? line : line.substr(at + 1, line.find(' ', at + 1) - at);
      out += '\n';
    }
    return out;
  };
  EXPECT_EQ(kinds(ReadAll(again)), kinds(ReadAll(path)));
  std::filesystem::remove(path);
  std::filesystem::remove(again);
}

// The model held against a recording of itself agrees; each planted difference in the model
// (a status bit, a version, a checksum, a rejoin delay) is reported at its request.
TEST(SimulatorHeldAgainstRecording, ReportsEachPlantedDifferenceAtItsRequest) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / "quellmark-held-against.txt";
  ASSERT_EQ(RunOnce("", '3', &path).outcome, SessionOutcome::kUpdated);
  std::string error;
  const std::optional<Recording> recording = ParseRecording(ReadAll(path), error);
  std::filesystem::remove(path);
  ASSERT_TRUE(recording) << error;
  EXPECT_EQ(HoldSimulatorAgainst(*recording, 0, SimConfig{}, 0), std::vector<std::string>{});

  // The number of the first request with `command`, as a replay counts them.
  const auto numberOf = [&recording](std::uint8_t command) {
    std::size_t n = 0;
    for (const RecordedEvent& event : recording->events) {
      if (event.kind == RecordedKind::kOut) {
        ++n;
        if (event.report[2] == kSignature0 && event.report[4] == command) {
          return std::to_string(n);
        }
      }
    }
    return std::string("none");
  };
  SimConfig bootLoader;
  bootLoader.startInBootLoader = true;
  SimConfig older;
  older.firmwareVersion = {'V', 3, 0, 7};
  SimConfig corrupt;
  corrupt.corrupt = SimCorruption{SimTarget::kImage0, 5};
  SimConfig slowRejoin;
  slowRejoin.rejoinDelayMs = 3000;
  const struct {
    const char* name;
    SimConfig config;
    std::string first;
  } kPlanted[] = {
      {"status bit", bootLoader, "request 1: recorded answer 0207feff0700"},
      {"version", older, "request 2: recorded answer 0208feff085603000800"},
      {"checksum", corrupt,
       "request " + numberOf(USBUID_ISP_EFM8_CMD_CHECKSUM) + ": recorded answer 0205feff05"},
      {"rejoin delay", slowRejoin,
       "request " + numberOf(USBUID_ISP_EFM8_CMD_JUMP_ISP) +
           ": joining the bus 1500 ms after it in the recording, 3000 ms in the simulator"},
  };
  for (const auto& planted : kPlanted) {
    const std::vector<std::string> differences =
        HoldSimulatorAgainst(*recording, 0, planted.config, 0);
    ASSERT_FALSE(differences.empty()) << planted.name;
    EXPECT_EQ(differences.front().rfind(planted.first, 0), 0U)
        << planted.name << ": " << differences.front();
  }
}

}  // namespace
}  // namespace quellmark
