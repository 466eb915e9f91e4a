/*
 * Maps a uevent's action and node name to a DeviceChange, keeping no state.
 */
#include "hid/linux/hidraw_uevent.h"

namespace quellmark {

std::optional<DeviceChange> DecodeHidrawUevent(std::string_view action, std::string_view devName,
                                               const std::string& devRoot) {
  DeviceChange change;
  if (action == "add") {
    change.kind = DeviceChangeKind::kArrival;
  } else if (action == "remove") {
    change.kind = DeviceChangeKind::kRemoval;
  } else {
    return std::nullopt;
  }
  constexpr std::string_view kDev = "/dev/";
  if (devName.starts_with(kDev)) {
    devName.remove_prefix(kDev.size());
  }
  if (devName.empty()) {
    return std::nullopt;
  }
  change.isInterface = true;
  // "hidraw3" and "/dev/hidraw3" both become <devRoot>/hidraw3, the form
  // LinuxHidBackend::EnumerateInterfaces gives its paths, so the two can be compared.
  change.interfacePath = devRoot + "/" + std::string(devName);
  return change;
}

}  // namespace quellmark
