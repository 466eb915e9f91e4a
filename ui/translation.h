#pragma once

#include <string_view>

#include "base/log_message.h"  // QUELLMARK_N_

namespace quellmark {

// The languages the programs speak to an owner. English is the system's own text, byte for
// byte; the others come from the gettext catalogs built into the programs. Machine-read output
// (JSON words, exit codes, the support trace, the result file, recordings) is never translated.
enum class Language { kEnglish, kGerman, kFrench, kSpanish, kJapanese, kChineseSimplified };

// A locale or language name as the systems spell them ("de_DE.UTF-8", "ja", "zh_CN", "zh-Hans",
// "fr-FR", "C", "POSIX"): the language it asks for, English for anything unknown or malformed.
Language LanguageFromLocaleName(std::string_view name);

// Set once at start, before any other thread of the program runs; read from any thread after.
void SetProgramLanguage(Language language);
Language ProgramLanguage();

// The text in the program's language: the translation of the English message id, or the id
// itself where the catalog has none. UTF-8; the pointer lives as long as the program.
const char* Translate(const char* english);

}  // namespace quellmark
