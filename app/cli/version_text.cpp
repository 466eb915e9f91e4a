#include "app/cli/version_text.h"

#include "quellmark_version.h"

namespace quellmark {
namespace {

class LastLine final : public MessageLog {
 public:
  int AppendLog(std::string text, std::uint32_t /*colour*/) override {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    line = std::move(text);
    return 0;
  }
  std::string line;
};

}  // namespace

std::string VersionText(BundleLoaderSeams seams, bool* usable) {
  LastLine log;
  std::string label;
  seams.log = &log;
  seams.setVersionLabel = [&label](const std::string& text) { label = text; };
  BundleInfo bundle;
  std::string text = "quellmark " QUELLMARK_VERSION_TEXT "\n";
  const bool loaded = LoadBundle(bundle, seams) == 0;
  if (usable != nullptr) {
    *usable = loaded;
  }
  if (loaded) {
    text += "carried firmware: " + label + "\n";
  } else {
    text += "carried firmware: none usable (" + log.line + ")\n";
  }
  return text;
}

}  // namespace quellmark
