#pragma once

// The packer's use of the tool's own loader: running it on a file, saying what a refusal means
// for that file, and checking that a written file loads as exactly what was written. Internal
// to the packer.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "bundle/bundle_loader.h"
#include "tools/packer/packer.h"

namespace quellmark {

struct LoadOutcome {
  BundleInfo info;
  std::string label;
  BundleLoadError error = BundleLoadError::kNone;
};

LoadOutcome RunLoader(const std::function<std::unique_ptr<ExeFile>()>& open);

// The loader's codes say little to a release engineer; this says what one means for the file.
std::string ExplainLoadError(const LoadOutcome& outcome);

// "EXE: WHAT: the explanation", with the loader's code kept for the caller.
PackResult LoaderRefused(const std::string& exePath, const LoadOutcome& outcome, const char* what);

// Where the bundle the loader found in `exe` starts; refused unless only its integrity record,
// if any, follows it, since everything from there on is removed. After a signature was dropped,
// the zero bytes that aligned it (fewer than 8) may follow too.
std::string LocateCarriedBundle(const std::string& exePath, const LoadOutcome& outcome,
                                std::span<const std::uint8_t> exe, bool signatureDropped,
                                std::size_t& start);

// The written file must load, and load as exactly this bundle (with its record) behind
// exactly `exeSize` bytes: that is what the product will do with it.
std::string CheckWithLoader(const std::string& path, std::size_t exeSize,
                            std::span<const std::uint8_t> carried, const BundleLayout& layout,
                            const PackerSeams& seams);

}  // namespace quellmark
