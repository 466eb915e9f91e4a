#include "hid/linux/unit_lock_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/trace.h"

namespace quellmark {
namespace {

// Opens the lock file, made if missing. In a sticky folder open to all, O_CREAT on a file
// another user made is refused where the system protects such files, so an existing file is
// opened without it; O_NOFOLLOW keeps a link planted under the name from redirecting the open.
int OpenLockFile(const std::string& path) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0 || errno != ENOENT) {
      return fd;
    }
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      // Readable by every user whatever the umask, so that another user's copy can lock it.
      ::fchmod(fd, 0644);
      return fd;
    }
    if (errno != EEXIST) {
      return -1;
    }
  }
  return -1;
}

}  // namespace

UnitLockFiles::~UnitLockFiles() {
  for (const auto& [name, fd] : held_) {
    ::close(fd);
  }
}

bool UnitLockFiles::Take(const HidUnitIdentity& identity) {
  if (folder_.empty() || !identity.Known()) {
    return true;
  }
  const std::string name = UnitLockName(identity);
  if (held_.contains(name)) {
    return true;
  }
  const std::string path = folder_ + "/" + name + ".lock";
  const int fd = OpenLockFile(path);
  if (fd < 0) {
    const int error = errno;
    Trace("unit lock %s: not taken, errno %d (%s); the node's lock alone holds", path.c_str(),
          error, std::generic_category().message(error).c_str());
    return true;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) {
      Trace("unit lock %s: held by another program", path.c_str());
      return false;
    }
    Trace("unit lock %s: not taken, errno %d; the node's lock alone holds", path.c_str(), error);
    return true;
  }
  held_.emplace(name, fd);
  return true;
}

}  // namespace quellmark
