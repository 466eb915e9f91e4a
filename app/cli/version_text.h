#pragma once

#include <string>

#include "bundle/bundle_loader.h"

namespace quellmark {

// What --version prints: the program's version, then the label of the firmware it carries as
// the loader makes it, or, for a bundle the loader refuses, the error an update would log.
// `usable` (when given) says which: a factory script checks the exit code, not the text.
std::string VersionText(BundleLoaderSeams seams, bool* usable = nullptr);

}  // namespace quellmark
