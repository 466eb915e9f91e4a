#include "ui/translation.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "ui/catalog_table.h"

namespace quellmark {

namespace {

std::atomic<Language> programLanguage{Language::kEnglish};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsAlnum(char c) { return IsAlpha(c) || (c >= '0' && c <= '9'); }

std::string LowerCase(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

// Only Simplified Chinese has a catalog: a name that asks for the traditional script, by script
// or by a region that writes it, gets English rather than a script its reader did not choose.
Language ChineseFor(const std::vector<std::string>& subtags) {
  bool simplified = true;
  for (std::size_t i = 1; i < subtags.size(); ++i) {
    const std::string& tag = subtags[i];
    if (tag == "hans") {
      return Language::kChineseSimplified;
    }
    if (tag == "hant" || tag == "tw" || tag == "hk" || tag == "mo") {
      simplified = false;
    }
  }
  return simplified ? Language::kChineseSimplified : Language::kEnglish;
}

}  // namespace

// glibc names are language[_territory][.codeset][@modifier]; BCP-47 names (Windows, browsers)
// are language[-script][-region][-...]. Both reduce to subtags; anything that does not read as
// one of them (a path, a blank, a stray character) is no language at all.
Language LanguageFromLocaleName(std::string_view name) {
  const std::size_t cut = name.find_first_of(".@");
  if (cut != std::string_view::npos) {
    const std::string_view rest = name.substr(cut + 1);
    if (rest.empty() || std::any_of(rest.begin(), rest.end(), [](char c) {
          return !IsAlnum(c) && c != '-' && c != '_' && c != '.' && c != '@';
        })) {
      return Language::kEnglish;
    }
    name = name.substr(0, cut);
  }
  std::vector<std::string> subtags;
  std::size_t at = 0;
  while (at <= name.size()) {
    const std::size_t end = name.find_first_of("_-", at);
    const std::string_view tag =
        name.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (tag.empty() || tag.size() > 8 || !std::all_of(tag.begin(), tag.end(), IsAlnum)) {
      return Language::kEnglish;
    }
    subtags.push_back(LowerCase(tag));
    if (end == std::string_view::npos) {
      break;
    }
    at = end + 1;
  }
  const std::string& language = subtags.front();
  if (language.size() < 2 || language.size() > 3 ||
      !std::all_of(language.begin(), language.end(), IsAlpha)) {
    return Language::kEnglish;  // "C", "POSIX" and the like
  }
  if (language == "de" || language == "deu" || language == "ger") {
    return Language::kGerman;
  }
  if (language == "fr" || language == "fra" || language == "fre") {
    return Language::kFrench;
  }
  if (language == "es" || language == "spa") {
    return Language::kSpanish;
  }
  if (language == "ja" || language == "jpn") {
    return Language::kJapanese;
  }
  if (language == "zh" || language == "zho" || language == "chi") {
    return ChineseFor(subtags);
  }
  return Language::kEnglish;
}

void SetProgramLanguage(Language language) { programLanguage.store(language); }
Language ProgramLanguage() { return programLanguage.load(); }

const char* Translate(const char* english) {
  const Language language = ProgramLanguage();
  if (language == Language::kEnglish || english == nullptr) {
    return english;
  }
  for (std::size_t i = 0; i < kBuiltInCatalogCount; ++i) {
    const BuiltInCatalog& catalog = kBuiltInCatalogs[i];
    if (catalog.language != language || catalog.count == 0) {
      continue;
    }
    const CatalogEntry* end = catalog.entries + catalog.count;
    const CatalogEntry* found = std::lower_bound(catalog.entries, end, english,
                                                 [](const CatalogEntry& entry, const char* key) {
                                                   return std::strcmp(entry.english, key) < 0;
                                                 });
    if (found != end && std::strcmp(found->english, english) == 0) {
      return found->translated;
    }
  }
  return english;
}

}  // namespace quellmark
