#include "app/cli/json_lines.h"

#include <string>

#include "base/text_format.h"

namespace quellmark {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are none
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) {
      return 0;
    }
  }
  return length;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      out.append(FormatText("\\u%04x", unsigned{byte}));
    } else if (byte < 0x80) {
      out.push_back(c);
    } else if (const std::size_t length = Utf8Length(text, at); length > 0) {
      out.append(text, at, length);
      at += length;
      continue;
    } else {
      out.append("\\ufffd");
    }
    ++at;
  }
  out.push_back('"');
  return out;
}

std::string ProgressJson(const std::string& name, int percent, std::optional<std::size_t> image) {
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
