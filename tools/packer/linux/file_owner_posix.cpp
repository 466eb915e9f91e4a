#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "tools/packer/file_owner.h"

namespace quellmark {
namespace {

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

}  // namespace

std::string CheckMayWrite(const std::string& path) {
  // The effective ids decide, as they do for open(); root passes unless the file system is
  // read-only.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return Reason(errno);
  }
  return {};
}

std::string CarryOwnerAndMode(const std::string& original, const std::string& fresh,
                              unsigned mode) {
  struct stat want {};
  if (::stat(original.c_str(), &want) != 0) {
    return Reason(errno);
  }
  // Either id may be refused on its own (an unprivileged user may change the group to one of
  // its own groups only), so ask for each; a refusal just leaves the file as created.
  (void)::chown(fresh.c_str(), want.st_uid, static_cast<gid_t>(-1));
  (void)::chown(fresh.c_str(), static_cast<uid_t>(-1), want.st_gid);
  struct stat got {};
  if (::stat(fresh.c_str(), &got) != 0) {
    return Reason(errno);
  }
  if (got.st_uid != want.st_uid) {
    mode &= ~static_cast<unsigned>(S_ISUID);
  }
  if (got.st_gid != want.st_gid) {
    mode &= ~static_cast<unsigned>(S_ISGID);
  }
  // chmod after chown: chown clears set-user-id and set-group-id on Linux.
  if (::chmod(fresh.c_str(), static_cast<mode_t>(mode & 07777U)) != 0) {
    return Reason(errno);
  }
  return {};
}

}  // namespace quellmark
