#include "ui/win32/result_file_win32.h"

#include <windows.h>

#include <climits>
#include <optional>
#include <utility>

#include "ui/result_file.h"

namespace quellmark {
namespace {

// Text that is not UTF-8 gives nothing rather than a path with replacement characters, which
// could name some other file.
std::optional<std::wstring> Widen(const std::string& text) {
  if (text.empty()) {
    return std::wstring();
  }
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) !=
      length) {
    return std::nullopt;
  }
  return wide;
}

class Win32Folders final : public Folders {
 public:
  bool IsDirectory(const std::string& path) override {
    const auto wide = Widen(path);
    if (!wide) {
      return false;
    }
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  }
  bool MakeDirectory(const std::string& path) override {
    const auto wide = Widen(path);
    return wide && CreateDirectoryW(wide->c_str(), nullptr) != 0;
  }
};

bool WriteAll(HANDLE file, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const std::size_t chunk = text.size() - done;
    const DWORD ask = chunk > 0x40000000U ? 0x40000000U : static_cast<DWORD>(chunk);
    DWORD n = 0;
    if (!WriteFile(file, text.data() + done, ask, &n, nullptr) || n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

Win32ResultFile::Win32ResultFile(std::string directory) : resultDirectory(std::move(directory)) {}

std::string Win32ResultFile::ResultDirectory() const { return resultDirectory; }

int Win32ResultFile::CreateDirectoryPath(const std::string& path) {
  Win32Folders folders;
  return quellmark::CreateDirectoryPath(path, PathStyle::kWindows, folders);
}

bool Win32ResultFile::AppendResultFile(const std::string& directory, const std::string& fileName,
                                       const std::string& text) {
  const auto path = Widen(directory + fileName);
  if (!path) {
    return false;
  }
  // Opened as the tool always has: read and write, no sharing (another writer makes this fail
  // rather than interleave), an inheritable handle, created when missing and kept when present.
  SECURITY_ATTRIBUTES security{};
  security.nLength = sizeof(security);
  security.bInheritHandle = TRUE;
  const HANDLE file = CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, 0, &security,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  // WriteFile hands the bytes straight to the system, so there is no runtime buffer to flush
  // before the close.
  const LARGE_INTEGER zero{};
  const bool written = SetFilePointerEx(file, zero, nullptr, FILE_END) != 0 && WriteAll(file, text);
  const bool closed = CloseHandle(file) != 0;
  return written && closed;
}

}  // namespace quellmark
