#include "hid/linux/open_advice.h"

#include <cerrno>
#include <system_error>

namespace quellmark {

std::string FormatOpenAdvice(const OpenFailure& failure) {
  std::string text = "The adapter is at " + failure.path +
                     " but cannot be opened: " + std::generic_category().message(failure.error) +
                     "\n";
  if (failure.error == EACCES || failure.error == EPERM) {
    text += "To give your user access to it, install the udev rules (from the source folder):\n  ";
    text += kUdevRulesInstallCommand;
    text += "\n";
  }
  return text;
}

}  // namespace quellmark
