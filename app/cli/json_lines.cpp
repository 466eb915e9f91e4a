#include "app/cli/json_lines.h"

#include "base/text_format.h"

namespace quellmark {

std::string JsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20) {
      out.append(FormatText("\\u%04x", unsigned{byte}));
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::string ProgressJson(const std::string& name, int percent) {
  return FormatText("{\"schema\":1,\"type\":\"progress\",\"name\":%s,\"percent\":%d}",
                    JsonString(name).c_str(), percent);
}

std::string ResultJson(const std::string& name, const std::string& result, int exitCode) {
  return FormatText("{\"schema\":1,\"type\":\"result\",\"name\":%s,\"result\":%s,\"exitCode\":%d}",
                    JsonString(name).c_str(), JsonString(result).c_str(), exitCode);
}

}  // namespace quellmark
