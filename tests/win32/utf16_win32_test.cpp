// The two text conversions at the Windows API boundary, through the system's own converters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/win32/utf16.h"

namespace quellmark {
namespace {

struct TextCase {
  const char* label;
  std::string utf8;
  std::wstring utf16;
};

TEST(Win32Utf16Test, ConvertsBothWaysAndBack) {
  const TextCase cases[] = {
      {"empty", "", L""},
      {"interface path", "\\\\?\\hid#vid_10c4&pid_f402#7&1a2b",
       L"\\\\?\\hid#vid_10c4&pid_f402#7&1a2b"},
      {"two-byte letter", "caf\xc3\xa9", L"caf\u00e9"},
      {"outside the basic plane", "\xf0\x9f\x94\x8c", L"\xd83d\xdd0c"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Widen(c.utf8), c.utf16);
    EXPECT_EQ(Narrow(c.utf16), c.utf8);
  }
}

// Text that can't be converted exactly gives nothing, never a guess that could name another file.
TEST(Win32Utf16Test, RefusesTextThatIsNotValid) {
  EXPECT_EQ(Narrow(std::wstring(L"hid#\xd83d#0")), std::nullopt) << "unpaired high surrogate";
  EXPECT_EQ(Narrow(std::wstring(L"hid#\xdd0c")), std::nullopt) << "unpaired low surrogate";
  EXPECT_EQ(Widen("caf\xc3"), std::nullopt) << "cut-off sequence";
  EXPECT_EQ(Widen("\xc0\xaf"), std::nullopt) << "overlong encoding";
}

}  // namespace
}  // namespace quellmark
