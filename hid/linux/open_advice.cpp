/*
 * Turns a failed open of the adapter's node into text for the user, and tells by the errno kept in
 * the failure whether another copy holds the node, permissions are lacking or something else went
 * wrong.
 */
#include "hid/linux/open_advice.h"

#include <cerrno>
#include <system_error>

namespace quellmark {

bool HeldByAnotherUpdater(const OpenFailure& failure) { return failure.error == EWOULDBLOCK; }

std::string FormatOpenAdvice(const OpenFailure& failure) {
  if (HeldByAnotherUpdater(failure)) {
    return "The adapter at " + failure.path +
           " is being updated by another running copy of this tool; nothing was sent to it.\n"
           "Let that copy finish, then run this one again if it is still needed.\n";
  }
  std::string text = "The adapter is at " + failure.path +
                     " but cannot be opened: " + std::generic_category().message(failure.error) +
                     "\n";
  // Only these two errors bring the advice on udev rules; ENOENT, say, ends after the system's
  // message.
  if (failure.error == EACCES || failure.error == EPERM) {
    text += "To give your user access to it, install the udev rules (from the source folder):\n  ";
    text += kUdevRulesInstallCommand;
    text += "\n";
  }
  return text;
}

}  // namespace quellmark
