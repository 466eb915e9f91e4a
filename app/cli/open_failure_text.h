#pragma once

#include <string>

#include "hid/open_failure.h"

namespace quellmark {

// What the user is told when an adapter was found but would not open, whole lines: that
// another copy is updating it, or where it is and why it failed, and, when it is a matter of
// rights, how to get them on this system.
std::string OpenFailureText(const std::string& program, const HidOpenFailure& failure);

}  // namespace quellmark
