#pragma once

#include <string>

#include "bundle/bundle_loader.h"

namespace quellmark {

// The SHA-256 of a loaded bundle, from header 0 to the closing header's last byte (what an
// integrity record covers), as 64 lower-case hex digits, read from the window the loader kept.
// Empty when the bundle is not loaded or the bytes or the hash cannot be had.
std::string BundleSha256Hex(const BundleInfo& bundle);

}  // namespace quellmark
