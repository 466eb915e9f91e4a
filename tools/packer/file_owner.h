#pragma once

#include <string>

namespace quellmark {

// What the packer's one-rename write needs of the file system beyond std::filesystem: owners
// and the caller's own right to write. The packer runs on the build machine only, so there is a
// POSIX implementation alone (linux/).

// Empty when the calling user may write the existing file `path` itself (what `cp` onto it
// would need); otherwise the system's reason. Replacing by rename needs only the folder's
// write right, so without this check a read-only file in one's own folder would be replaced.
std::string CheckMayWrite(const std::string& path);

// Gives the new file `fresh` the owner and group of `original`, where the process may, and
// then its permission bits `mode` (the low 12 bits of st_mode). Set-user-id and set-group-id
// are carried only where the owner, respectively the group, stayed the same: a privileged
// program must not change hands. Empty on success, otherwise the system's reason.
std::string CarryOwnerAndMode(const std::string& original, const std::string& fresh, unsigned mode);

}  // namespace quellmark
