#include "app/cli/version_text.h"

#include "quellmark_version.h"

namespace quellmark {
namespace {

class LastLine final : public MessageLog {
 public:
  void AppendLog(std::string text, std::uint32_t /*colour*/) override {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    line = std::move(text);
  }
  std::string line;
};

}  // namespace

std::string VersionText(BundleLoaderSeams seams) {
  LastLine log;
  std::string label;
  seams.log = &log;
  seams.setVersionLabel = [&label](const std::string& text) { label = text; };
  BundleInfo bundle;
  std::string text = "quellmark " QUELLMARK_VERSION_TEXT "\n";
  if (LoadBundle(bundle, seams) == 0) {
    text += "carried firmware: " + label + "\n";
  } else {
    text += "carried firmware: none usable (" + log.line + ")\n";
  }
  return text;
}

}  // namespace quellmark
