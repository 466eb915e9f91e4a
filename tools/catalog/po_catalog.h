#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quellmark::catalog {

// One message of a gettext catalog: the English text (the id) and its translation, with the
// line its msgid stands on so that every complaint names a place a translator can open.
struct PoEntry {
  std::string msgid;
  std::string msgstr;
  int line = 0;
  bool fuzzy = false;
};

struct PoCatalog {
  std::vector<PoEntry> entries;     // the header (msgid "") and obsolete ("#~") entries left out
  std::vector<std::string> errors;  // "file:line: why", in the order found
};

// Reads a .po or .pot text and checks every entry the programs would use: a well-formed entry
// (keywords in order, closed strings, known escapes, no id twice), UTF-8 throughout and declared
// so, and for each translation the checks a wrong one would otherwise pass to an owner: the
// same values as the English (number and kind, reordering allowed), the same line ends at its
// start and end, and no bare "\n" where the English ends its lines with "\r\n". A fuzzy or empty
// translation is no translation: the English is shown.
PoCatalog ReadPoCatalog(const std::string& path, std::string_view text);

// Why `translation` cannot stand for `english`, or empty.
std::string TranslationFault(const std::string& english, const std::string& translation);

}  // namespace quellmark::catalog
