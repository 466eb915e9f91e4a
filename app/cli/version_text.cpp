/*
 * Composes the version text by a trial load of the carried bundle, whose label arrives through a
 * callback.
 */
#include "app/cli/version_text.h"

#include "quellmark_version.h"

namespace quellmark {
std::string VersionText(BundleLoaderSeams seams, bool* usable) {
  std::string label;
  // Set before the load, on this function's own copy of the seams; it writes to a local, so it
  // must not be called after the return.
  seams.setVersionLabel = [&label](const std::string& text) { label = text; };
  BundleInfo bundle;
  std::string text = "quellmark " QUELLMARK_VERSION_TEXT "\n";
  const BundleLoadError error = TryLoadBundle(bundle, seams);
  if (usable != nullptr) {
    *usable = error == BundleLoadError::kNone;
  }
  if (error == BundleLoadError::kNone) {
    text += "carried firmware: " + label + "\n";
  } else {
    text += "carried firmware: none usable (" + BundleLoadErrorLine(error) + ")\n";
  }
  return text;
}

}  // namespace quellmark
