/*
 * Converts between UTF-8 and UTF-16 with two Windows API calls each way: the first, given no
 * buffer, returns the length needed, and the second fills a string of exactly that size.
 */
#include "base/win32/utf16.h"

#include <windows.h>

#include <climits>

namespace quellmark {

std::optional<std::wstring> Widen(const std::string& text) {
  // The API reports a length of zero as a failure, so empty text is answered here and stays
  // distinct from nullopt.
  if (text.empty()) {
    return std::wstring();
  }
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  const int size = static_cast<int>(text.size());
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) !=
      length) {
    return std::nullopt;
  }
  return wide;
}

std::optional<std::string> Narrow(std::wstring_view text) {
  if (text.empty()) {
    return std::string();
  }
  // The API takes lengths as int, so a longer text could not survive the cast below.
  if (text.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::nullopt;
  }
  const int size = static_cast<int>(text.size());
  const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, nullptr,
                                         0, nullptr, nullptr);
  if (length <= 0) {
    return std::nullopt;
  }
  std::string narrow(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length,
                          nullptr, nullptr) != length) {
    return std::nullopt;
  }
  return narrow;
}

}  // namespace quellmark
