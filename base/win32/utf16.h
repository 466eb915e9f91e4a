#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

// UTF-8 text for the Windows API. Text that is not UTF-8 gives nothing rather than a path with
// replacement characters, which could name some other file.
std::optional<std::wstring> Widen(const std::string& text);

// UTF-16 text from the Windows API as UTF-8, for the same reason nothing when it is not valid
// UTF-16 (an unpaired surrogate).
std::optional<std::string> Narrow(std::wstring_view text);

}  // namespace quellmark
