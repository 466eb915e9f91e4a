/*
 * Builds the --json objects from fixed templates; JsonString supplies the quotes of each text, so
 * the templates put none around %s and a bare null fits the same place.
 */
#include "app/cli/json_lines.h"

#include <string>

#include "base/text_format.h"

namespace quellmark {

std::string ProgressJson(const std::string& name, int percent, std::optional<std::size_t> image) {
  // The optional is tested, not its number: image 0 prints as 0, an absent one as null.
  return FormatText("{\"schema\":1,\"type\":\"progress\",\"name\":%s,\"percent\":%d,\"image\":%s}",
                    JsonString(name).c_str(), percent,
                    image ? std::to_string(*image).c_str() : "null");
}

std::string ResultJson(const std::string& name, const std::string& result, int exitCode,
                       const char* reason, bool recorded) {
  return FormatText(
      "{\"schema\":1,\"type\":\"result\",\"name\":%s,\"result\":%s,\"exitCode\":%d,"
      "\"reason\":%s%s}",
      JsonString(name).c_str(), JsonString(result).c_str(), exitCode,
      reason != nullptr ? JsonString(reason).c_str() : "null",
      recorded ? "" : ",\"recorded\":false");
}

}  // namespace quellmark
