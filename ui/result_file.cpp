/*
 * Splits a path at its separators, checks the first component against the style's rule, then walks
 * down from that root, creating the folders not yet there. Both refusals come before the first
 * call to folders.
 */
#include "ui/result_file.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace quellmark {
namespace {

constexpr std::size_t kMaxComponents = 10;

struct PathRules {
  char separator;
  bool (*acceptsRoot)(std::string_view firstComponent);
};

bool IsDrive(std::string_view first) { return first.size() >= 2 && first[1] == ':'; }

bool IsRootOfAbsolutePath(std::string_view first) { return first.empty(); }

PathRules RulesFor(PathStyle style) {
  if (style == PathStyle::kWindows) {
    return {'\\', IsDrive};
  }
  return {'/', IsRootOfAbsolutePath};
}

}  // namespace

bool CreateDirectoryPath(const std::string& path, PathStyle style, Folders& folders) {
  const PathRules rules = RulesFor(style);
  std::vector<std::string_view> components;
  std::string_view rest = path;
  // "C:\Users\Public\x.txt" gives "C:", "Users" and "Public" and leaves "x.txt" in rest.
  while (components.size() < kMaxComponents) {
    const std::size_t at = rest.find(rules.separator);
    if (at == std::string_view::npos) {
      break;
    }
    components.push_back(rest.substr(0, at));
    rest.remove_prefix(at + 1);
  }
  if (rest.find(rules.separator) != std::string_view::npos) {
    return false;
  }
  if (components.empty() || !rules.acceptsRoot(components.front())) {
    return false;
  }
  // The root is taken as given, neither asked for nor created: "/x.txt" returns true without a
  // call to folders.
  std::string built(components.front());
  for (std::size_t k = 1; k < components.size(); ++k) {
    built += rules.separator;
    built += components[k];
    if (folders.IsDirectory(built)) {
      continue;
    }
    if (!folders.MakeDirectory(built)) {
      return false;
    }
  }
  return true;
}

}  // namespace quellmark
