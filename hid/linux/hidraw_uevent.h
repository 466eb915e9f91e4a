#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "hid/device_change.h"

namespace quellmark {

// Turns one hidraw uevent, given by its ACTION and its device node name (DEVNAME, bare or under
// "/dev/" as libudev gives it), into the change the link reacts to: "add" is an arrival and
// "remove" a removal of the interface <devRoot>/<name>. Other actions, and events without a
// node name, are nothing the link needs: nullopt.
std::optional<DeviceChange> DecodeHidrawUevent(std::string_view action, std::string_view devName,
                                               const std::string& devRoot);

}  // namespace quellmark
