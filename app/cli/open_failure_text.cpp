/*
 * Turns a recorded open failure into text for the user, branching on its refusal and asking the
 * console platform for the system's wording.
 */
#include "app/cli/open_failure_text.h"

#include "app/cli/console_platform.h"
#include "base/text_format.h"
#include "ui/message_words.h"

namespace quellmark {

std::string OpenFailureText(const std::string& program, const HidOpenFailure& failure) {
  // Returns early: the error code and the rights advice below play no part when another copy holds
  // the adapter.
  if (failure.refusal == HidOpenRefusal::kHeld) {
    return TranslatedText(
        "%s: another running copy is updating the adapter at %s; nothing was sent to it\n"
        "Let that copy finish, then run this one again if it is still needed.\n",
        program.c_str(), failure.path.c_str());
  }
  std::string text = TranslatedText("The adapter is at %s but cannot be opened: %s\n",
                                    failure.path.c_str(), SystemErrorText(failure.code).c_str());
  if (failure.refusal == HidOpenRefusal::kNotPermitted) {
    text += NotPermittedAdvice();
  }
  return text;
}

}  // namespace quellmark
