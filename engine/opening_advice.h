#pragma once

namespace quellmark {

// The two advices every run opens its log with, right after the bundle is loaded.
inline constexpr const char* kKeepConnectedAdvice =
    "Please keep the Pelorix connected while running the firmware update.\r\n";
// "deivces" is how the shipped text reads; users and support scripts know it by it.
inline constexpr const char* kDisconnectDevicesAdvice =
    "Corvane strongly recommends you disconnect all deivces from the Pelorix and plug in the AC "
    "adapter while running the firmware update.\r\n";

}  // namespace quellmark
