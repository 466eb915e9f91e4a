// The console program's ties to Windows: the standard handles, the console and the result
// file's folders.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "app/cli/console_platform.h"
#include "base/log_message.h"
#include "base/win32/utf16.h"
#include "ui/win32/result_file_win32.h"

namespace quellmark {
namespace {

bool IsConsole(DWORD stdHandle, DWORD& mode) {
  HANDLE handle = ::GetStdHandle(stdHandle);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode);
}

// Whether stderr is a console, where the bar is drawn; set once by PrepareConsole.
bool g_stderrIsConsole = false;

class Win32ConsoleSetup final : public ConsoleSetup {
 public:
  Win32ConsoleSetup() {
    // The log's lines end in "\r\n" already; text mode would make them "\r\r\n".
    std::fflush(stdout);
    std::fflush(stderr);
    ::_setmode(_fileno(stdout), _O_BINARY);
    ::_setmode(_fileno(stderr), _O_BINARY);
    DWORD mode = 0;
    g_stderrIsConsole = IsConsole(STD_ERROR_HANDLE, mode);
  }
  Win32ConsoleSetup(const Win32ConsoleSetup&) = delete;
  Win32ConsoleSetup& operator=(const Win32ConsoleSetup&) = delete;
};

}  // namespace

std::unique_ptr<ConsoleSetup> PrepareConsole() { return std::make_unique<Win32ConsoleSetup>(); }

// _isatty would also say yes for the NUL device.
bool StdinIsTerminal() {
  DWORD mode = 0;
  return IsConsole(STD_INPUT_HANDLE, mode);
}

bool StderrIsTerminal() { return g_stderrIsConsole; }

// A console takes "ESC[K" only with virtual terminal processing, which older Windows lacks and
// Wine's console accepts but prints as text: the bar pads with spaces on every console.
bool TerminalErasesWithEscape() { return false; }

std::size_t TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) &&
      info.srWindow.Right > info.srWindow.Left) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return static_cast<std::size_t>(columns);
  }
  return 80;
}

namespace {

// A console reads the bytes written to it in its own code page, which is not UTF-8 on most
// systems: non-ASCII text goes to it as UTF-16. Pieces of at most 8,192 characters, for the
// older consoles whose buffer for one write is 64 KB, never cutting a surrogate pair.
bool WriteToConsole(HANDLE console, const std::wstring& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    std::size_t piece = std::min<std::size_t>(text.size() - done, 8192);
    if (piece < text.size() - done && IS_HIGH_SURROGATE(text[done + piece - 1])) {
      --piece;
    }
    DWORD written = 0;
    if (!::WriteConsoleW(console, text.data() + done, static_cast<DWORD>(piece), &written,
                         nullptr) ||
        written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

bool WriteAllTo(int fd, const std::string& text, int& error) {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
    if (const std::optional<std::wstring> wide = Widen(text)) {
      if (WriteToConsole(handle, *wide)) {
        return true;
      }
      error = EIO;
      return false;
    }
    // Not UTF-8: the bytes as they are, which is what the user would have seen before.
  }
  // A pipe or a file: the UTF-8 bytes themselves.
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t chunk = text.size() - done;
    const unsigned ask = chunk > 0x40000000U ? 0x40000000U : static_cast<unsigned>(chunk);
    const int n = ::_write(fd, text.data() + done, ask);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    error = n == 0 ? ENOSPC : errno;
    return false;
  }
  return true;
}

void PrintTo(std::FILE* stream, const std::string& text) {
  DWORD mode = 0;
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(_fileno(stream)));
  if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode)) {
    std::fflush(stream);  // what the stream holds goes first
    int ignored = 0;
    WriteAllTo(_fileno(stream), text, ignored);
    return;
  }
  // Elsewhere the stream's own write, whose failure the caller reads from the stream.
  std::fputs(text.c_str(), stream);
}

void DiscardTypeAhead() { ::FlushConsoleInputBuffer(::GetStdHandle(STD_INPUT_HANDLE)); }

long CurrentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

std::FILE* OpenFileUtf8(const std::string& path, const char* mode) {
  const std::optional<std::wstring> widePath = Widen(path);
  const std::optional<std::wstring> wideMode = Widen(mode);
  if (!widePath || !wideMode) {
    errno = EINVAL;  // not UTF-8: it names no file
    return nullptr;
  }
  return ::_wfopen(widePath->c_str(), wideMode->c_str());
}

int DescriptorOf(std::FILE* file) { return ::_fileno(file); }

bool RemoveFileUtf8(const std::string& path) {
  const std::optional<std::wstring> widePath = Widen(path);
  return widePath && ::_wremove(widePath->c_str()) == 0;
}

std::unique_ptr<ResultFile> MakeResultFile(const std::string& directory) {
  return std::make_unique<Win32ResultFile>(directory);
}

std::string MakeScratchResultFolder(std::string& whyNot) {
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  if (length == 0 || length > MAX_PATH) {
    whyNot = "no temporary folder (error " + std::to_string(::GetLastError()) +
             "); set TEMP or use --result-dir";
    return {};
  }
  const std::wstring parent(temp, length);
  // A name nobody holds: the process id and a counter, tried until one is free.
  DWORD lastError = 0;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring folder = parent + L"quellmark-sim-" +
                                std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                std::to_wstring(::GetTickCount() + attempt);
    if (::CreateDirectoryW(folder.c_str(), nullptr)) {
      if (std::optional<std::string> narrow = Narrow(folder)) {
        return *narrow + "\\";
      }
      ::RemoveDirectoryW(folder.c_str());
      whyNot = "the temporary folder's name is not valid text; set TEMP or use --result-dir";
      return {};
    }
    lastError = ::GetLastError();
    if (lastError != ERROR_ALREADY_EXISTS) {
      break;
    }
  }
  whyNot = "cannot create a folder in " + Narrow(parent).value_or("the temporary folder") +
           " (error " + std::to_string(lastError) + "); set TEMP or use --result-dir";
  return {};
}

void RemoveFolderIfEmpty(const std::string& directory) {
  // RemoveDirectory refuses a folder that holds anything, which is exactly the rule.
  if (std::optional<std::wstring> wide = Widen(directory)) {
    ::RemoveDirectoryW(wide->c_str());
  }
}

PlatformHelp HelpForThisSystem() {
  return {
      QUELLMARK_N_(
          "(default:\n"
          "                      C:\\Users\\Public\\Corvane\\; with --simulate a new temporary\n"
          "                      folder, removed again when the run leaves no result)\n"),
      QUELLMARK_N_("130 stopped by Ctrl-C or\nCtrl-Break, 129 the console window closed, 143 "
                   "the session ended.\n")};
}

std::string SystemErrorText(std::uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring words = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
  LocalFree(text);
  // The system ends its words with a full stop and a line end; the caller ends the line.
  while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                            words.back() == L'.' || words.back() == L' ')) {
    words.pop_back();
  }
  const std::optional<std::string> narrow = Narrow(words);
  return narrow && !narrow->empty() ? *narrow : "error " + std::to_string(code);
}

// Windows gives every user the right to open the adapter; a refusal there is no matter of
// rights the user could change.
std::string NotPermittedAdvice() { return {}; }

}  // namespace quellmark
