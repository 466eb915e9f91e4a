/*
 * Converts a recording between events in memory and its text form, in both directions. The format
 * functions produce the header, one line for an event and the end line; the parser reads the same
 * lines in the same order and stops at the first one that does not fit, leaving a message with its
 * line number. Both sides share the kind names, the hex digits and the word rules, so a change to
 * one side's line layout needs the same change on the other. The end line's event count is what
 * lets the parser tell a whole recording from a cut one.
 */
#include "hid/link_recording.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "base/text_format.h"

namespace quellmark {
namespace {

// Indexed by the value of RecordedKind, and searched by the parser to get that value back, so the
// order here must follow the enumerators: "arrival" at index 2 is the kind with value 2.
constexpr std::array<std::string_view, 6> kKindNames = {
    "out", "in", "arrival", "removal", "write-failed", "read-failed",
};
// Serves for writing and for reading; as it holds lower-case letters only, upper-case hex is
// refused by HexValue.
constexpr std::string_view kHexDigits = "0123456789abcdef";
constexpr std::string_view kUnknownSha = "unknown";

// Appends to a fixed buffer, dropping what does not fit; FormatRecordedEvent's callers size
// the buffer so that nothing ever is.
class LineOut {
 public:
  explicit LineOut(std::span<char, kRecordingLineMax> out) : out_(out) {}
  void Put(char c) {
    if (used_ < out_.size()) {
      out_[used_++] = c;
    }
  }
  void Put(std::string_view text) {
    for (char c : text) {
      Put(c);
    }
  }
  // A name or identity part as one word: what would split the line or hide in it is '_'.
  void PutWord(std::string_view word) {
    if (word.empty()) {
      Put(kRecordingNoUnit);
      return;
    }
    for (char c : word.substr(0, kRecordingWordMax)) {
      // Bytes of 0x80 and above stay as they are, as in UTF-8 names; where char is signed they
      // would compare below ' ' without this cast and turn into '_'.
      const auto u = static_cast<unsigned char>(c);
      Put(u <= ' ' || u == 0x7F ? '_' : c);
    }
  }
  void PutNumber(std::uint64_t value, int base) {
    // Room for the longest 64-bit value in the bases used here: 20 digits in base 10, 16 in base
    // 16. A base such as 2 would need up to 64.
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value, base);
    Put(std::string_view(digits.data(), static_cast<std::size_t>(result.ptr - digits.data())));
  }
  void PutHex(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      Put(kHexDigits[b >> 4]);
      Put(kHexDigits[b & 0xF]);
    }
  }
  std::size_t used() const { return used_; }

 private:
  std::span<char, kRecordingLineMax> out_;
  std::size_t used_ = 0;
};

// Splits at every single space and keeps empty words, so that a doubled or trailing space changes
// the word count and the line is refused: "a  b" gives "a", "" and "b", and an empty line gives
// one empty word. The words are views into the line's text, not copies.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at <= line.size()) {
    const std::size_t space = line.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? line.size() : space;
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

template <typename T>
bool ParseNumber(std::string_view text, T& value, int base) {
  // 20 digits are enough for the largest 64-bit decimal, 18446744073709551615.
  if (text.empty() || text.size() > 20) {
    return false;
  }
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The whole text must be the number: "12x" stops at the 'x' and fails, as does "0x5" in base 16,
  // where reading ends after the '0'. A value too large for T comes back as an error from
  // from_chars, not as a wrapped number.
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

int HexValue(char c) {
  const std::size_t at = kHexDigits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

bool ParseHex(std::string_view text, IspReport& report, std::uint16_t& count) {
  // The upper limit keeps i / 2 below kReportSize in the loop; the even length makes text[i + 1]
  // valid.
  if (text.empty() || text.size() % 2 != 0 || text.size() > 2 * kReportSize) {
    return false;
  }
  // A report shorter than the full size keeps zeros after its last byte, and count tells how many
  // were given: "0aff" yields 0x0a, 0xff and a count of 2.
  report.fill(0);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]);
    const int lo = HexValue(text[i + 1]);
    if (hi < 0 || lo < 0) {
      return false;
    }
    report[i / 2] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  count = static_cast<std::uint16_t>(text.size() / 2);
  return true;
}

bool IsSha256Text(std::string_view text) {
  return text == kUnknownSha ||
         (text.size() == 64 &&
          std::all_of(text.begin(), text.end(), [](char c) { return HexValue(c) >= 0; }));
}

// What the writer writes as one word: short, with nothing that would split a line or hide in it.
bool IsWord(std::string_view word) {
  return !word.empty() && word.size() <= kRecordingWordMax &&
         std::none_of(word.begin(), word.end(), [](char c) {
           const auto u = static_cast<unsigned char>(c);
           return u <= ' ' || u == 0x7F;
         });
}

std::string_view IdentityPart(std::string_view word) {
  return word == kRecordingNoUnit ? std::string_view() : word;
}

// The text after "KEY " on a header line, or nothing when the line is another.
std::optional<std::string_view> HeaderValue(std::string_view line, std::string_view key) {
  // The space after the key is required, so "planx" does not pass for "plan". The value may itself
  // hold spaces, or be empty: "plan " yields an empty value, which the plan's length check then
  // refuses.
  if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ') {
    return std::nullopt;
  }
  return line.substr(key.size() + 1);
}

// Reads one text once, front to back: Next() moves the position, Event() adds to the recording,
// and Fail() writes the caller's error string. That string is left untouched on success. The text
// must outlive the parser, which keeps only a view of it.
class Parser {
 public:
  Parser(std::string_view text, std::string& error) : text_(text), error_(error) {}

  std::optional<Recording> Run() {
    std::string_view line;
    if (!Next(line) || Words(line).size() != 2 || Words(line)[0] != kRecordingMagic) {
      return Fail("not a recording (it does not begin with \"quellmark-recording\")");
    }
    int version = 0;
    if (!ParseNumber(Words(line)[1], version, 10)) {
      return Fail("not a recording (its format version is not a number)");
    }
    if (version != kRecordingFormatVersion) {
      return Fail(FormatText("format version %d is not one this program reads (it reads %d)",
                             version, kRecordingFormatVersion));
    }
    Recording recording;
    // The header lines are taken in this fixed order, the one FormatRecordingHeader writes.
    // HeaderLine has already called Fail when it returns false, so a plain nullopt here keeps its
    // message.
    if (!HeaderLine("program", recording.header.program)) {
      return std::nullopt;
    }
    if (!HeaderLine("bundle-sha256", recording.header.bundleSha256)) {
      return std::nullopt;
    }
    if (!IsSha256Text(recording.header.bundleSha256)) {
      return Fail("the bundle's SHA-256 is not 64 lower-case hex digits");
    }
    std::string plan;
    if (!HeaderLine("plan", plan)) {
      return std::nullopt;
    }
    if (plan.size() != 1) {
      return Fail("the plan is not one character");
    }
    recording.header.plan = plan[0];
    if (!HeaderLine("system", recording.header.system)) {
      return std::nullopt;
    }
    for (;;) {
      if (!Next(line)) {
        return Fail("cut short: it has no \"end\" line");
      }
      // Tested before Event(), which would refuse this two-word line. An event line cannot be
      // mistaken for it, since it begins with a number.
      if (const std::optional<std::string_view> count = HeaderValue(line, "end")) {
        std::uint64_t said = 0;
        if (!ParseNumber(*count, said, 10)) {
          return Fail("the \"end\" line's count is not a number");
        }
        if (said != recording.events.size()) {
          return Fail(FormatText("cut short or joined: it says %llu events and holds %llu",
                                 static_cast<unsigned long long>(said),
                                 static_cast<unsigned long long>(recording.events.size())));
        }
        // The end line's own line break was consumed with it, so even one blank line after it
        // counts as something following.
        if (Next(line)) {
          return Fail("something follows the \"end\" line");
        }
        return recording;
      }
      if (!Event(line, recording)) {
        return std::nullopt;
      }
    }
  }

 private:
  // The next line without its '\n' (or "\r\n", as a mailer may leave it). False at the end of
  // the text, or at a line too long to be one of ours (which Fail then names).
  bool Next(std::string_view& line) {
    // A final '\n' does not produce an extra empty line: "a\nb\n" gives "a", "b" and then false.
    if (at_ >= text_.size()) {
      return false;
    }
    const std::size_t newline = text_.find('\n', at_);
    const std::size_t end = newline == std::string_view::npos ? text_.size() : newline;
    line = text_.substr(at_, end - at_);
    at_ = newline == std::string_view::npos ? text_.size() : newline + 1;
    ++lineNumber_;
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // An over-long line is handed on as an empty one, which neither the header checks nor Event()
    // accept, so parsing fails at this line's number.
    if (line.size() > kRecordingLineMax) {
      line = {};
    }
    return true;
  }

  bool HeaderLine(std::string_view key, std::string& value) {
    std::string_view line;
    if (!Next(line)) {
      Fail(FormatText("cut short: the \"%.*s\" line is missing", static_cast<int>(key.size()),
                      key.data()));
      return false;
    }
    const std::optional<std::string_view> found = HeaderValue(line, key);
    if (!found) {
      Fail(FormatText("the header's \"%.*s\" line is missing or out of place",
                      static_cast<int>(key.size()), key.data()));
      return false;
    }
    value = std::string(*found);
    return true;
  }

  bool Event(std::string_view line, Recording& recording) {
    const std::vector<std::string_view> words = Words(line);
    // Four words are the least an event has: time, unit, kind and one field. Arrivals and removals
    // have five, checked below before words[4] is read.
    if (words.size() < 4) {
      Fail("not an event line");
      return false;
    }
    RecordedEvent event;
    if (!ParseNumber(words[0], event.ms, 10)) {
      Fail("the event's time is not a number");
      return false;
    }
    // Equal times pass, since several events can fall in the same millisecond.
    if (event.ms < lastMs_) {
      Fail(FormatText("the time goes back (%llu ms after %llu ms): the events are out of order",
                      static_cast<unsigned long long>(event.ms),
                      static_cast<unsigned long long>(lastMs_)));
      return false;
    }
    lastMs_ = event.ms;
    if (!IsWord(words[1])) {
      Fail("the event's unit is not a name");
      return false;
    }
    const auto kind = std::find(kKindNames.begin(), kKindNames.end(), words[2]);
    if (kind == kKindNames.end()) {
      Fail("unknown event \"" + std::string(words[2].substr(0, 32)) + "\"");
      return false;
    }
    event.kind = static_cast<RecordedKind>(kind - kKindNames.begin());
    bool ok = false;
    switch (event.kind) {
      case RecordedKind::kOut:
      case RecordedKind::kIn:
        // An outgoing report must have its full size; an incoming one may be shorter, with count
        // holding its length.
        ok = words.size() == 4 && ParseHex(words[3], event.report, event.count) &&
             (event.kind == RecordedKind::kIn || event.count == kReportSize);
        break;
      case RecordedKind::kArrival:
      case RecordedKind::kRemoval:
        ok = words.size() == 5 && IsWord(words[3]) && IsWord(words[4]);
        if (ok) {
          event.portPath = std::string(IdentityPart(words[3]));
          event.serial = std::string(IdentityPart(words[4]));
        }
        break;
      case RecordedKind::kWriteFailed:
      case RecordedKind::kReadFailed:
        ok = words.size() == 4 && ParseNumber(words[3], event.code, 16);
        break;
    }
    if (!ok) {
      Fail("the " + std::string(*kind) + " event's fields do not parse");
      return false;
    }
    const auto unit = std::find(recording.units.begin(), recording.units.end(), words[1]);
    // Units are numbered in order of first appearance. For a new one the search ends at end(),
    // whose offset is the index the name is about to get: with one unit known, the second gets 1.
    // This must be worked out before emplace_back, which may invalidate the iterator.
    event.unit = static_cast<std::size_t>(unit - recording.units.begin());
    if (unit == recording.units.end()) {
      recording.units.emplace_back(words[1]);
    }
    recording.events.push_back(std::move(event));
    return true;
  }

  // Returns nullopt so that Run() can fail in one statement; the bool methods ignore the result
  // and return false. With an empty text no line has been read, and the message goes out without a
  // line number.
  std::nullopt_t Fail(const std::string& why) {
    error_ = lineNumber_ > 0 ? FormatText("line %llu: %s",
                                          static_cast<unsigned long long>(lineNumber_), why.c_str())
                             : why;
    return std::nullopt;
  }

  std::string_view text_;
  std::string& error_;
  std::size_t at_ = 0;
  std::size_t lineNumber_ = 0;
  std::uint64_t lastMs_ = 0;
};

}  // namespace

std::string_view RecordedKindName(RecordedKind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text += kHexDigits[b >> 4];
    text += kHexDigits[b & 0xF];
  }
  return text;
}

std::optional<Recording> ParseRecording(std::string_view text, std::string& error) {
  return Parser(text, error).Run();
}

std::string FormatRecordingHeader(const RecordingHeader& header) {
  // A header field is one line: a line break in one would make the next line's key.
  const auto oneLine = [](std::string value) {
    std::replace_if(
        value.begin(), value.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return value;
  };
  // Text that is not a digest is replaced, because the parser would refuse the whole recording
  // over it.
  const std::string sha =
      IsSha256Text(header.bundleSha256) ? header.bundleSha256 : std::string(kUnknownSha);
  const auto plan = static_cast<unsigned char>(header.plan);
  // A plan that is a space, a control character or not ASCII becomes '?', which keeps the field at
  // one visible character as the parser expects. The magic is a string_view, so its length is
  // passed along instead of relying on a terminating null.
  return FormatText("%.*s %d\nprogram %s\nbundle-sha256 %s\nplan %c\nsystem %s\n",
                    static_cast<int>(kRecordingMagic.size()), kRecordingMagic.data(),
                    kRecordingFormatVersion, oneLine(header.program).c_str(), sha.c_str(),
                    plan > ' ' && plan < 0x7F ? header.plan : '?', oneLine(header.system).c_str());
}

// Builds the line "time unit kind fields" in the caller's buffer and returns its length, line
// break included; no null is added. Removing a unit "a" at 12 ms with the serial "S 1" gives "12 a
// removal", the port path and "S_1".
std::size_t FormatRecordedEvent(std::uint64_t ms, std::string_view unit, RecordedKind kind,
                                std::span<const std::uint8_t> bytes, std::uint32_t code,
                                std::string_view portPath, std::string_view serial,
                                std::span<char, kRecordingLineMax> out) {
  LineOut line(out);
  line.PutNumber(ms, 10);
  line.Put(' ');
  line.PutWord(unit);
  line.Put(' ');
  line.Put(RecordedKindName(kind));
  line.Put(' ');
  switch (kind) {
    case RecordedKind::kOut:
    case RecordedKind::kIn:
      // Bytes beyond kReportSize are left out, as ParseHex takes no more than that.
      line.PutHex(bytes.subspan(0, std::min(bytes.size(), kReportSize)));
      break;
    case RecordedKind::kArrival:
    case RecordedKind::kRemoval:
      line.PutWord(portPath);
      line.Put(' ');
      line.PutWord(serial);
      break;
    case RecordedKind::kWriteFailed:
    case RecordedKind::kReadFailed:
      // Hex without a prefix, matching the base 16 in Event(): code 31 is written as "1f".
      line.PutNumber(code, 16);
      break;
  }
  line.Put('\n');
  return line.used();
}

// The count must equal the number of event lines written before it, or Run() refuses the
// recording.
std::string FormatRecordingEnd(std::uint64_t eventCount) {
  return FormatText("end %llu\n", static_cast<unsigned long long>(eventCount));
}

}  // namespace quellmark
