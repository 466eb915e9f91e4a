// The message log on a real "RichEdit20W" control: where text goes, its colour, and how the
// view follows it.
#include <windows.h>

#include <richedit.h>

#include <gtest/gtest.h>

#include <string>

#include "base/message_log.h"
#include "tests/win32/win32_ui_fixture.h"
#include "ui/win32/rich_log.h"

namespace quellmark {
namespace {

using testing::TestWindow;

// Appends text through RichEditLog to a live rich edit control and asks the control itself what it
// holds, in which colour and how far it is scrolled. Focus decides the scrolling: the log follows
// its newest line while the focus is elsewhere, and leaves the view alone while the control has
// it. The fixture therefore gives the focus to a button, and the one test of the other case moves
// it. Inside the control a line break is one character, while Text() returns it as two, so
// positions and string offsets differ after the first line.
constexpr std::uint32_t kRed = 0x0000FF;  // 0x00BBGGRR

class RichEditLogTest : public ::testing::Test {
 protected:
  RichEditLogTest() {
    // Loading this library registers the RichEdit20W window class. Without it the control on the
    // next line could not be created.
    LoadLibraryW(L"RICHED20.DLL");
    view_ = window_.AddChild(L"RichEdit20W",
                             ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_BORDER,
                             10, 10, 300, 120, 1005);
    other_ = window_.AddChild(L"BUTTON", BS_PUSHBUTTON, 10, 200, 80, 24, 2);
    SetFocus(other_);
  }

  std::wstring Text() const {
    GETTEXTEX get{};
    // The size is in bytes: 65,536 bytes match the buffer of 32,768 two-byte characters below, and
    // the two must change together. Code page 1200 is UTF-16.
    get.cb = 1 << 16;
    get.flags = GT_USECRLF;
    get.codepage = 1200;
    std::wstring text(1 << 15, L'\0');
    const LRESULT n = SendMessageW(view_, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get),
                                   reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(n));
    return text;
  }
  // Colour of the character at `index`.
  COLORREF ColourAt(int index) const {
    CHARRANGE one{index, index + 1};
    SendMessageW(view_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&one));
    CHARFORMATW format{};
    format.cbSize = sizeof(format);
    SendMessageW(view_, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    // With automatic colour set, crTextColor means nothing. The value returned instead is no
    // 0x00BBGGRR colour, so black passes only where the log set it explicitly.
    return (format.dwEffects & CFE_AUTOCOLOR) != 0 ? 0xFFFFFFFF : format.crTextColor;
  }
  int FirstVisibleLine() const {
    return static_cast<int>(SendMessageW(view_, EM_GETFIRSTVISIBLELINE, 0, 0));
  }
  int LineCount() const { return static_cast<int>(SendMessageW(view_, EM_GETLINECOUNT, 0, 0)); }
  // Whether the last character of the text lies inside the client area.
  bool EndVisible() const {
    const int length = GetWindowTextLengthW(view_);
    POINTL at{};
    SendMessageW(view_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&at), length > 0 ? length - 1 : 0);
    RECT client{};
    GetClientRect(view_, &client);
    // A line scrolled off the top has a negative y. Only the top of the character is tested, so a
    // last line cut off at the bottom edge still counts as visible.
    return at.y >= 0 && at.y < client.bottom;
  }
  void FillLines(int lines) {
    for (int i = 0; i < lines; ++i) {
      log_.AppendLog("line " + std::to_string(i) + "\r\n", kLogBlack);
    }
  }
  void ScrollToTop() {
    // The distance is far more lines than any test adds, so the view stops at the first line.
    SendMessageW(view_, EM_LINESCROLL, 0, -100000);
    ASSERT_EQ(FirstVisibleLine(), 0);
  }

  TestWindow window_;
  HWND view_ = nullptr;
  HWND other_ = nullptr;
  RichEditLog log_{nullptr};
  // The constructor creates the control after log_ was built over a null handle, so the usable log
  // is put in place here, before each test body.
  void SetUp() override { log_ = RichEditLog(view_); }
};

TEST_F(RichEditLogTest, EachAppendGoesToTheEndInItsOwnColourWithoutASeparator) {
  log_.AppendLog("red ", kRed);
  log_.AppendLog("then black", kLogBlack);  // no "\r\n": the next append joins this line
  log_.AppendLog(" same line\r\n", kLogBlack);
  log_.AppendLog("", kRed);
  log_.AppendLog("next\r\n", kLogBlack);

  EXPECT_EQ(Text(), L"red then black same line\r\nnext\r\n");
  EXPECT_EQ(SendMessageW(view_, EM_EXLINEFROMCHAR, 0, 10), 0) << "\"same line\" moved";
  EXPECT_EQ(ColourAt(0), kRed);
  EXPECT_EQ(ColourAt(3), kRed);
  EXPECT_EQ(ColourAt(4), kLogBlack) << "the red spilled into the next append";
  // The first line has 4 + 10 + 10 = 24 characters and its break is number 24, so 25 is the "n" of
  // "next".
  EXPECT_EQ(ColourAt(25), kLogBlack) << "an empty red append coloured what followed";
}

TEST_F(RichEditLogTest, TheUsersSelectionIsNeverOverwrittenAndEndsEmptyAtTheEnd) {
  log_.AppendLog("0123456789\r\n", kLogBlack);
  // Selects "2345". An append that simply replaced the current selection would destroy these
  // characters.
  CHARRANGE users{2, 6};
  SendMessageW(view_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&users));

  log_.AppendLog("new\r\n", kLogBlack);

  EXPECT_EQ(Text(), L"0123456789\r\nnew\r\n");
  CHARRANGE now{};
  SendMessageW(view_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&now));
  EXPECT_EQ(now.cpMin, now.cpMax) << "a selection is left";
  GETTEXTLENGTHEX how{GTL_DEFAULT, 1200};
  // The length counts each break once: 10 + 1 + 3 + 1 = 15, which is where the empty selection
  // must stand.
  EXPECT_EQ(now.cpMin, SendMessageW(view_, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&how), 0));
}

TEST_F(RichEditLogTest, WithoutTheFocusEveryAppendScrollsTheNewestLineIntoView) {
  // Forty lines are more than the control, 120 pixels high, can show, so following the text has to
  // move the first visible line.
  FillLines(40);
  ASSERT_GT(FirstVisibleLine(), 0) << "the log did not follow its text";
  EXPECT_TRUE(EndVisible());

  ScrollToTop();
  const std::wstring before = Text();
  log_.AppendLog("", kLogBlack);
  EXPECT_EQ(Text(), before) << "an empty append inserted something";
  EXPECT_GT(FirstVisibleLine(), 0) << "an empty append did not scroll";
  EXPECT_TRUE(EndVisible());
}

TEST_F(RichEditLogTest, WithTheFocusInTheLogTheViewStaysWhereTheUserPutIt) {
  FillLines(40);
  ScrollToTop();
  // The focus comes after the filling and the scrolling, so that only the append below is made
  // with the user in the log.
  SetFocus(view_);
  ASSERT_EQ(GetFocus(), view_);

  log_.AppendLog("while reading\r\n", kLogBlack);

  EXPECT_EQ(FirstVisibleLine(), 0);
  // "while reading" has 13 characters and its line break two more, hence 15.
  EXPECT_EQ(Text().substr(Text().size() - 15), L"while reading\r\n") << "text not at the end";
}

// Past the control's default limit of 32,767 characters the newest lines must still show.
TEST_F(RichEditLogTest, ALongSessionKeepsShowingItsNewestLines) {
  const std::string line = std::string(98, 'x') + "\r\n";
  for (int i = 0; i < 700; ++i) {
    log_.AppendLog(line, kRed);
  }
  log_.AppendLog("The newest line.\r\n", kRed);
  const int length = GetWindowTextLengthW(view_);
  // 700 lines of 100 characters make 70,000, or 69,300 if a break counts once. Both pass this
  // bound, and both are more than twice the default limit.
  EXPECT_GT(length, 69000);
  // One character more than the text, for the terminator that GetWindowTextW writes. Text() would
  // not do here, because its buffer is smaller than this log.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(view_, text.data(), length + 1)));
  EXPECT_NE(text.find(L"The newest line."), std::wstring::npos);
}

TEST_F(RichEditLogTest, CountVisibleLinesSpansTheClientArea) {
  EXPECT_EQ(CountVisibleLines(view_), 0) << "empty";
  log_.AppendLog("one line", kLogBlack);
  // A single line gives 0 just as an empty log does, so the result is not a plain count of the
  // lines on screen.
  EXPECT_EQ(CountVisibleLines(view_), 0) << "one line";

  FillLines(40);
  // Lines that fit: the client height over one line's height, give or take the partial one.
  POINTL first{};
  POINTL second{};
  const LRESULT line1 = SendMessageW(view_, EM_LINEINDEX, 1, 0);
  const LRESULT line2 = SendMessageW(view_, EM_LINEINDEX, 2, 0);
  SendMessageW(view_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), line1);
  SendMessageW(view_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second), line2);
  RECT client{};
  GetClientRect(view_, &client);
  const int lineHeight = second.y - first.y;
  ASSERT_GT(lineHeight, 0);
  // For example, a client height of 116 with lines of 16 gives 7, and results from 6 to 8 are
  // accepted.
  const int fit = client.bottom / lineHeight;
  EXPECT_GE(CountVisibleLines(view_), fit - 1);
  EXPECT_LE(CountVisibleLines(view_), fit + 1);
  EXPECT_LT(CountVisibleLines(view_), LineCount());
}

}  // namespace
}  // namespace quellmark
