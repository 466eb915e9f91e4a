#pragma once

#include <cstdint>
#include <string>

namespace quellmark {

// The buttons the engine enables and shows. Which control of a window each one is, is that
// front end's own business.
enum class ButtonId : std::uint8_t { kClose, kUpdate, kScanDevices };

// The engine's timers. Each ends in UpdateEngine::OnTimer with its id (TimerIdOf); the ids are
// the ones a window's timers carry, and they appear in traces.
enum class EngineTimer : int {
  kScan = 1,      // the scan of detection and of the boot loader's return
  kExchange = 2,  // bounds the wait for an answer to what was sent
  kStage = 3,     // bounds the boot loader's return, or the chip 1 erase
};
constexpr int TimerIdOf(EngineTimer timer) { return static_cast<int>(timer); }

inline constexpr std::uint32_t kBarGold = 0xFFFFD700;   // ARGB
inline constexpr std::uint32_t kBarGreen = 0xFF008000;  // after the microcontroller's last slice

// The dialog as the engine drives it. Every call is made on the UI thread.
class EngineUi {
 public:
  virtual ~EngineUi() = default;
  virtual void EnableButton(ButtonId button, bool enable) = 0;
  virtual void ShowButton(ButtonId button) = 0;       // a normal show; nothing ever hides one again
  virtual void SetBarColour(std::uint32_t argb) = 0;  // redraws the bar
  virtual void SetBarPosition(int percent) = 0;       // clamped to 0..100 by the bar
  // Hands a progress text and percent to the progress display as a posted record.
  virtual void PostProgress(std::string text, std::uint16_t percent) = 0;
  // The scan timer (EngineTimer::kScan) is one-shot: its handler kills it before scanning.
  virtual void SetScanTimer(std::uint32_t milliseconds) = 0;
  virtual void KillScanTimer() = 0;
  // The wait timers: one-shot like the scan timer, and arming one that is armed replaces it.
  virtual void SetWaitTimer(EngineTimer id, std::uint32_t milliseconds) = 0;
  virtual void KillWaitTimer(EngineTimer id) = 0;
};

// The machine-wide file in which each verified update leaves the version it installed.
class ResultFile {
 public:
  virtual ~ResultFile() = default;
  // Folder, ending with the platform's separator ("C:\Users\Public\Corvane\" on Windows).
  virtual std::string ResultDirectory() const = 0;
  // Creates every missing folder of `path`: true when they all exist afterwards.
  virtual bool CreateDirectoryPath(const std::string& path) = 0;
  // Appends `text` as single-byte text to directory + fileName, creating the file, never
  // truncating it. False when the file could not be opened, written or closed.
  virtual bool AppendResultFile(const std::string& directory, const std::string& fileName,
                                const std::string& text) = 0;
};

inline constexpr const char* kResultFileName = "PelorixFW.txt";

}  // namespace quellmark
