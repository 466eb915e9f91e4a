// The update's feedback beyond the dialog's own controls: what the task-bar button shows and
// what a screen reader is told, for each sequence of the dialog's events.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/win32/update_feedback.h"
#include "ui/translation.h"

namespace quellmark {
namespace {

// The dialog's events, as the test drives them.
struct Event {
  // Each kind stands for one call on UpdateFeedback, made by the switch in the parameterized test
  // below. A new kind needs a case there, or its events would be passed over without a call.
  enum Kind { kStart, kBar, kOutcome, kDialogEnds } kind;
  int percent = 0;
  // Read for kOutcome alone, so the default never reaches the feedback through the other kinds;
  // percent in turn is read for kStart and kBar.
  UpdateEnding ending = UpdateEnding::kFailed;
};
Event Start(int percent) { return {Event::kStart, percent}; }
Event Bar(int percent) { return {Event::kBar, percent}; }
// Members are filled in the order they are declared, so the 0 is needed to get past percent to
// ending.
Event Ends(UpdateEnding ending) { return {Event::kOutcome, 0, ending}; }
Event DialogEnds() { return {Event::kDialogEnds}; }

// The calls made, one string each: "state normal", "value 40", "announce <text> kind 2 processing
// 1".
class RecordedOutput final : public FeedbackOutput {
 public:
  void SetTaskbarState(TaskbarState state) override {
    // Indexed by the numeric value of TaskbarState, so the names must stay in the enumeration's
    // order, and a state added there needs a name here.
    static const char* const kNames[] = {"none", "normal", "error", "paused"};
    calls.push_back(std::string("state ") + kNames[static_cast<int>(state)]);
  }
  void SetTaskbarValue(int percent) override {
    calls.push_back("value " + std::to_string(percent));
  }
  void Announce(std::wstring_view text, NotificationKind kind,
                NotificationProcessing processing) override {
    // The texts are ASCII.
    calls.push_back("announce " + std::string(text.begin(), text.end()) + " kind " +
                    std::to_string(static_cast<int>(kind)) + " processing " +
                    std::to_string(static_cast<int>(processing)));
  }
  // All three methods append to this one list, so it keeps the order between button calls and
  // announcements as well as the order within each.
  std::vector<std::string> calls;
};

// Action completed (2), important, most recent (1): the system's values.
const std::string kSuccess = "announce The firmware update was successful. kind 2 processing 1";
// These are the English texts, so the sequence cases need the program language to be English while
// they run.
const std::string kFailure = "announce The firmware update has failed. kind 2 processing 1";
const std::string kSilent = "announce The Pelorix is not responding. kind 2 processing 1";

// One sequence and the complete list of calls it must cause. The name becomes part of the test's
// name, so it has to be unique and hold only letters, digits and underscores.
struct Case {
  const char* name;
  std::vector<Event> events;
  std::vector<std::string> calls;
};

class TaskbarAndAnnouncement : public ::testing::TestWithParam<Case> {};

TEST_P(TaskbarAndAnnouncement, RecordsTheCallsOfTheSequence) {
  // Each case gets its own recorder and feedback, so no state passes from one sequence to the
  // next. The recorder is declared first and therefore outlives the feedback that was given it.
  RecordedOutput output;
  UpdateFeedback feedback(output);
  for (const Event& event : GetParam().events) {
    switch (event.kind) {
      case Event::kStart:
        feedback.OnUpdateStarted(event.percent);
        break;
      case Event::kBar:
        feedback.OnBarPosition(event.percent);
        break;
      case Event::kOutcome:
        feedback.OnOutcome(event.ending);
        break;
      case Event::kDialogEnds:
        feedback.OnDialogEnding();
        break;
    }
  }
  // The whole list is compared, so a call too many, a repeated call or a changed order fails the
  // case just as a missing call does.
  EXPECT_EQ(output.calls, GetParam().calls);
}

// The expected lists also show which events must stay silent. In "success", Bar(0) before the
// start records nothing, and neither do Bar(0) and the dialog's end after the outcome, because
// "state none" was already sent. After a failure the red state survives Bar(0), and only the
// dialog's end or a new start replaces it. A start during a running update adds nothing, and
// positions are limited to 0 to 100, so -5 gives "value 0" and 130 gives "value 100". The array
// must stay below the announcement strings, which it copies while it is initialized.
const Case kCases[] = {
    {"success",
     {Bar(0), Start(0), Bar(40), Bar(100), Ends(UpdateEnding::kUpdated), Bar(0), DialogEnds()},
     {"state normal", "value 0", "value 40", "value 100", "state none", kSuccess}},
    {"failure_stays_red_until_the_dialog_ends",
     {Start(5), Bar(60), Ends(UpdateEnding::kFailed), Bar(0), DialogEnds()},
     {"state normal", "value 5", "value 60", "state error", kFailure, "state none"}},
    {"not_responding",
     {Start(0), Bar(30), Ends(UpdateEnding::kNotResponding), Bar(35), DialogEnds()},
     {"state normal", "value 0", "value 30", "state paused", kSilent, "state none"}},
    {"closed_mid_update",
     {Start(0), Bar(20), DialogEnds(), Bar(30)},
     {"state normal", "value 0", "value 20", "state none"}},
    {"a_second_update_after_a_failure",
     {Start(0), Ends(UpdateEnding::kFailed), Start(0), Bar(50), Ends(UpdateEnding::kUpdated)},
     {"state normal", "value 0", "state error", kFailure, "state normal", "value 0", "value 50",
      "state none", kSuccess}},
    {"a_second_update_press_changes_nothing",
     {Start(10), Start(10), Bar(20)},
     {"state normal", "value 10", "value 20"}},
    {"out_of_range_positions_are_clamped",
     {Start(-5), Bar(130)},
     {"state normal", "value 0", "value 100"}},
    // Endings of no update write an ordinary log line: nothing on the button, nothing said.
    {"no_update_endings_are_ordinary_lines",
     {Bar(50), Ends(UpdateEnding::kNothingToDo), Ends(UpdateEnding::kDeclined),
      Ends(UpdateEnding::kAdapterGone), DialogEnds()},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Events, TaskbarAndAnnouncement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           // Gives names such as
                           // Events/TaskbarAndAnnouncement.RecordsTheCallsOfTheSequence/success in
                           // place of a bare index, so a failing sequence can be picked out and
                           // run alone.
                           return std::string(param.param.name);
                         });

// The screen reader hears the ending in the program's language, in the words the log's own line
// begins with (po/<lang>.po).
TEST(UpdateFeedbackLanguage, AnnouncesInTheProgramsLanguage) {
  // Keeps the announced texts and drops the button calls, which the sequence cases above already
  // check.
  struct Said final : public FeedbackOutput {
    void SetTaskbarState(TaskbarState) override {}
    void SetTaskbarValue(int) override {}
    void Announce(std::wstring_view text, NotificationKind, NotificationProcessing) override {
      // Builds a string of its own from the view, so the text can still be compared after the call
      // has returned.
      texts.emplace_back(text);
    }
    std::vector<std::wstring> texts;
  };
  const struct {
    Language language;
    UpdateEnding ending;
    const wchar_t* said;
  } cases[] = {
      {Language::kGerman, UpdateEnding::kUpdated, L"Die Firmware-Aktualisierung war erfolgreich."},
      {Language::kJapanese, UpdateEnding::kFailed,
       L"\u30d5\u30a1\u30fc\u30e0\u30a6\u30a7\u30a2\u306e\u66f4\u65b0\u306b\u5931\u6557\u3057"
       L"\u307e\u3057\u305f\u3002"},
      {Language::kEnglish, UpdateEnding::kNotResponding, L"The Pelorix is not responding."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.language));
    // The language is set before the feedback exists and before the outcome is reported, so the
    // announcement is right whichever of the two moments looks it up.
    SetProgramLanguage(c.language);
    Said said;
    UpdateFeedback feedback(said);
    // A start comes before the outcome here, as it does in every sequence above that expects an
    // announcement.
    feedback.OnUpdateStarted(0);
    feedback.OnOutcome(c.ending);
    // Comparing with a list of one text also checks that the ending is announced exactly once.
    EXPECT_EQ(said.texts, std::vector<std::wstring>{c.said});
  }
  // The language belongs to the whole program and not to this test, so it is put back for the
  // tests that expect English text.
  SetProgramLanguage(Language::kEnglish);
}

// The two catalogs agree: in every language the announcement is the beginning of the log's own
// line for the same ending, as the English is.
TEST(UpdateFeedbackLanguage, AnnouncementsAreTheLogsOwnWords) {
  const struct {
    UpdateEnding ending;
    const char* logLine;  // the catalog's message id of the log's line
  } cases[] = {
      {UpdateEnding::kUpdated,
       "The firmware update was successful.\r\nDevice Version:%s\r\nPlease disconnect and then "
       "reconnect the Pelorix for the firmware changes to take effect.\r\n"},
      {UpdateEnding::kFailed, "The firmware update has failed. Error: 0xFFFF.\r\n"},
      {UpdateEnding::kNotResponding,
       "\r\nThe Pelorix is not responding.\r\nPlease disconnect and then reconnect the Pelorix, "
       "and run the firmware update again.\r\n"},
  };
  for (const Language language :
       {Language::kEnglish, Language::kGerman, Language::kFrench, Language::kSpanish,
        Language::kJapanese, Language::kChineseSimplified}) {
    SetProgramLanguage(language);
    for (const auto& c : cases) {
      // The language number and message id are added to a failure's output, since the same checks
      // run for every pairing of language and ending.
      SCOPED_TRACE(std::to_string(static_cast<int>(language)) + ": " + c.logLine);
      const std::string logLine = Translate(c.logLine);
      // The message ids are the English texts themselves, so only the other languages can show a
      // difference. Without this check, a language that gave back both texts in English would pass
      // the search below.
      if (language != Language::kEnglish) {
        ASSERT_NE(logLine, c.logLine) << "no translation of the log's line";
      }
      // Announcement gives a message id, which is translated like the log line's. The search
      // accepts any position because a log line may open with a line break: the English line for
      // kNotResponding starts with \r\n, so its words are found at position 2.
      EXPECT_NE(logLine.find(Translate(UpdateFeedback::Announcement(c.ending))), std::string::npos);
    }
  }
  SetProgramLanguage(Language::kEnglish);
}

}  // namespace
}  // namespace quellmark
