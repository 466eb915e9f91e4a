/*
 * Writes single JSON strings and reads back one flat JSON object. JsonString turns any bytes into
 * a valid string, replacing what is not UTF-8. FlatReader is a descent over one shared cursor,
 * at_: Object calls String and Value in turn, and each leaves the cursor just past what it took.
 * Steps such as Value, Number and Escape record the reason in why_ when they fail, while Take,
 * Digits and Hex4 only return false and leave the wording to their caller. A failure is passed
 * straight up, so the first reason is the one reported.
 */
#include "base/json_text.h"

#include <cstdint>

#include "base/text_format.h"

namespace quellmark {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0 when the bytes there are none
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t Utf8Length(const std::string& text, std::size_t at) {
  // char may be signed, and a byte such as 0xc3 would then be negative and miss every range below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80;
  unsigned high = 0xbf;
  // Leads 0xc0 and 0xc1 are left out because they could only spell values below 0x80, which take
  // one byte.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // The second byte carries the limits: after 0xe0 anything below 0xa0 would be overlong, and
    // after 0xed anything above 0x9f would be a surrogate. In the four-byte case 0xf0 and 0xf4
    // likewise exclude overlong forms and values beyond U+10FFFF.
    low = lead == 0xe0 ? 0xa0 : 0x80;
    high = lead == 0xed ? 0x9f : 0xbf;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    low = lead == 0xf0 ? 0x90 : 0x80;
    high = lead == 0xf4 ? 0x8f : 0xbf;
  } else {
    return 0;
  }
  // The length is tested first, so that the second byte is read only when the whole sequence lies
  // inside the text.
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
      // A whole sequence is copied and `at` moved past it, hence the continue around the ++at
      // below.
      out.append(text, at, length);
      at += length;
      continue;
    } else {
      // One replacement for each bad byte, moving on by one: 0xe2 0x82 followed by 'A' gives two
      // replacements and then the 'A'. The original bytes cannot be recovered from the output.
      out.append("\\ufffd");
    }
    ++at;
  }
  out.push_back('"');
  return out;
}

namespace {

// A cursor over one object's text; each step says what it wanted, with the byte it stopped at.
class FlatReader {
 public:
  // Both the text and the string behind why must outlive the reader. why is written only on a
  // refusal, so after a success it holds whatever it held before.
  FlatReader(std::string_view text, std::string& why) : text_(text), why_(why) {}

  std::optional<FlatJsonObject> Object() {
    FlatJsonObject members;
    SkipSpace();
    if (!Take('{')) {
      return Refuse("an object must start with '{'");
    }
    SkipSpace();
    // An empty object is settled here because the loop demands a name on each turn; that is also
    // why a comma before the closing brace is refused.
    if (Take('}')) {
      return Finish(std::move(members));
    }
    for (;;) {
      SkipSpace();
      std::string name;
      if (!String(name)) {
        return std::nullopt;
      }
      SkipSpace();
      if (!Take(':')) {
        return Refuse("':' expected after a member's name");
      }
      SkipSpace();
      std::optional<std::string> value;
      if (!Value(value)) {
        return std::nullopt;
      }
      if (!members.emplace(std::move(name), std::move(value)).second) {
        return Refuse("a member is named twice");
      }
      SkipSpace();
      if (Take('}')) {
        return Finish(std::move(members));
      }
      if (!Take(',')) {
        return Refuse("',' or '}' expected after a member");
      }
    }
  }

 private:
  std::optional<FlatJsonObject> Finish(FlatJsonObject members) {
    SkipSpace();
    if (at_ != text_.size()) {
      return Refuse("text after the object");
    }
    return members;
  }
  // Returning nullopt_t lets functions with an optional result refuse in one statement; Fail does
  // the same for those that return bool.
  std::nullopt_t Refuse(const char* what) {
    // "%zu" is unknown to the Windows C library's printf.
    why_ = FormatText("%s (at byte %lu)", what, static_cast<unsigned long>(at_));
    return std::nullopt;
  }
  bool Fail(const char* what) {
    Refuse(what);
    return false;
  }
  void SkipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool TakeWord(std::string_view word) {
    // substr shortens the piece at the end of the text, so a cut word simply fails to match. What
    // follows the word is not looked at: in "nullx" the x is refused later by Object, which wants
    // ',' or '}'.
    if (text_.substr(at_, word.size()) != word) {
      return false;
    }
    at_ += word.size();
    return true;
  }
  // The JSON type is not kept: the string "12" and the number 12 both arrive as the text 12. Only
  // null differs, as an empty optional, while the string "null" is a text.
  bool Value(std::optional<std::string>& value) {
    if (at_ >= text_.size()) {
      return Fail("a value expected");
    }
    const char c = text_[at_];
    if (c == '"') {
      std::string s;
      if (!String(s)) {
        return false;
      }
      value = std::move(s);
      return true;
    }
    if (c == '{' || c == '[') {
      return Fail("a nested object or array");
    }
    if (TakeWord("null")) {
      value.reset();
      return true;
    }
    for (const std::string_view word : {std::string_view("true"), std::string_view("false")}) {
      if (TakeWord(word)) {
        value = std::string(word);
        return true;
      }
    }
    return Number(value);
  }
  bool Digits() {
    const std::size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      ++at_;
    }
    return at_ > from;
  }
  bool Number(std::optional<std::string>& value) {
    const std::size_t from = at_;
    Take('-');
    if (!Digits()) {
      return Fail("a value expected");
    }
    if (Take('.') && !Digits()) {
      return Fail("digits expected after '.'");
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) {
        Take('-');
      }
      if (!Digits()) {
        return Fail("digits expected in an exponent");
      }
    }
    // The characters are copied and never converted, so a number of any size arrives without
    // overflow or rounding.
    value = std::string(text_.substr(from, at_ - from));
    return true;
  }
  bool Hex4(std::uint32_t& code) {
    // The subtraction cannot wrap, because at_ never passes the end of the text.
    if (text_.size() - at_ < 4) {
      return false;
    }
    code = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        return false;
      }
      code = code * 16 + digit;
    }
    return true;
  }
  // U+00E9 shows the two-byte case: 0xe9 >> 6 is 3, giving 0xc3, and the low six bits, 0x29, give
  // 0xa9. Surrogates do not reach this point, as Escape joins or refuses them first.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    const auto put = [&](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    if (code < 0x80) {
      put(code);
    } else if (code < 0x800) {
      put(0xc0 | (code >> 6));
      put(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      put(0xe0 | (code >> 12));
      put(0x80 | ((code >> 6) & 0x3f));
      put(0x80 | (code & 0x3f));
    } else {
      put(0xf0 | (code >> 18));
      put(0x80 | ((code >> 12) & 0x3f));
      put(0x80 | ((code >> 6) & 0x3f));
      put(0x80 | (code & 0x3f));
    }
  }
  // Entered with the cursor just past the backslash.
  bool Escape(std::string& out) {
    if (at_ >= text_.size()) {
      return Fail("a string is not closed");
    }
    const char c = text_[at_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(c);
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return Fail("an unknown escape in a string");
    }
    std::uint32_t code = 0;
    if (!Hex4(code)) {
      return Fail("four hexadecimal digits expected after \\u");
    }
    if (code >= 0xdc00 && code <= 0xdfff) {
      return Fail("a lone low surrogate in a string");
    }
    if (code >= 0xd800 && code <= 0xdbff) {
      std::uint32_t low = 0;
      if (!TakeWord("\\u") || !Hex4(low) || low < 0xdc00 || low > 0xdfff) {
        return Fail("a high surrogate without its low half");
      }
      code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
    }
    AppendUtf8(out, code);
    return true;
  }
  // Appends to out, so callers pass an empty string; after a failure it may hold the part read so
  // far. Bytes from 0x80 up are copied without a UTF-8 check.
  bool String(std::string& out) {
    if (!Take('"')) {
      return Fail("a string expected");
    }
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return Fail("a control character in a string");
      }
      ++at_;
      if (c == '\\') {
        if (!Escape(out)) {
          return false;
        }
      } else {
        out.push_back(c);
      }
    }
    return Fail("a string is not closed");
  }

  std::string_view text_;
  std::string& why_;
  // Never larger than text_.size(): every step tests what is left before it advances.
  std::size_t at_ = 0;
};

}  // namespace

std::optional<FlatJsonObject> ParseFlatJsonObject(std::string_view text, std::string& why) {
  return FlatReader(text, why).Object();
}

}  // namespace quellmark
