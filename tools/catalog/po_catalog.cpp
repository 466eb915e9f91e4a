/*
 * Turns the text of a gettext catalog into checked entries plus a list of complaints, with one
 * entry open at a time. ReadPoCatalog makes a Reader for a single pass: Read cuts the text into
 * lines, Line feeds each one into the open entry's state, and Finish judges that entry and resets
 * the state for the next. Bad input becomes a "path:line: why" string and reading goes on, so one
 * run can report several faults. A translation that will be used must pass TranslationFault, which
 * can also be called on its own for a single pair.
 */
#include "tools/catalog/po_catalog.h"

#include <map>

#include "base/format_placeholders.h"

namespace quellmark::catalog {

namespace {

// substr clamps the length, so a text shorter than the prefix compares unequal instead of being
// read past its end.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  return text;
}

// Drops '\r' as well, which TrimLeft does not: Read cuts at '\n' alone, so a catalog saved with
// CRLF leaves a '\r' at the end of its lines.
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A quoted .po string: "..." with C escapes, nothing after the closing quote.
bool ReadQuoted(std::string_view text, std::string& out, std::string& why) {
  // Characters are appended to `out` as they are decoded, so after a failure it may hold the first
  // part of the string.
  text = TrimRight(TrimLeft(text));
  // The size test refuses a lone double quote, which would otherwise pass as both the opening and
  // the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
    why = "a string must stand in double quotes";
    return false;
  }
  text = text.substr(1, text.size() - 2);
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      why = "a double quote inside a string must be written \\\"";
      return false;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    // In "ab\" the last quote has been taken off as the closing one, so the backslash is the final
    // character and has nothing to escape.
    if (++at == text.size()) {
      why = "the string ends in a lone backslash";
      return false;
    }
    switch (text[at]) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      default:
        why = std::string("unknown escape \\") + text[at];
        return false;
    }
  }
  return true;
}

// Decodes one character per round. For the bytes C3 A9 the lead gives follow = 1 and code = 3, and
// the second byte makes it (3 << 6) | 0x29 = 0xE9, which is above the minimum 0x80 and so
// accepted.
bool IsValidUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    int follow = 0;
    unsigned minimum = 0;
    unsigned code = 0;
    if (lead < 0x80) {
      ++at;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      follow = 1, minimum = 0x80, code = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2, minimum = 0x800, code = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3, minimum = 0x10000, code = lead & 0x07u;
    } else {
      return false;
    }
    // The last byte needed is at `at + follow`: a three-byte character starting at 0 in a two-byte
    // text gives 0 + 2 >= 2 and is refused before the loop reads past the end.
    if (at + static_cast<std::size_t>(follow) >= text.size()) {
      return false;
    }
    for (int i = 1; i <= follow; ++i) {
      const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      code = (code << 6) | (next & 0x3Fu);
    }
    // `minimum` refuses a character written with more bytes than it needs: C0 AF decodes to 0x2F,
    // below 0x80. Surrogate halves and values past the Unicode range are no characters either.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += static_cast<std::size_t>(follow) + 1;
  }
  return true;
}

// The line ends a text opens with, and those it closes with: the log relies on both (a
// message opens with an empty line, or leaves the next one on a line of its own).
std::string LeadingLineEnds(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == '\r' || text[at] == '\n')) {
    ++at;
  }
  return std::string(text.substr(0, at));
}

std::string TrailingLineEnds(std::string_view text) {
  std::size_t at = text.size();
  while (at > 0 && (text[at - 1] == '\r' || text[at - 1] == '\n')) {
    --at;
  }
  return std::string(text.substr(at));
}

bool HasBareLineFeed(std::string_view text) {
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) {
      return true;
    }
  }
  return false;
}

// Spells out line ends so that a complaint quoting a message stays on one line.
std::string Visible(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

enum class Field { kNone, kMsgid, kMsgstr };

// Good for one Read only: the catalog is moved out at the end, and seen_ and headerSeen_ are not
// reset between entries or afterwards.
class Reader {
 public:
  explicit Reader(const std::string& path) : path_(path) {}

  PoCatalog Read(std::string_view text);

 private:
  void Fail(int line, const std::string& why) {
    catalog_.errors.push_back(path_ + ":" + std::to_string(line) + ": " + why);
  }
  void Finish();
  void Line(int number, std::string_view line);

  std::string path_;
  PoCatalog catalog_;
  // The entry being read.
  Field field_ = Field::kNone;
  // Kept apart from field_, which moves on to kMsgstr while Line and Finish still need to know
  // that a msgid came first.
  bool haveMsgid_ = false;
  bool haveMsgstr_ = false;
  bool fuzzy_ = false;
  // Set at the first complaint about an entry's lines; Finish then drops the entry without judging
  // what was read of it.
  bool broken_ = false;
  int line_ = 0;
  std::string msgid_;
  std::string msgstr_;
  // Set even when the header lacks its charset, so Read does not add a second complaint about a
  // missing header.
  bool headerSeen_ = false;
  std::map<std::string, int> seen_;
};

void Reader::Finish() {
  // Nothing is open, as at the second of two blank lines. The flags are cleared all the same, so a
  // "#, fuzzy" followed by a blank line does not mark the entry after it.
  if (field_ == Field::kNone && !haveMsgid_) {
    fuzzy_ = false;
    broken_ = false;
    return;
  }
  if (!broken_) {
    if (!haveMsgstr_) {
      Fail(line_, "msgid without msgstr");
    } else if (msgid_.empty()) {
      headerSeen_ = true;
      const bool utf8 = msgstr_.find("charset=UTF-8") != std::string::npos ||
                        msgstr_.find("charset=utf-8") != std::string::npos;
      if (!utf8) {
        Fail(line_, "the header must declare \"Content-Type: text/plain; charset=UTF-8\"");
      }
    } else if (auto [it, fresh] = seen_.emplace(msgid_, line_); !fresh) {
      // emplace leaves the first entry in place, so it->second is the earlier line. The id is
      // recorded before the checks below, so a repeat is reported even if the first one was
      // refused there.
      Fail(line_,
           "msgid " + Visible(msgid_) + " already stands on line " + std::to_string(it->second));
    } else {
      // A fuzzy translation is a tool's guess waiting for a translator: the English stands
      // meanwhile, and the guess is not held to the checks.
      PoEntry entry{msgid_, fuzzy_ ? std::string() : msgstr_, line_, fuzzy_};
      bool usable = true;
      if (!IsValidUtf8(entry.msgid) || !IsValidUtf8(entry.msgstr)) {
        Fail(line_, "the text is not valid UTF-8");
        usable = false;
      }
      const FormatPlaceholders english = ParseFormatPlaceholders(entry.msgid);
      if (!english.error.empty()) {
        Fail(line_, "msgid " + Visible(entry.msgid) + ": " + english.error);
        usable = false;
      }
      if (usable && !entry.msgstr.empty()) {
        // Reached only when the English parsed without error, which matters because
        // TranslationFault does not look at the English's own error.
        const std::string fault = TranslationFault(entry.msgid, entry.msgstr);
        if (!fault.empty()) {
          Fail(line_, "msgid " + Visible(entry.msgid) + ": " + fault);
          usable = false;
        }
      }
      if (usable) {
        catalog_.entries.push_back(std::move(entry));
      }
    }
  }
  field_ = Field::kNone;
  haveMsgid_ = haveMsgstr_ = fuzzy_ = broken_ = false;
  msgid_.clear();
  msgstr_.clear();
}

void Reader::Line(int number, std::string_view line) {
  line = TrimRight(line);
  const std::string_view body = TrimLeft(line);
  if (body.empty()) {
    Finish();
    return;
  }
  // Must come before the general '#' test, which would close the open entry and could take a fuzzy
  // mark from an obsolete one.
  if (StartsWith(body, "#~")) {
    return;  // obsolete: kept by the tools for a later merge, never compiled
  }
  if (body.front() == '#') {
    if (field_ != Field::kNone || haveMsgid_) {
      Finish();  // a comment opens the next entry even without a blank line
    }
    if (StartsWith(body, "#,") && body.find("fuzzy") != std::string_view::npos) {
      fuzzy_ = true;
    }
    return;
  }
  if (broken_) {
    return;  // one complaint per entry is enough
  }
  // Decoded into a local first, so a string that fails halfway adds nothing to msgid_ or msgstr_.
  std::string text;
  std::string why;
  if (body.front() == '"') {
    if (field_ == Field::kNone) {
      Fail(number, "a string that continues no msgid or msgstr");
      broken_ = true;
    } else if (!ReadQuoted(body, text, why)) {
      Fail(number, why);
      broken_ = true;
    } else {
      (field_ == Field::kMsgid ? msgid_ : msgstr_) += text;
    }
    return;
  }
  // Without a space or tab the whole line is the keyword and `rest` is empty: a bare msgid then
  // fails in ReadQuoted, and msgid"x" is an unknown keyword.
  const std::size_t space = body.find_first_of(" \t");
  const std::string_view keyword = body.substr(0, space);
  const std::string_view rest = space == std::string_view::npos ? "" : body.substr(space);
  if (keyword == "msgid") {
    // A second msgid closes the entry before it, so entries need no blank line between them.
    if (haveMsgid_) {
      Finish();
    }
    haveMsgid_ = true;
    field_ = Field::kMsgid;
    line_ = number;
  } else if (keyword == "msgstr") {
    if (!haveMsgid_ || haveMsgstr_) {
      Fail(number, haveMsgstr_ ? "a second msgstr for one msgid" : "msgstr without msgid");
      broken_ = true;
      return;
    }
    haveMsgstr_ = true;
    field_ = Field::kMsgstr;
  } else if (keyword == "msgctxt") {
    Fail(number,
         "msgctxt: the programs look a text up by its English alone; reword the "
         "English where one text needs two translations");
    broken_ = true;
    return;
  } else if (keyword == "msgid_plural" || StartsWith(keyword, "msgstr[")) {
    Fail(number, "plural forms: the programs' texts have none; translate the one form");
    broken_ = true;
    return;
  } else {
    Fail(number, "unknown keyword \"" + std::string(keyword) + "\"");
    broken_ = true;
    return;
  }
  if (!ReadQuoted(rest, text, why)) {
    Fail(number, why);
    broken_ = true;
    return;
  }
  (field_ == Field::kMsgid ? msgid_ : msgstr_) += text;
}

PoCatalog Reader::Read(std::string_view text) {
  int number = 0;
  std::size_t at = 0;
  // `<=` lets an empty text, or the empty piece after a final '\n', pass as one last blank line;
  // find and substr both accept a position equal to the size.
  while (at <= text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line =
        text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    Line(++number, line);
    if (end == std::string_view::npos) {
      break;
    }
    at = end + 1;
  }
  // The last entry may have no blank line behind it, so it is still open here.
  Finish();
  // A catalog without usable entries needs no header.
  if (!headerSeen_ && !catalog_.entries.empty()) {
    Fail(1, "no header entry (msgid \"\") declaring charset=UTF-8");
  }
  return std::move(catalog_);
}

}  // namespace

// The checks run in a fixed order and the first fault found is returned, so a translation with
// several faults shows them one at a time.
std::string TranslationFault(const std::string& english, const std::string& translation) {
  const FormatPlaceholders original = ParseFormatPlaceholders(english);
  const FormatPlaceholders translated = ParseFormatPlaceholders(translation);
  if (!translated.error.empty()) {
    return "the translation's format: " + translated.error;
  }
  if (std::string mismatch = PlaceholderMismatch(original, translated); !mismatch.empty()) {
    return mismatch;
  }
  if (LeadingLineEnds(english) != LeadingLineEnds(translation)) {
    return "the English opens with the line ends " + Visible(LeadingLineEnds(english)) +
           ", the translation with " + Visible(LeadingLineEnds(translation));
  }
  if (TrailingLineEnds(english) != TrailingLineEnds(translation)) {
    return "the English closes with the line ends " + Visible(TrailingLineEnds(english)) +
           ", the translation with " + Visible(TrailingLineEnds(translation));
  }
  // The outer line ends already match here, so this finds a difference inside the text: against
  // "a\r\nb\r\n" the translation "x\ny\r\n" passes both tests above and fails this one. English
  // that has a bare "\n" itself sets no such rule.
  if (english.find("\r\n") != std::string::npos && !HasBareLineFeed(english) &&
      HasBareLineFeed(translation)) {
    return "the English ends its lines with \"\\r\\n\", the translation has a bare \"\\n\"";
  }
  return {};
}

PoCatalog ReadPoCatalog(const std::string& path, std::string_view text) {
  return Reader(path).Read(text);
}

}  // namespace quellmark::catalog
