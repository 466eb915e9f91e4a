#include "ui/win32/result_file_win32.h"

#include <windows.h>

#include <climits>
#include <optional>
#include <utility>

#include "base/win32/utf16.h"
#include "ui/result_file.h"

namespace quellmark {
namespace {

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

bool Win32ResultFile::CreateDirectoryPath(const std::string& path) {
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
