/*
 * Builds the dialog's FlightRecorder from a header, a tick-count clock and an opener that passes
 * file names to the wide-character API.
 */
#include "app/win32/dialog_flight_recorder.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>

#include "base/win32/utf16.h"

namespace quellmark {

std::unique_ptr<FlightRecorder> MakeDialogFlightRecorder(const std::string& program,
                                                         const std::string& folder) {
  return std::make_unique<FlightRecorder>(
      folder, OwnRecordingHeader(program, "Windows"),
      [] { return std::chrono::milliseconds(::GetTickCount64()); },
      [](const std::string& name) -> std::FILE* {
        const std::optional<std::wstring> wide = Widen(name);
        if (!wide) {
          // A name that Widen refuses never reaches _wfopen, so errno is set here as a failed open
          // would set it.
          errno = EINVAL;
          return nullptr;
        }
        return ::_wfopen(wide->c_str(), L"wb");
      });
}

}  // namespace quellmark
