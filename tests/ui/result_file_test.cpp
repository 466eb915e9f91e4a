// Creating the result folder, over a fake folder tree for both path styles, and the Linux result
// file on the real file system in a temporary folder.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine_ui.h"
#include "ui/linux/result_file_posix.h"
#include "ui/result_file.h"

namespace quellmark {
namespace {

// Behaves like a real tree: creating needs an existing parent and fails on an existing folder,
// so creating out of order or creating twice shows up as a failure.
class FakeFolders final : public Folders {
 public:
  FakeFolders(char separator, std::set<std::string> existing, std::set<std::string> refused)
      : separator_(separator), existing_(std::move(existing)), refused_(std::move(refused)) {}

  // Paths are compared as exact text, so a folder asked for with a trailing separator would not be
  // found.
  bool IsDirectory(const std::string& path) override { return existing_.count(path) != 0; }

  bool MakeDirectory(const std::string& path) override {
    // Recorded before any check, so refused and repeated creations show in the list too.
    attempts.push_back(path);
    // The parent is what stands before the last separator: "C:\Users" gives "C:", and "/srv" gives
    // the empty string. That is why the POSIX rows list "" as an existing folder. A path without a
    // separator has no parent and cannot be created.
    const std::size_t cut = path.rfind(separator_);
    const bool parentExists = cut != std::string::npos && existing_.count(path.substr(0, cut)) != 0;
    if (!parentExists || existing_.count(path) != 0 || refused_.count(path) != 0) {
      return false;
    }
    existing_.insert(path);
    return true;
  }

  std::vector<std::string> attempts;

 private:
  char separator_;
  std::set<std::string> existing_;
  std::set<std::string> refused_;
};

// "C:\1", "C:\1\2", ... down to `depth` folders.
std::vector<std::string> Nested(const std::string& root, char separator, int depth) {
  // Nested("C:", '\\', 9) gives nine paths, from "C:\1" to "C:\1\2\3\4\5\6\7\8\9", which is the
  // order in which they must be created.
  std::vector<std::string> paths;
  std::string path = root;
  for (int k = 1; k <= depth; ++k) {
    // to_string is needed before the addition: a char plus a std::string makes text, while a char
    // plus the int would add two numbers.
    path += separator + std::to_string(k);
    paths.push_back(path);
  }
  return paths;
}

// A case passes only when both the answer and the exact list of attempts match. An empty list with
// created false means that the path was refused before the tree was touched.
struct CreateCase {
  const char* name;
  PathStyle style;
  std::string path;
  std::set<std::string> existing;  // the root ("C:" or "") stands for an existing drive
  std::set<std::string> refused;   // folders whose creation fails
  bool created;
  std::vector<std::string> attempts;  // creations tried, in order
};

// The limit is ten components, with the root counted as one: "C:" and nine folders pass, "C:" and
// ten are refused. On POSIX the empty text before the first slash is the root, so "/1/" to "/10/"
// is eleven. Text after the last separator is not counted, as the row ending in "\9\file" shows.
const std::vector<CreateCase>& CreateCases() {
  const auto w = PathStyle::kWindows;
  const auto p = PathStyle::kPosix;
  // Some refused rows list a root that would let creation succeed, such as "" for the path with a
  // leading backslash and "C:" for the drive path under POSIX. The refusal then has to come from
  // the form of the path and not from a missing parent.
  static const std::vector<CreateCase> cases = {
      {"PublicFolderOnABareDrive",
       w,
       "C:\\Users\\Public\\Corvane\\",
       {"C:"},
       {},
       true,
       {"C:\\Users", "C:\\Users\\Public", "C:\\Users\\Public\\Corvane"}},
      {"ExistingFoldersAreLeftAlone",
       w,
       "C:\\Users\\Public\\Corvane\\",
       {"C:", "C:\\Users", "C:\\Users\\Public"},
       {},
       true,
       {"C:\\Users\\Public\\Corvane"}},
      {"EverythingExists",
       w,
       "C:\\Users\\Public\\Corvane\\",
       {"C:", "C:\\Users", "C:\\Users\\Public", "C:\\Users\\Public\\Corvane"},
       {},
       true,
       {}},
      {"TextAfterTheLastSeparatorIsNoFolder",
       w,
       "C:\\Users\\Public\\Corvane\\PelorixFW.txt",
       {"C:"},
       {},
       true,
       {"C:\\Users", "C:\\Users\\Public", "C:\\Users\\Public\\Corvane"}},
      {"OtherDriveLetter", w, "D:\\Corvane\\", {"D:"}, {}, true, {"D:\\Corvane"}},
      {"FailedCreationStopsAtOnceEarlierFoldersStay",
       w,
       "C:\\Users\\Public\\Corvane\\",
       {"C:"},
       {"C:\\Users\\Public"},
       false,
       {"C:\\Users", "C:\\Users\\Public"}},
      {"NoDriveLeadingSeparator", w, "\\Users\\Public\\Corvane\\", {"C:", ""}, {}, false, {}},
      {"NoDriveRelativePath", w, "Users\\Public\\", {"C:"}, {}, false, {}},
      {"NoDriveColonAtIndexTwo", w, "CC:\\Users\\", {"C:"}, {}, false, {}},
      {"NoDriveOneLetter", w, "C\\Users\\", {"C:"}, {}, false, {}},
      {"NoSeparatorAtAll", w, "C:", {"C:"}, {}, false, {}},
      {"EmptyPath", w, "", {"C:"}, {}, false, {}},
      {"ForwardSlashesAreNotWindowsSeparators", w, "C:/Users/Public/", {"C:"}, {}, false, {}},
      {"TenComponentsAreHandled",
       w,
       "C:\\1\\2\\3\\4\\5\\6\\7\\8\\9\\",
       {"C:"},
       {},
       true,
       Nested("C:", '\\', 9)},
      {"TenComponentsAndAFileName",
       w,
       "C:\\1\\2\\3\\4\\5\\6\\7\\8\\9\\file",
       {"C:"},
       {},
       true,
       Nested("C:", '\\', 9)},
      {"ElevenComponentsAreRefusedUpFront",
       w,
       "C:\\1\\2\\3\\4\\5\\6\\7\\8\\9\\10\\",
       {"C:"},
       {},
       false,
       {}},
      {"PosixAbsolutePath",
       p,
       "/var/lib/corvane/",
       {"", "/var"},
       {},
       true,
       {"/var/lib", "/var/lib/corvane"}},
      {"PosixFileNameIgnored", p, "/srv/PelorixFW.txt", {""}, {}, true, {"/srv"}},
      {"PosixRootOnly", p, "/", {""}, {}, true, {}},
      {"PosixRelativePathRefused", p, "var/lib/", {""}, {}, false, {}},
      {"PosixDrivePathRefused", p, "C:\\Users\\", {"", "C:"}, {}, false, {}},
      {"PosixFailedCreation", p, "/a/b/c/", {""}, {"/a/b"}, false, {"/a", "/a/b"}},
      {"PosixElevenComponentsRefused", p, "/1/2/3/4/5/6/7/8/9/10/", {""}, {}, false, {}},
  };
  return cases;
}

TEST(CreateDirectoryPath, CreatesMissingFoldersInOrderOrRefuses) {
  for (const auto& c : CreateCases()) {
    SCOPED_TRACE(c.name);
    // The fake splits paths at the same separator as the style under test; with the other one it
    // would find no parent and fail each creation.
    FakeFolders folders(c.style == PathStyle::kWindows ? '\\' : '/', c.existing, c.refused);
    EXPECT_EQ(CreateDirectoryPath(c.path, c.style, folders), c.created);
    // Comparing the whole list also catches an attempt on a folder that already exists, and any
    // attempt made after the first failure.
    EXPECT_EQ(folders.attempts, c.attempts);
  }
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quellmark-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X's in place, so it needs the string's own
    // writable buffer. The name is therefore read from pattern afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("cannot make a temporary folder");
    }
    // The trailing slash lets tests append a name directly, and gives the form in which result
    // folders are passed around here.
    path_ = pattern + "/";
  }
  // Two copies would share one path, and the first to be destroyed would delete the folder under
  // the other.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    // With an error code remove_all reports a failed deletion instead of throwing
    // filesystem_error, which would end the program when thrown from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Reads the bytes as they are, white space included. A file that cannot be opened reads as an
// empty string, so compare with non-empty content when the file's existence matters.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

mode_t ModeOf(const std::string& path) {
  // Zeroed first, so that after a failed stat, which EXPECT records without stopping, the caller
  // gets mode 0 and not an undefined value.
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode;
}

TEST(PosixResultFile, CreatesTheFolderThenAppendsTheVersionWithoutTruncating) {
  const TempFolder temp;
  const std::string folder = temp.path() + "lib/corvane/";
  PosixResultFile file(folder);
  ASSERT_EQ(file.ResultDirectory(), folder);

  // The mask belongs to the whole process. Use only EXPECT until it is restored: a failing ASSERT
  // returns from the test and would leave mask 0 for the tests after it.
  const mode_t savedMask = ::umask(0);  // so that the modes seen are the ones asked for
  EXPECT_TRUE(file.CreateDirectoryPath(file.ResultDirectory()));
  const bool firstAppend = file.AppendResultFile(file.ResultDirectory(), kResultFileName, "V309");
  ::umask(savedMask);

  const std::string target = folder + kResultFileName;
  EXPECT_TRUE(firstAppend);
  // Both the intermediate folder and the last one are checked, as each is created separately and
  // needs the same mode.
  for (const std::string& made : {temp.path() + "lib", folder}) {
    EXPECT_TRUE(S_ISDIR(ModeOf(made))) << made;
    // The mask 07777 drops the file type bits and keeps the permissions with the set-id and sticky
    // bits, so an extra special bit would fail here too.
    EXPECT_EQ(ModeOf(made) & 07777, 0755U) << made;
  }
  EXPECT_EQ(ModeOf(target) & 07777, 0644U);
  EXPECT_EQ(ReadAll(target), "V309");

  EXPECT_TRUE(file.CreateDirectoryPath(file.ResultDirectory())) << "when it already exists";
  EXPECT_TRUE(file.AppendResultFile(file.ResultDirectory(), kResultFileName, "V309"));
  // The second append lands after the first, with no separator between them; a truncating open
  // would leave a single "V309".
  EXPECT_EQ(ReadAll(target), "V309V309");
}

TEST(PosixResultFile, AFileInTheWayFailsTheFolderCreation) {
  const TempFolder temp;
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the next line uses its name.
  std::ofstream(temp.path() + "corvane") << "not a folder";
  PosixResultFile file(temp.path() + "corvane/");
  EXPECT_FALSE(file.CreateDirectoryPath(temp.path() + "corvane/"));
  // The same file now stands in the middle of the path, so the failure comes from a parent that is
  // no folder and not from the last component.
  EXPECT_FALSE(file.CreateDirectoryPath(temp.path() + "corvane/sub/"));
}

TEST(PosixResultFile, AppendFailsWhereTheFileCannotBeOpenedOrWritten) {
  const TempFolder temp;
  // A folder takes the result file's own name, so opening that name for writing fails although the
  // folder around it is writable.
  ASSERT_EQ(::mkdir((temp.path() + kResultFileName).c_str(), 0755), 0);
  struct FailCase {
    const char* name;
    std::string directory;
    std::string fileName;
  };
  // The first three rows fail on opening. The last one opens, so it passes only if the result of
  // the write itself is checked and reported.
  const FailCase cases[] = {
      {"MissingFolder", temp.path() + "missing/", kResultFileName},
      {"NameTakenByAFolder", temp.path(), kResultFileName},
      {"FolderThatTakesNoNewFiles", "/proc/", kResultFileName},  // even for root
      {"DiskFull", "/dev/", "full"},                             // opens, then every write fails
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PosixResultFile file(c.directory);
    EXPECT_FALSE(file.AppendResultFile(c.directory, c.fileName, "V309"));
  }
  EXPECT_FALSE(std::filesystem::exists(temp.path() + "missing")) << "append made a folder";
}

// Root gets the fixed folder whatever the variables say. For others an absolute XDG_STATE_HOME
// wins, then an absolute HOME with ".local/state" added; if neither can be used the answer is
// empty. A slash is added only where it is missing, so "/home/ann/" gives no double slash.
TEST(DefaultResultDirectory, RootMachineWideOthersTheirOwnStateFolder) {
  struct Case {
    const char* label;
    bool root;
    // A null pointer stands for a variable that is not set; the rows keep it apart from one set to
    // an empty string and expect the same result for both.
    const char* xdgStateHome;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"root ignores the user's folders", true, "/root/state", "/root", "/var/lib/corvane/"},
      {"owner with XDG_STATE_HOME", false, "/home/ann/st", "/home/ann", "/home/ann/st/corvane/"},
      {"XDG_STATE_HOME with a slash", false, "/home/ann/st/", "/home/ann", "/home/ann/st/corvane/"},
      {"owner by default", false, nullptr, "/home/ann", "/home/ann/.local/state/corvane/"},
      {"empty XDG_STATE_HOME is unset", false, "", "/home/ann", "/home/ann/.local/state/corvane/"},
      {"relative XDG_STATE_HOME ignored", false, "st", "/home/ann/",
       "/home/ann/.local/state/corvane/"},
      {"no usable folder", false, "st", nullptr, ""},
      {"relative HOME unusable", false, nullptr, "ann", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefaultResultDirectory(c.root, c.xdgStateHome, c.home), c.expected) << c.label;
  }
}

TEST(ScratchResultDirectory, MadeUnderTmpdirAndRemovedOnlyWhenLeftEmpty) {
  const TempFolder temp;
  // TempFolder's path ends in a slash; it is cut off here so that the prefix check below can add
  // exactly one.
  const std::string tmpdir = temp.path().substr(0, temp.path().size() - 1);  // as TMPDIR reads
  std::string whyNot;
  const std::string empty = MakeScratchResultDirectory(tmpdir.c_str(), whyNot);
  const std::string kept = MakeScratchResultDirectory(tmpdir.c_str(), whyNot);
  ASSERT_FALSE(empty.empty()) << whyNot;
  ASSERT_FALSE(kept.empty()) << whyNot;
  // Two calls with the same arguments must give two folders, so that runs side by side do not
  // share their results.
  EXPECT_NE(empty, kept);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(empty.rfind(tmpdir + "/quellmark-sim-", 0), 0U) << empty;
  EXPECT_EQ(empty.back(), '/');
  EXPECT_EQ(ModeOf(empty) & 07777, 0700U) << "a rehearsal's folder is private";

  PosixResultFile file(kept);
  ASSERT_TRUE(file.AppendResultFile(kept, kResultFileName, "V309"));
  // Both folders get the same call, and only the content decides: the one holding the result file
  // must survive with its text intact.
  RemoveIfEmpty(empty);
  RemoveIfEmpty(kept);
  EXPECT_FALSE(std::filesystem::exists(empty));
  EXPECT_EQ(ReadAll(kept + kResultFileName), "V309");
}

TEST(ScratchResultDirectory, AnUnusableTmpdirIsRefusedWithItsReason) {
  const TempFolder temp;
  std::ofstream(temp.path() + "file") << "not a folder";
  // One path does not exist and the other is a regular file. Neither can hold a new folder, and
  // the function must not create the missing one to get around that.
  const std::string cases[] = {temp.path() + "missing", temp.path() + "file"};
  for (const std::string& tmpdir : cases) {
    std::string whyNot;
    EXPECT_EQ(MakeScratchResultDirectory(tmpdir.c_str(), whyNot), "") << tmpdir;
    // The message must name the folder that was tried, and the next check looks for a bracket,
    // where the reason is expected.
    EXPECT_NE(whyNot.find(tmpdir), std::string::npos) << whyNot;
    EXPECT_NE(whyNot.find('('), std::string::npos) << "no reason given: " << whyNot;
  }
}

}  // namespace
}  // namespace quellmark
