// Stand-ins for what the engine drives: the HID link, the dialog and the result file. Each
// records every call in order, so a test can check what happened and in which sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/engine_ui.h"
#include "hid/hid_link.h"
#include "protocol/isp_report.h"

namespace quellmark::test {

// Digits are taken from the low end and put in front, then zeros fill up to `width`: 0x100 with
// width 4 gives "100", then "0100". A longer value is never cut.
inline std::string Hex(unsigned value, int width = 0) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  // The body runs at least once, so that zero gives "0" and not an empty string.
  do {
    text.insert(text.begin(), kDigits[value % 16]);
    value /= 16;
  } while (value != 0);
  while (static_cast<int>(text.size()) < width) {
    text.insert(text.begin(), '0');
  }
  return text;
}

// "STATUS", "ERASE", ... for a request; "slice#<seq>:<n>" for a slice.
inline std::string Describe(const IspReport& report) {
  // The two signature bytes mark a request, whose command is in byte 4. In any other report the
  // same two bytes are the slice's sequence number.
  if (report[2] == kSignature0 && report[3] == kSignature1) {
    switch (report[4]) {
      case USBUID_ISP_EFM8_CMD_IMAGE_INFO:
        return "IMAGE_INFO";
      case USBUID_ISP_EFM8_CMD_JUMP_ISP:
        return "JUMP_ISP";
      case USBUID_ISP_EFM8_CMD_ERASE:
        return "ERASE";
      case USBUID_ISP_EFM8_CMD_CHECKSUM:
        return "CHECKSUM";
      case USBUID_ISP_EFM8_CMD_DEVICE_STATUS:
        return "STATUS";
      case USBUID_ISP_EFM8_CMD_DEVICE_VERSION:
        return "VERSION";
      case USBUID_ISP_EFM8_CMD_CHIP1_PREPARE:
        return "CHIP1_PREPARE";
      case USBUID_ISP_EFM8_CMD_CHIP1_ENABLE:
        return "CHIP1_ENABLE";
      case USBUID_ISP_EFM8_CMD_CHIP1_ERASE:
        return "CHIP1_ERASE";
      case USBUID_ISP_EFM8_CMD_CHIP1_VERIFY:
        return "CHIP1_VERIFY";
      case USBUID_ISP_EFM8_CMD_CHIP1_END:
        return "CHIP1_END";
      case USBUID_ISP_EFM8_CMD_CHIP2_START:
        return "CHIP2_START";
      // An unnamed command still shows its number, so a transcript never loses a request.
      default:
        return "request " + std::to_string(report[4]);
    }
  }
  // The sequence number is stored low byte first: bytes 0x2C and 0x01 give 44 | 256 = 300, so a
  // slice of 59 bytes reads "slice#300:59".
  return "slice#" + std::to_string(report[2] | report[3] << 8) + ":" + std::to_string(report[1]);
}

class FakeHidLink final : public HidLink {
 public:
  // The cases hand reports to the engine themselves.
  void SetEvents(HidLinkEvents* /*events*/) override {}
  HidLinkState& State() override { return state; }
  // With no `openDevice` set the link state stays as it was, which lets a test have discovery fail
  // while an adapter from earlier is still open.
  bool OpenHidDevice(std::uint16_t vendorId, std::uint16_t productId,
                     std::uint16_t versionNumber) override {
    calls.push_back("OpenHidDevice " + Hex(vendorId, 4) + " " + Hex(productId, 4) + " " +
                    Hex(versionNumber, 4));
    return openDevice ? openDevice(state) : 0;
  }
  void WakeReader() override { calls.push_back("WakeReader"); }
  // The report is recorded before `onSend` runs, so the callback already finds it as the last
  // element of `sent`.
  void SendReport(const IspReport& report) override {
    calls.push_back("SendReport " + Describe(report));
    sent.push_back(report);
    if (onSend) {
      onSend(report);
    }
  }
  // Only the handles are cleared; `deviceFound` and `threadsStarted` keep their values after a
  // close.
  void CloseHidDevice() override {
    calls.push_back("CloseHidDevice");
    state.readOpen = false;
    state.writeOpen = false;
  }

  // Every report sent, described, in order.
  std::vector<std::string> SentDescribed() const {
    std::vector<std::string> out;
    for (const IspReport& report : sent) {
      out.push_back(Describe(report));
    }
    return out;
  }
  // The adapter selected and opened, the link threads running.
  void Attach() {
    // Sets the state directly and records no call, so the transcript holds only what the engine
    // did.
    state.deviceFound = true;
    state.readOpen = true;
    state.writeOpen = true;
    state.threadsStarted = true;
  }

  HidLinkState state;
  // What discovery does to the link state and returns; null: finds nothing and returns 0.
  std::function<int(HidLinkState&)> openDevice;
  // Runs inside `SendReport`, before the engine gets control back; use it to look at the engine's
  // state at that moment.
  std::function<void(const IspReport&)> onSend;  // sees each report as it is sent
  // Holds the raw reports for checks on single bytes, while `calls` has them as text in order with
  // the other link calls.
  std::vector<IspReport> sent;
  std::vector<std::string> calls;
};

class FakeEngineUi final : public EngineUi {
 public:
  struct Progress {
    std::string text;
    std::uint16_t percent;
    bool operator==(const Progress&) const = default;
  };

  // Kept twice: the transcript shows the order of changes, the map only the latest one for each
  // button.
  void EnableButton(ButtonId button, bool enable) override {
    calls.push_back((enable ? "Enable " : "Disable ") + Name(button));
    enabled[button] = enable;
  }
  void ShowButton(ButtonId button) override {
    calls.push_back("Show " + Name(button));
    shown.insert(button);
  }
  void SetBarColour(std::uint32_t argb) override {
    // The two known colours get names and any other is written as eight hex digits, so an
    // unexpected one can be read from the failed comparison.
    calls.push_back(argb == kBarGold    ? "Bar gold"
                    : argb == kBarGreen ? "Bar green"
                                        : "Bar colour " + Hex(argb, 8));
  }
  void SetBarPosition(int percent) override { calls.push_back("Bar " + std::to_string(percent)); }
  void PostProgress(std::string text, std::uint16_t percent) override {
    calls.push_back("Progress '" + text + "' " + std::to_string(percent));
    // The text is moved only here, after the transcript line above has used it.
    progress.push_back({std::move(text), percent});
  }
  // No time passes in this fake: the call is only noted, and a test fires the timer itself through
  // the engine's `OnTimer`.
  void SetScanTimer(std::uint32_t milliseconds) override {
    calls.push_back("SetScanTimer " + std::to_string(milliseconds));
  }
  void KillScanTimer() override { calls.push_back("KillScanTimer"); }
  // Kept apart from `calls`, whose transcripts are the dialog's own.
  void SetWaitTimer(EngineTimer id, std::uint32_t milliseconds) override {
    // Arming a timer again replaces its period, so the map holds just the timers armed now.
    waitTimers[id] = milliseconds;
  }
  void KillWaitTimer(EngineTimer id) override { waitTimers.erase(id); }

  // Whether the last change of `button` enabled it; false when it was never changed.
  bool IsEnabled(ButtonId button) const {
    // Looks the button up without inserting it, so asking about an untouched button leaves the map
    // unchanged.
    const auto it = enabled.find(button);
    return it != enabled.end() && it->second;
  }

  std::vector<std::string> calls;
  std::vector<Progress> progress;
  std::map<ButtonId, bool> enabled;
  std::set<ButtonId> shown;
  std::map<EngineTimer, std::uint32_t> waitTimers;  // armed, with their periods

 private:
  static std::string Name(ButtonId button) {
    switch (button) {
      case ButtonId::kClose:
        return "Close";
      case ButtonId::kUpdate:
        return "Update";
      case ButtonId::kScanDevices:
        return "ScanDevices";
    }
    // Reached only for a value outside the three named buttons, which is then shown as its number.
    return "button " + std::to_string(static_cast<int>(button));
  }
};

class FakeResultFile final : public ResultFile {
 public:
  struct Append {
    std::string directory;
    std::string fileName;
    std::string text;
    bool operator==(const Append&) const = default;
  };

  std::string ResultDirectory() const override { return directory; }
  bool CreateDirectoryPath(const std::string& path) override {
    created.push_back(path);
    return true;
  }
  // The attempt is recorded even when `appendSucceeds` is false, so a test can check what would
  // have been written and how the engine takes the failure.
  bool AppendResultFile(const std::string& dir, const std::string& fileName,
                        const std::string& text) override {
    appends.push_back({dir, fileName, text});
    return appendSucceeds;
  }

  // Nothing on disk is touched: this is only the text handed to the engine, and a test may replace
  // it.
  std::string directory = "/srv/public/Corvane/";
  bool appendSucceeds = true;
  std::vector<std::string> created;
  std::vector<Append> appends;
};

}  // namespace quellmark::test
