#include "ui/translation.h"

#include <atomic>

namespace quellmark {

namespace {
std::atomic<Language> programLanguage{Language::kEnglish};
}  // namespace

// English only until the built-in catalogs arrive: every name falls back to it.
Language LanguageFromLocaleName(std::string_view /*name*/) { return Language::kEnglish; }

void SetProgramLanguage(Language language) { programLanguage.store(language); }
Language ProgramLanguage() { return programLanguage.load(); }

const char* Translate(const char* english) { return english; }

}  // namespace quellmark
