#pragma once

#include <string>

#include "hid/linux/linux_hid_backend.h"

namespace quellmark {

// Where the udev rules that let the logged-in user open the adapter are installed from.
inline constexpr const char* kUdevRulesInstallCommand =
    "sudo install -m 644 packaging/linux/70-pelorix.rules /etc/udev/rules.d/ && "
    "sudo udevadm control --reload && sudo udevadm trigger";

// What to tell the user when the adapter was found but its node would not open, one or more
// lines each ending in "\n": where it is and why it failed, and, when it is a matter of
// permissions, how to install the udev rules.
std::string FormatOpenAdvice(const OpenFailure& failure);

// The adapter's node is locked by another copy of the tool, which is updating it.
bool HeldByAnotherUpdater(const OpenFailure& failure);

}  // namespace quellmark
