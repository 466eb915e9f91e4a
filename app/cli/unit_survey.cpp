/*
 * Finds out what state each attached adapter is in without updating it, and words the answer as a
 * JSON object or a table row. LookAtUnits pins the one link to each unit in turn and runs a Look
 * on the event loop until the unit has answered, gone away or stayed silent too long. The looks
 * share that link, so they run one after another. Each fills in a UnitLook, which the two
 * describing functions read; a look that learns nothing leaves its UnitLook as it began.
 */
#include "app/cli/unit_survey.h"

#include <chrono>
#include <memory>
#include <utility>

#include "app/cli/json_lines.h"
#include "base/text_format.h"
#include "base/trace.h"
#include "engine/update_engine.h"
#include "ui/translation.h"
#include "ui/windowless_controls.h"

namespace quellmark {
namespace {

// Each answer comes within milliseconds; a unit that says nothing for this long is listed as
// not answering rather than holding up the others.
constexpr auto kLookBound = std::chrono::seconds(3);

// Drops the engine's log lines, so a look adds nothing to the listing.
class Discard final : public MessageLog {
 public:
  void AppendLog(std::string /*text*/, std::uint32_t /*colour*/) override {}
};

class NoView final : public ProgressView {
 public:
  void SetBarPosition(int /*percent*/) override {}
};

// A look never starts an update, so nothing is ever written here.
class NoResultFile final : public ResultFile {
 public:
  std::string ResultDirectory() const override { return {}; }
  bool CreateDirectoryPath(const std::string& /*path*/) override { return false; }
  bool AppendResultFile(const std::string& /*directory*/, const std::string& /*fileName*/,
                        const std::string& /*text*/) override {
    return false;
  }
};

// The engine's own detection, stopped where the status or the version has been told: the same
// requests, replies and version comparison as an update run, and none of its steps.
class Look final : public HidLinkEvents {
 public:
  Look(EventLoop& loop, HidLink& link, BundleInfo& bundle, UnitLook& result)
      : loop_(loop), link_(link), engine_(bundle, link, log_, dialog_, results_), result_(result) {
    // Only "nothing to do" settles a look here. After any other ending the look goes on until
    // another event or the time limit stops it.
    engine_.SetOutcomeHandler([this](const UpdateOutcome& outcome) {
      if (outcome.ending == UpdateEnding::kNothingToDo) {
        Finish(UnitLook::Mode::kApplication, false);
      }
    });
    // The offer is only noted; OnIspReport acts on it once the engine has returned from handling
    // the report.
    engine_.SetOfferHandler([this] { offered_ = true; });
  }

  void Run() {
    engine_.ScanDevices();
    // Not ready means one of two things: the unit was found but could not be opened, which is
    // recorded with its reason, or it is no longer there.
    if (!engine_.View().deviceReady) {
      if (link_.State().deviceFound) {
        result_.mode = UnitLook::Mode::kNotOpened;
        result_.openFailure = link_.State().openFailure;
      }
      return;  // else gone since the listing
    }
    const EventLoop::TimerId bound = loop_.CallAfter(kLookBound, [this] { Stop(); });
    // stopped_ is tested before the loop is entered, so a look that was settled during the scan
    // does not wait. A false from Run ends the wait as well.
    while (!stopped_ && loop_.Run()) {
    }
    // The timer's callback holds this object, which is gone soon after Run returns, so it must not
    // be left pending.
    loop_.Cancel(bound);
  }

  void OnIspReport(const IspReport& report, std::uint16_t count) override {
    // Reports still arriving after the end are kept from the engine, so that it takes no further
    // step.
    if (stopped_) {
      return;
    }
    engine_.OnIspReport(report, count);
    // The engine may have called the outcome handler during this report. Without this second
    // check, the result it stored could be overwritten below.
    if (stopped_) {
      return;
    }
    if (engine_.View().ispMode) {
      Finish(UnitLook::Mode::kBootLoader, true);
    } else if (offered_) {  // only the answer to the version request offers one here
      Finish(UnitLook::Mode::kApplication, true);
    }
  }
  void OnHidArrival() override {}
  void OnAdapterRemoved() override { Stop(); }
  void OnSendError(std::uint32_t /*code*/) override { Stop(); }  // listed as not answering

 private:
  // May be called more than once. The flag is what ends the wait in Run; Quit only makes the loop
  // return so that the flag is seen.
  void Stop() {
    stopped_ = true;
    loop_.Quit();
  }
  void Finish(UnitLook::Mode mode, bool needsUpdate) {
    result_.mode = mode;
    result_.needsUpdate = needsUpdate;
    // A unit in its boot loader is listed without a version.
    if (mode == UnitLook::Mode::kApplication) {
      result_.version = engine_.View().deviceVersion;
    }
    Stop();
  }

  EventLoop& loop_;
  HidLink& link_;
  Discard log_;
  NoView view_;
  WindowlessControls dialog_{loop_, view_};
  NoResultFile results_;
  // Declared after log_, dialog_ and results_, which its constructor is given, and so destroyed
  // before them.
  UpdateEngine engine_;
  UnitLook& result_;
  bool offered_ = false;  // the engine offered an update to this unit
  bool stopped_ = false;  // told, gone, or silent too long
};

}  // namespace

// The vendor and product to look for come from the bundle, so its IDs must be filled in before
// this is called.
std::vector<HidUnitListing> ListAttachedUnits(HidLink& link, const BundleInfo& bundle) {
  return link.ListUnits(bundle.bundleVendorId, bundle.bundleProductId, kAdapterVersionNumber);
}

std::vector<UnitLook> LookAtUnits(EventLoop& loop, HidLink& link, BundleInfo& bundle) {
  std::vector<UnitLook> looks;
  link.StartLinkThreads();
  for (HidUnitListing& unit : ListAttachedUnits(link, bundle)) {
    UnitLook look;
    look.unit = std::move(unit);
    // A unit of another product is listed from its identity alone and never opened.
    if (!look.unit.adapter) {
      look.mode = UnitLook::Mode::kOtherProduct;
    } else {
      const std::string name = UnitChoiceName(look.unit);
      // Ties the scan inside the look to this unit, so that it cannot settle on one of the others
      // attached.
      link.PinUnit(name);
      const TraceUnitScope named(name);
      Look watcher(loop, link, bundle, look);
      link.SetEvents(&watcher);
      watcher.Run();
      // The watcher ends with this block, so the link must let go of it first.
      link.SetEvents(nullptr);
      // Closed before the next turn, when the same link is pinned to another unit.
      link.CloseHidDevice();
    }
    looks.push_back(std::move(look));
  }
  // The same link may go on to serve a one-unit run's session, and the runner does not pin it when
  // the unit has no name. The last unit's pin would then still hold.
  link.PinUnit({});
  return looks;
}

namespace {

std::string VersionText(const UnitLook& look) {
  if (!look.version) {
    return {};
  }
  const auto& v = *look.version;
  // The first element is printed as a character and the others as unpadded hex: 'V', 1, 2, 10
  // gives "V12a".
  return FormatText("%c%x%x%x", v[0], v[1], v[2], v[3]);
}

}  // namespace

std::string DescribeUnitJson(const UnitLook& look) {
  // These defaults stand for a unit that did not answer. One that could not be opened changes only
  // the mode, as its firmware was never asked.
  const char* mode = "no-answer";
  const char* action = "unknown";
  switch (look.mode) {
    case UnitLook::Mode::kApplication:
      mode = "application";
      action = look.needsUpdate ? "update" : "none";
      break;
    case UnitLook::Mode::kBootLoader:
      mode = "boot-loader";
      action = "finish";
      break;
    case UnitLook::Mode::kOtherProduct:
      mode = "other-product";
      action = "other-product";
      break;
    case UnitLook::Mode::kNotOpened:
      mode = "not-opened";
      break;
    case UnitLook::Mode::kNoAnswer:
      break;
  }
  const std::string version = VersionText(look);
  // JsonString's results bring their own quotes, so those fields have none in the format and a
  // missing version can be a bare null. The product ID is padded to four hex digits: 0x1f becomes
  // "001f".
  return FormatText(
      "{\"schema\":1,\"type\":\"adapter\",\"name\":%s,\"port\":%s,\"serial\":%s,"
      "\"mode\":\"%s\",\"productId\":\"%04x\",\"version\":%s,\"action\":\"%s\"}",
      JsonString(UnitChoiceName(look.unit)).c_str(),
      JsonString(look.unit.identity.portPath).c_str(),
      JsonString(look.unit.identity.serial).c_str(), mode, unsigned{look.unit.productId},
      version.empty() ? "null" : JsonString(version).c_str(), action);
}

std::string DescribeUnit(const UnitLook& look, int nameWidth) {
  const char* mode = "-";
  // The verdicts are only marked for translation here and translated once in the return below. The
  // mode words stay as they are, the same as in the JSON.
  const char* verdict = QUELLMARK_N_("no answer");
  switch (look.mode) {
    case UnitLook::Mode::kApplication:
      mode = "application";
      verdict = look.needsUpdate ? QUELLMARK_N_("update") : QUELLMARK_N_("none needed");
      break;
    case UnitLook::Mode::kBootLoader:
      mode = "boot-loader";
      verdict = QUELLMARK_N_("finish interrupted update");
      break;
    case UnitLook::Mode::kOtherProduct:
      verdict = QUELLMARK_N_("other product");
      break;
    case UnitLook::Mode::kNotOpened:
      // Without a recorded failure, or with a refusal of another kind, the general wording is
      // used.
      verdict = look.openFailure && look.openFailure->refusal == HidOpenRefusal::kHeld
                    ? QUELLMARK_N_("held by another program")
                : look.openFailure && look.openFailure->refusal == HidOpenRefusal::kNotPermitted
                    ? QUELLMARK_N_("cannot be opened (not permitted)")
                    : QUELLMARK_N_("cannot be opened");
      break;
    case UnitLook::Mode::kNoAnswer:
      break;
  }
  const std::string version = VersionText(look);
  // nameWidth is a minimum: a longer name is not cut but pushes its row's other columns to the
  // right.
  return FormatText("%-*s %-12s %04x  %-5s %s", nameWidth, UnitChoiceName(look.unit).c_str(), mode,
                    unsigned{look.unit.productId}, version.empty() ? "-" : version.c_str(),
                    Translate(verdict));
}

}  // namespace quellmark
