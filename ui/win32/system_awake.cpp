#include "ui/win32/system_awake.h"

#include <windows.h>

namespace quellmark {

bool SystemAwake::Hold() {
  if (held_) {
    return true;
  }
  held_ = ::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) != 0;
  return held_;
}

void SystemAwake::Release() {
  if (!held_) {
    return;
  }
  // Continuous alone clears what Hold asked for, and only that.
  ::SetThreadExecutionState(ES_CONTINUOUS);
  held_ = false;
}

}  // namespace quellmark
