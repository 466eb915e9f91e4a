#pragma once

#include <windows.h>

#include <optional>

#include "hid/device_change.h"

namespace quellmark {

// Asks for WM_DEVICECHANGE messages about HID interfaces arriving and going, sent to `window`.
// nullptr when the system refuses. The registration lasts until UnregisterHidNotifications or
// until the window is destroyed. Thread: the window's thread.
HDEVNOTIFY RegisterHidNotifications(HWND window);
// Accepts nullptr. True when a registration was withdrawn.
bool UnregisterHidNotifications(HDEVNOTIFY registration);

// Decodes one WM_DEVICECHANGE message: an arrival (DBT_DEVICEARRIVAL) or a completed removal
// (DBT_DEVICEREMOVECOMPLETE), with the interface path as UTF-8 when the record describes a
// device interface. nullopt for every other event type. `data` is the message's LPARAM; it is
// read only within the size its record states, and a null one is taken for a device that is
// not an interface.
std::optional<DeviceChange> DecodeDeviceChange(WPARAM eventType, LPARAM data);

}  // namespace quellmark
