#pragma once

#include <functional>

#include "ui/translation.h"

namespace quellmark {

// An environment variable's value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// The language of a console program on a POSIX system, read as gettext reads it: QUELLMARK_ENGLISH
// (set to anything but "0") forces English; else the locale's name is the first non-empty of
// LC_ALL, LC_MESSAGES and LANG; a C or POSIX locale (or none) is English, and LANGUAGE, a
// colon-separated list, is then ignored; otherwise LANGUAGE's first name with a catalog wins
// (an English name first means English), and without one the locale's own. The programs write
// UTF-8: a locale whose codeset is another one gets English rather than unreadable bytes.
Language ConsoleLanguageFromEnvironment(const EnvironmentLookup& lookup);

}  // namespace quellmark
