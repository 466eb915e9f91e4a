#pragma once

#include <windows.h>

#include <string_view>

#include "app/win32/update_feedback.h"

namespace quellmark {

// Tells a screen reader `text` at once, as `kind` with `processing`, through UI Automation's
// notification event raised on `element`'s window: a user who does not watch the log still hears
// how the update ended. uiautomationcore.dll is taken at run time; where it or the event is missing
// (before Windows 10 version 1709, under Wine) nothing is said and the log alone tells. True when
// the event was raised.
bool AnnounceOutcome(HWND element, std::wstring_view text, NotificationKind kind,
                     NotificationProcessing processing);

}  // namespace quellmark
