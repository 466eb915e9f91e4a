#pragma once

#include <string>

namespace quellmark {

// The two folder operations that creating the result folder needs; each platform's result file
// supplies them, tests supply a fake. Paths are UTF-8.
class Folders {
 public:
  virtual ~Folders() = default;
  // True when `path` names an existing folder; a file of that name is not one.
  virtual bool IsDirectory(const std::string& path) = 0;
  // Creates the one folder `path`, whose parent exists. True on success.
  virtual bool MakeDirectory(const std::string& path) = 0;
};

// How a folder path is written on a platform.
enum class PathStyle {
  kWindows,  // "C:\Users\Public\Corvane\": '\' separators, the first component a drive
  kPosix,    // "/var/lib/corvane/": '/' separators, absolute, so the first component is empty
};

// Creates every missing folder of `path`, parent first, asking `folders` for each. True when
// every folder exists afterwards.
//
// Each folder name is followed by a separator; text after the last separator is a file name
// and is ignored. A Windows path must start with a drive (a colon at index 1 of its first
// component), a POSIX path with '/'; any other path is refused with nothing created. At most
// ten components are handled, the first one included: a deeper path is refused up front, since
// creating only its first ten would leave folders missing under a result that says they exist.
// A failed creation returns false at once; folders created before it stay.
bool CreateDirectoryPath(const std::string& path, PathStyle style, Folders& folders);

}  // namespace quellmark
