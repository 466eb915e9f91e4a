/*
 * Compares the whole message for an adapter that would not open, line breaks included, with the
 * expected text for three kinds of refusal.
 */
#include "app/cli/open_failure_text.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quellmark {
namespace {

TEST(OpenFailureText, SaysWhyAndWhatTheUserCanDo) {
  struct Case {
    const char* label = nullptr;
    HidOpenFailure failure;
    const char* text = nullptr;
  };
  // EACCES and EBUSY show up in the text in the C library's own words, so these rows depend on
  // that wording; the held row carries errno 0 and its text quotes no system error.
  const Case cases[] = {
      {"not permitted: the udev rules",
       {"/dev/hidraw3", HidOpenRefusal::kNotPermitted, EACCES},
       "The adapter is at /dev/hidraw3 but cannot be opened: Permission denied\n"
       "To give your user access to it, install the udev rules (from the source folder):\n"
       "  sudo install -m 644 packaging/linux/70-pelorix.rules /etc/udev/rules.d/ && "
       "sudo udevadm control --reload && sudo udevadm trigger\n"},
      {"not a matter of rights: no udev advice",
       {"/dev/hidraw3", HidOpenRefusal::kOther, EBUSY},
       "The adapter is at /dev/hidraw3 but cannot be opened: Device or resource busy\n"},
      {"held by another copy",
       {"/dev/hidraw3", HidOpenRefusal::kHeld, 0},
       "quellmark: another running copy is updating the adapter at /dev/hidraw3; nothing was "
       "sent to it\nLet that copy finish, then run this one again if it is still needed.\n"},
  };
  for (const Case& c : cases) {
    // A mismatch does not end the loop, so the label tells which row failed.
    EXPECT_EQ(OpenFailureText("quellmark", c.failure), c.text) << c.label;
  }
}

}  // namespace
}  // namespace quellmark
