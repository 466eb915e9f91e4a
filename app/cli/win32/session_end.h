#pragma once

namespace quellmark {

// The update's part in the session's end on Windows. Windows tells a console program that has
// loaded user32 (the adapter watch's window does) of a logoff or shutdown only through a
// top-level window, not its console handler; the program's SignalWatch keeps a hidden one,
// which answers "not now" while any update is under way and names the update as the reason.
// Both calls return once the window has taken them, true then; false in a process without a
// SignalWatch or when the window did not answer.
//
// Thread: any but the window's own; each hold is matched by one release.
bool HoldOffSessionEnd();
bool ReleaseSessionEnd();

}  // namespace quellmark
