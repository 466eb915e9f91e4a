#pragma once

#include "base/log_message.h"

namespace quellmark {

// The two advices every run opens its log with, right after the bundle is loaded.
inline constexpr const char* kKeepConnectedAdvice =
    QUELLMARK_N_("Please keep the Pelorix connected while running the firmware update.\r\n");
// "deivces" is how the shipped text reads; users and support scripts know it by it.
inline constexpr const char* kDisconnectDevicesAdvice = QUELLMARK_N_(
    "Corvane strongly recommends you disconnect all deivces from the Pelorix and plug in the AC "
    "adapter while running the firmware update.\r\n");

}  // namespace quellmark
