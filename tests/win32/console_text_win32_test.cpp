// The console program's text on Windows: the characters themselves on a console, whatever its
// code page, and the UTF-8 bytes unchanged in a pipe or a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/cli/console_platform.h"

namespace quellmark {
namespace {

// Outside any one code page: German, a dash, Greek.
const std::string kUtf8 =
    "Gr\xc3\xb6\xc3\x9f"
    "e \xe2\x80\x93 \xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1";
const std::wstring kUtf16 = L"Gr\u00f6\u00dfe \u2013 \u0395\u03bb\u03bb\u03ac\u03b4\u03b1";

TEST(ConsoleTextTest, AConsoleShowsTheCharactersThemselves) {
  // A console of the test's own: under Wine a program without one is still told it has one.
  FreeConsole();
  ASSERT_TRUE(AllocConsole());
  const HANDLE buffer =
      CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(buffer, INVALID_HANDLE_VALUE);
  // Not UTF-8: bytes written as they are would show as other characters.
  const UINT codePage = GetConsoleOutputCP();
  ASSERT_NE(codePage, static_cast<UINT>(CP_UTF8));
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(buffer), _O_BINARY);
  ASSERT_GE(fd, 0);
  int error = 0;
  ASSERT_TRUE(WriteAllTo(fd, kUtf8, error)) << error;
  std::wstring shown(kUtf16.size(), L'\0');
  DWORD read = 0;
  ASSERT_TRUE(ReadConsoleOutputCharacterW(buffer, shown.data(), static_cast<DWORD>(shown.size()),
                                          COORD{0, 0}, &read));
  shown.resize(read);
  EXPECT_EQ(shown, kUtf16) << "code page " << codePage;
  _close(fd);  // closes the buffer too
  FreeConsole();
}

TEST(ConsoleTextTest, APipeAndAFileGetTheUtf8Bytes) {
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
  const int pipeFd = _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_BINARY);
  ASSERT_GE(pipeFd, 0);
  int error = 0;
  ASSERT_TRUE(WriteAllTo(pipeFd, kUtf8 + "\r\n", error)) << error;
  _close(pipeFd);
  std::string piped(256, '\0');
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(readEnd, piped.data(), static_cast<DWORD>(piped.size()), &got, nullptr));
  piped.resize(got);
  CloseHandle(readEnd);
  EXPECT_EQ(piped, kUtf8 + "\r\n");

  wchar_t folder[MAX_PATH + 1] = {};
  wchar_t path[MAX_PATH + 1] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH + 1, folder), 0U);
  ASSERT_NE(GetTempFileNameW(folder, L"qmk", 0, path), 0U);
  std::FILE* file = _wfopen(path, L"wb");
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(WriteAllTo(_fileno(file), kUtf8 + "\r\n", error)) << error;
  std::fclose(file);
  file = _wfopen(path, L"rb");
  ASSERT_NE(file, nullptr);
  std::string stored(256, '\0');
  stored.resize(std::fread(stored.data(), 1, stored.size(), file));
  std::fclose(file);
  DeleteFileW(path);
  EXPECT_EQ(stored, kUtf8 + "\r\n");
}

}  // namespace
}  // namespace quellmark
