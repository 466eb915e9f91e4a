#include <windows.h>

#include <string>

#include "base/win32/utf16.h"
#include "bundle/exe_file.h"

namespace quellmark {
namespace {

// The longest path Windows has, in UTF-16 units.
constexpr std::size_t kLongestPath = 32768;

class Win32ExeFile final : public ExeFile {
 public:
  explicit Win32ExeFile(HANDLE handle) : handle_(handle) {}
  Win32ExeFile(const Win32ExeFile&) = delete;
  Win32ExeFile& operator=(const Win32ExeFile&) = delete;
  ~Win32ExeFile() override { CloseHandle(handle_); }

  std::optional<std::uint64_t> Size() override {
    DWORD high = 0;
    const DWORD low = GetFileSize(handle_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
      return std::nullopt;
    }
    return (static_cast<std::uint64_t>(high) << 32) | low;
  }

  bool Seek(std::uint64_t offset) override {
    // With the high word given, offsets from 2 GiB up are not taken for negative distances.
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low =
        SetFilePointer(handle_, static_cast<LONG>(offset & 0xFFFFFFFFU), &high, FILE_BEGIN);
    return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
  }

  // A synchronous ReadFile on a disk file returns fewer bytes than asked only at the end.
  bool Read(std::span<std::uint8_t> buffer, std::size_t& got) override {
    got = 0;
    while (got < buffer.size()) {
      const std::size_t chunk = buffer.size() - got;
      const DWORD ask = chunk > 0x40000000U ? 0x40000000U : static_cast<DWORD>(chunk);
      DWORD n = 0;
      if (!ReadFile(handle_, buffer.data() + got, ask, &n, nullptr)) {
        return false;
      }
      if (n == 0) {
        break;
      }
      got += n;
    }
    return true;
  }

 private:
  HANDLE handle_;
};

std::unique_ptr<ExeFile> OpenWide(const wchar_t* path) {
  const HANDLE handle =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  return std::make_unique<Win32ExeFile>(handle);
}

}  // namespace

std::unique_ptr<ExeFile> OpenExeFile(const std::string& path) {
  const auto wide = Widen(path);
  return wide ? OpenWide(wide->c_str()) : nullptr;
}

std::unique_ptr<ExeFile> OpenOwnExecutable() {
  // The path may be longer than MAX_PATH (a deep folder, long names): the buffer grows until the
  // whole path fits. A path cut short could name some other file, so it is never opened.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return nullptr;
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    if (path.size() >= kLongestPath) {
      return nullptr;
    }
    path.resize(path.size() * 2);
  }
  // Beyond MAX_PATH, CreateFileW takes a path only in its long form, unless the machine allows
  // long paths for every program.
  if (path.size() >= MAX_PATH && path.rfind(L"\\\\", 0) != 0) {
    path.insert(0, L"\\\\?\\");
  } else if (path.size() >= MAX_PATH && path.rfind(L"\\\\?\\", 0) != 0) {
    path.replace(0, 2, L"\\\\?\\UNC\\");  // \\server\share
  }
  return OpenWide(path.c_str());
}

}  // namespace quellmark
