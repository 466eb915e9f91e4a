// The Windows result file on the real file system. Every case works under a folder of its own in
// C:\Users\Public, never in the product's folder, and removes it afterwards.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "engine/engine_ui.h"
#include "ui/win32/result_file_win32.h"

namespace quellmark {
namespace {

// Runs Win32ResultFile on real folders and checks the outcome with direct Windows calls, so that
// the class is not its own witness. The fixture only picks a unique folder name: a case that needs
// the folder creates it through CreateDirectoryPath, and the fixture's destructor removes the
// whole tree. Paths stay in UTF-8, as the class takes them, and pass through Wide for the checks.
// Wide asks for the length first and gives explicit sizes both times, so no terminator ends up in
// the result.
std::wstring Wide(const std::string& utf8) {
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would pass for a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The file's raw bytes, so that a byte-order mark or a wide encoding would show.
std::string ReadBytes(const std::wstring& path) {
  // Sharing for reading only makes this open fail while anyone holds the file for writing, so an
  // append that left its handle open would show up here.
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // This text equals no expected content, so a failed open shows in the comparison's message
    // instead of passing for an empty file.
    return "<cannot open>";
  }
  std::string bytes;
  char buffer[256];
  DWORD got = 0;
  // At the end of the file ReadFile succeeds with zero bytes, so the count has to be tested as
  // well as the result.
  while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

class Win32ResultFileTest : public ::testing::Test {
 protected:
  // The process id keeps parallel test programs apart. The counter is shared by all cases of this
  // process and separates two that start within the same clock tick.
  Win32ResultFileTest() {
    static std::atomic<unsigned> counter{0};
    name_ = "Corvane-test-" + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64()) + "-" + std::to_string(counter++);
    base_ = "C:\\Users\\Public\\" + name_ + "\\";
  }
  ~Win32ResultFileTest() override {
    // With an error code remove_all does not throw for file system errors, which must not leave a
    // destructor. A folder that was never made, as in the refusal case, is no error.
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(Wide(base_)), ignored);
  }

  std::string name_;  // unique to this case
  std::string base_;  // C:\Users\Public\<name_>\, missing at the start
};

TEST_F(Win32ResultFileTest, CreatesMissingParentAndFolderThenAppendsTheVersionTwice) {
  const std::string folder = base_ + "Corvane\\";
  Win32ResultFile file(folder);
  // The base folder has to be missing, so that the next call must create two levels, the base and
  // the folder in it.
  ASSERT_FALSE(Exists(Wide(base_)));

  EXPECT_TRUE(file.CreateDirectoryPath(file.ResultDirectory()));
  EXPECT_TRUE(IsFolder(Wide(base_)));
  EXPECT_TRUE(IsFolder(Wide(folder)));

  const std::wstring target = Wide(folder + kResultFileName);
  EXPECT_TRUE(file.AppendResultFile(file.ResultDirectory(), kResultFileName, "V309"));
  EXPECT_EQ(ReadBytes(target), "V309");  // four bytes: no byte-order mark, no wide text

  EXPECT_TRUE(file.CreateDirectoryPath(file.ResultDirectory())) << "when it already exists";
  EXPECT_TRUE(file.AppendResultFile(file.ResultDirectory(), kResultFileName, "V309"));
  // The second append adds to the first, so the file holds eight bytes with no separator or line
  // break.
  EXPECT_EQ(ReadBytes(target), "V309V309");
}

TEST_F(Win32ResultFileTest, NonAsciiFolderNamesReachTheSystemAsUtf16) {
  const std::string folder = base_ + "\xC3\x86r\xC3\xB8\\";  // "Ærø" in UTF-8
  // Spelled directly in UTF-16 rather than through Wide: the bytes C3 86 are U+00C6 and C3 B8 are
  // U+00F8. A class that read the bytes in another code page would create a differently named
  // folder, and IsFolder would fail.
  const std::wstring wideFolder = Wide(base_) + L"\u00C6r\u00F8\\";
  Win32ResultFile file(folder);
  EXPECT_TRUE(file.CreateDirectoryPath(folder));
  EXPECT_TRUE(IsFolder(wideFolder));
  EXPECT_TRUE(file.AppendResultFile(folder, kResultFileName, "V309"));
  EXPECT_EQ(ReadBytes(wideFolder + L"PelorixFW.txt"), "V309");
}

TEST_F(Win32ResultFileTest, RefusesPathsWithoutADriveAndCreatesNothing) {
  Win32ResultFile file(base_);
  // The first and third paths could resolve to the base folder, the relative one to a folder in
  // the current directory, so the loop looks in both places. The third does name a drive and is
  // refused for its forward slashes.
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"LeadingBackslash", "\\Users\\Public\\" + name_ + "\\"},
      {"Relative", name_ + "\\sub\\"},
      {"ForwardSlashes", "C:/Users/Public/" + name_ + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(file.CreateDirectoryPath(c.path));
    EXPECT_FALSE(Exists(Wide(base_)));
    EXPECT_FALSE(Exists(Wide(name_)));
  }
}

TEST_F(Win32ResultFileTest, FailsOnPathsItCannotConvertOrFilesItCannotOpen) {
  Win32ResultFile file(base_);
  // The base folder exists from here on, so the failures below come from the missing subfolder,
  // the bad byte or the open file. The byte FF never occurs in valid UTF-8.
  ASSERT_TRUE(file.CreateDirectoryPath(base_));
  const std::wstring target = Wide(base_ + kResultFileName);

  EXPECT_FALSE(file.AppendResultFile(base_ + "missing\\", kResultFileName, "V309"))
      << "missing folder";
  EXPECT_FALSE(Exists(Wide(base_ + "missing"))) << "the append made a folder";
  EXPECT_FALSE(file.CreateDirectoryPath(base_ + "\xFF\\")) << "not UTF-8";
  EXPECT_FALSE(file.AppendResultFile(base_ + "\xFF\\", kResultFileName, "V309")) << "not UTF-8";

  // This puts the file in place for the holder, which opens existing files only, and gives it
  // known content. After the refused append it must still read V309: a second copy or an empty
  // file would both show.
  ASSERT_TRUE(file.AppendResultFile(base_, kResultFileName, "V309"));
  // Another holder that only reads and shares everything: the append still fails, because the
  // tool opens the file exclusively, and leaves the file as it was.
  const HANDLE holder = CreateFileW(target.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(file.AppendResultFile(base_, kResultFileName, "V309")) << "file held open";
  CloseHandle(holder);
  EXPECT_EQ(ReadBytes(target), "V309");
}

}  // namespace
}  // namespace quellmark
