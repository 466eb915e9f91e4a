#pragma once

#include <windows.h>

#include <initializer_list>

namespace quellmark {

// The width a push button needs to show `button`'s text in its font, in pixels: the text as
// the button draws it (an "&" marks the Alt key and takes no room) with a margin of four
// dialog units on each side.
int ButtonWidthForText(HWND dialog, HWND button);

// Widens the buttons of a row that ends at the dialog's right whose texts do not fit, each to
// the width its text needs: the first button keeps its right edge, each next one keeps the gap
// that stood between it and the one before, all grow to the left. A button whose text fits
// keeps its size, so a row that fits is left exactly as it was.
void FitButtonRow(HWND dialog, std::initializer_list<int> idsFromTheRight);

}  // namespace quellmark
