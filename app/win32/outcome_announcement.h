#pragma once

#include <windows.h>

namespace quellmark {

// Tells a screen reader `text` at once, through UI Automation's notification event raised on
// `element`'s window: a user who does not watch the log still hears how the update ended.
// uiautomationcore.dll is taken at run time; where it or the event is missing (before
// Windows 10 version 1709, under Wine) nothing is said and the log alone tells. True when the
// event was raised.
bool AnnounceOutcome(HWND element, const wchar_t* text);

}  // namespace quellmark
