#pragma once

#include <string_view>

#include "ui/translation.h"

namespace quellmark {

// The language a Windows program speaks to its user: English when QUELLMARK_ENGLISH is set (to
// anything but "0"), else the first of the user's preferred interface languages that the
// programs have a catalog for, English when none is. Call once at start, before
// SetProgramLanguage.
Language WindowsProgramLanguage();

// The language of a preferred-languages list as GetUserPreferredUILanguages gives it ("de-DE",
// "en-US", ... each ended by a NUL, the list by a second one): the first name with a catalog,
// or English when an English name comes first or none has one.
Language LanguageOfPreferredList(std::wstring_view names);

}  // namespace quellmark
