// The packer against what only a POSIX file system offers: FIFOs, owners, set-user-id bits,
// another user's rights and a full disk. The cases that need root run in a forked child that
// drops to a test user or enters a private mount namespace, and are skipped with the reason
// when the process is not root.
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>

#include "tests/packer/packer_folder.h"
#include "tools/packer/packer.h"

namespace quellmark {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::Filler;

constexpr uid_t kUser = 4711;
constexpr uid_t kOtherUser = 4712;

Bytes Bundle(const HeaderFields& fields = {}) {
  std::array<std::vector<std::uint8_t>, 5> images;
  for (std::size_t k = 0; k < 5; ++k) {
    images[k] = Filler(100 + k, static_cast<unsigned>(k));
  }
  Bytes bundle;
  EXPECT_EQ(BuildBundleBytes(fields, images, {"i0", "i1", "i2", "i3", "i4"}, bundle), "");
  return bundle;
}

// Runs `body` in a forked child and returns what it reports: empty when it succeeded.
// The child's findings come back through a pipe, as gtest's own checks do not cross a fork.
std::string InChild(const std::function<std::string()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) {
    return "pipe failed";
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const std::string report = body();
    const ssize_t ignored = ::write(fds[1], report.data(), report.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n = 0; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) {
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) {
    return "child died: " + report;
  }
  return report;
}

std::string BecomeUser(uid_t uid) {
  if (::setresgid(uid, uid, uid) != 0 || ::setgroups(0, nullptr) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    return "cannot drop privileges";
  }
  return {};
}

class PackerPosixTest : public test::PackerFolder {
 protected:
  // An executable carrying a bundle, for strip and replace.
  std::string Carrying(const std::string& name) {
    std::string path = Write(name, Filler(std::size_t{600} * 1024, 1));
    EXPECT_TRUE(AppendBundle(path, Write("b", Bundle()), "").ok);
    return path;
  }
};

// A FIFO once made info, strip and replace wait for a writer for ever; a folder was called
// "shorter than 524288 bytes".
TEST_F(PackerPosixTest, RefusesAnythingButARegularFileAndSaysWhat) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Path("folder"));
  const std::string exe = Carrying("app");
  const std::string bundle = Write("bundle", Bundle());
  std::string report;
  struct Row {
    const char* label;
    std::function<PackResult(const std::string&)> step;
  };
  const Row steps[] = {
      {"info", [&](const std::string& p) { return InspectBundle(p, report); }},
      {"strip", [&](const std::string& p) { return StripBundle(p, ""); }},
      {"replace: program", [&](const std::string& p) { return ReplaceBundle(p, bundle, ""); }},
      {"replace: bundle", [&](const std::string& p) { return ReplaceBundle(exe, p, Path("o")); }},
      {"append: program", [&](const std::string& p) { return AppendBundle(p, bundle, ""); }},
      {"append: output", [&](const std::string& p) { return StripBundle(exe, p); }},
      {"build: image",
       [&](const std::string& p) {
         return BuildBundleFile({}, {bundle, bundle, p, bundle, bundle}, Path("o"));
       }},
  };
  const std::pair<const char*, const char*> inputs[] = {
      {"fifo", "is not a regular file"},
      {"folder", "is a folder"},
      {"missing", "No such file or directory"},
  };
  const Bytes exeBefore = Read(exe);
  for (const Row& row : steps) {
    for (const auto& [name, expect] : inputs) {
      SCOPED_TRACE(std::string(row.label) + " on " + name);
      if (std::string(row.label) == "append: output" && std::string(name) == "missing") {
        continue;  // a missing output is simply created
      }
      const PackResult result = row.step(Path(name));
      EXPECT_FALSE(result.ok);
      EXPECT_NE(result.message.find(expect), std::string::npos) << result.message;
    }
  }
  EXPECT_EQ(Read(exe), exeBefore);
  EXPECT_FALSE(fs::exists(Path("o")));
}

TEST_F(PackerPosixTest, ReplaceKeepsTheOwnerAndItsSetUserIdBitsWhereThatOwnerStays) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: it gives files to other users";
  }
  const std::string exe = Carrying("app");
  ASSERT_EQ(::chown(exe.c_str(), kUser, kUser), 0);
  ASSERT_EQ(::chmod(exe.c_str(), 06755), 0);
  const PackResult result = ReplaceBundle(exe, Write("new", Bundle()), "");
  ASSERT_TRUE(result.ok) << result.message;
  struct stat st {};
  ASSERT_EQ(::stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kUser);
  EXPECT_EQ(st.st_mode & 07777, 06755U);
}

// The rows run as an unprivileged user in a folder of its own.
TEST_F(PackerPosixTest, AnotherUsersFileNeverBecomesTheCallersWithItsPrivileges) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to set up files of two users and drop to one of them";
  }
  ASSERT_EQ(::chown(dir_.c_str(), kUser, kUser), 0);
  struct Row {
    const char* label;
    uid_t owner;
    mode_t mode;
    bool ok;
    mode_t modeAfter;     // when ok
    const char* message;  // when refused
  };
  const Row rows[] = {
      // Another user's set-user-id program the caller may write (mode o+w): the replaced file
      // belongs to the caller and must not run with the caller's rights on the other's behalf.
      {"another user's setuid file", kOtherUser, 06757, true, 0757, ""},
      {"own setuid file keeps its bits", kUser, 04755, true, 04755, ""},
      // cp would say "Permission denied": renaming over it needs only the folder's right.
      {"own read-only file", kUser, 0555, false, 0, "may not write"},
      {"another user's file without write right", kOtherUser, 0755, false, 0, "may not write"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string exe = Carrying("app");
    HeaderFields next;
    next.versionDigits = "310";
    const std::string bundle = Write("new", Bundle(next));
    ASSERT_EQ(::chown(exe.c_str(), row.owner, row.owner), 0);
    ASSERT_EQ(::chmod(exe.c_str(), row.mode), 0);
    const Bytes before = Read(exe);
    const std::string report = InChild([&]() -> std::string {
      if (std::string error = BecomeUser(kUser); !error.empty()) {
        return error;
      }
      const PackResult result = ReplaceBundle(exe, bundle, "");
      if (result.ok != row.ok) {
        return "ok is " + std::to_string(result.ok) + ": " + result.message;
      }
      if (!row.ok && result.message.find(row.message) == std::string::npos) {
        return "message: " + result.message;
      }
      return {};
    });
    EXPECT_EQ(report, "");
    struct stat st {};
    ASSERT_EQ(::stat(exe.c_str(), &st), 0);
    if (row.ok) {
      EXPECT_EQ(st.st_uid, kUser);
      EXPECT_EQ(st.st_mode & 07777, row.modeAfter);
      EXPECT_NE(Read(exe), before);
    } else {
      EXPECT_EQ(st.st_uid, row.owner);
      EXPECT_EQ(st.st_mode & 07777, row.mode);
      EXPECT_EQ(Read(exe), before);
    }
    EXPECT_EQ(Listing(), (std::set<std::string>{"app", "b", "new"}))
        << "a temporary file was left behind";
    fs::remove(exe);
  }
}

// The stand-in images take about 500 KB; a 200 KB file system runs full part-way through.
TEST_F(PackerPosixTest, StandInOnAFullDiskChangesNoFile) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root to mount a small file system in a private mount namespace";
  }
  const std::string disk = Path("disk");
  fs::create_directory(disk);
  const std::string report = InChild([&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=200k") != 0) {
      return "SKIP: cannot mount a tmpfs in a private namespace";
    }
    const Bytes old = {'o', 'l', 'd'};
    { std::ofstream(disk + "/image0.bin", std::ios::binary).write("old", 3); }
    const PackResult result = WriteStandInImages(disk, ExistingOutput::kOverwrite);
    std::string problems;
    if (result.ok) {
      problems += "succeeded on a full disk; ";
    } else if (result.message.find("No space left") == std::string::npos) {
      problems += "message: " + result.message + "; ";
    }
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk)) {
      names.insert(entry.path().filename().string());
    }
    if (names != std::set<std::string>{"image0.bin"}) {
      problems += "files left: " + std::to_string(names.size()) + "; ";
    }
    if (Read(disk + "/image0.bin") != old) {
      problems += "image0.bin changed; ";
    }
    return problems;
  });
  if (report.rfind("SKIP: ", 0) == 0) {
    GTEST_SKIP() << report.substr(6);
  }
  EXPECT_EQ(report, "");
}

}  // namespace
}  // namespace quellmark
