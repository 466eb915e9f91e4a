#pragma once

#include <string>

#include "hid/unit_identity.h"

namespace quellmark {

// The unit behind a HID interface path (UTF-8), from the device tree: the USB device node above
// the HID device (past the USB interface node of a composite device), its location paths (else
// its location information) as the port path, and the serial number its instance id carries.
// A USB device without a serial number gets an instance id the system makes up from its place
// (it holds an '&'), which names no serial. Parts the system won't give stay empty: Wine's
// device tree, for one, has no USB location for its HID devices.
HidUnitIdentity UsbUnitIdentity(const std::string& interfacePath);

}  // namespace quellmark
