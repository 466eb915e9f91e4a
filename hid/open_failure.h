#pragma once

#include <cstdint>
#include <string>

namespace quellmark {

// Why the adapter's interface could not be opened, decided by the backend where the open
// failed, so that every program tells it the same way and none guesses from a system code.
enum class HidOpenRefusal : std::uint8_t {
  kHeld,          // another program holds the unit's lock: it is updating it; nothing may be sent
  kNotPermitted,  // this user may not open it
  kOther,         // any other failure of the system; `code` says which
};

struct HidOpenFailure {
  std::string path;
  HidOpenRefusal refusal = HidOpenRefusal::kOther;
  std::uint32_t code = 0;  // the system's code (errno, GetLastError); 0 for a refused lock

  bool operator==(const HidOpenFailure&) const = default;
};

}  // namespace quellmark
