#pragma once

#include <string>

#include "base/log_message.h"

namespace quellmark {

// The message in the program's language (ProgramLanguage): each part's English format through
// the built-in catalog, its values put where the translation puts them, phrases worded alike.
// English, and any part without a translation, is the message's English byte for byte. UTF-8.
// Every front end words the engine's log lines here: the console programs and the dialog.
std::string InProgramLanguage(const LogMessage& message);

// The same with the catalog given: `translate` returns the translation of an English format,
// or the format itself (the same pointer) where it has none.
std::string WordMessage(const LogMessage& message, const char* (*translate)(const char*));

// FormatText in the program's language: the compiler checks the values against the English
// format, which is the message id (a literal, for the template).
std::string TranslatedText(const char* english, ...) QUELLMARK_PRINTF_LIKE(1, 2);

}  // namespace quellmark
