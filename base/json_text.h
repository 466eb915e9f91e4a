#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

// JSON text for machine-read output and records: written by the programs, read back by them.

// A JSON string, quotes included: names can hold backslashes (Windows location paths) and, from
// a device's own serial, any byte: bytes that are not UTF-8 become U+FFFD, so the text stays
// valid JSON.
std::string JsonString(const std::string& text);

// The members of one JSON object whose values are strings, integers, true, false or null, as
// the programs write them: a string member's value unescaped, a number's digits as written,
// null as no value, true and false as "true" and "false". Nested objects and arrays, a
// duplicate member, anything but white space after the object, or malformed text is refused:
// nullopt, with `why` saying what was wrong and at which byte.
using FlatJsonObject = std::map<std::string, std::optional<std::string>, std::less<>>;
std::optional<FlatJsonObject> ParseFlatJsonObject(std::string_view text, std::string& why);

}  // namespace quellmark
