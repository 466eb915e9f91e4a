#pragma once

#include <optional>
#include <string>

namespace quellmark {

// UTF-8 text for the Windows API. Text that is not UTF-8 gives nothing rather than a path with
// replacement characters, which could name some other file.
std::optional<std::wstring> Widen(const std::string& text);

}  // namespace quellmark
