#include "app/cli/unit_choice.h"

#include <algorithm>
#include <vector>

#include "app/cli/exit_codes.h"
#include "app/cli/unit_survey.h"
#include "base/text_format.h"
#include "bundle/bundle_loader.h"
#include "ui/update_session.h"

namespace quellmark {
namespace {

int AdapterCount(const std::vector<HidUnitListing>& units) {
  return static_cast<int>(
      std::count_if(units.begin(), units.end(), [](const HidUnitListing& u) { return u.adapter; }));
}

}  // namespace

void PrintLooks(const std::vector<UnitLook>& looks, bool json, OutputWriter& writer) {
  for (const UnitLook& look : looks) {
    writer.Out((json ? DescribeUnitJson(look) : DescribeUnit(look)) + "\n");
  }
}

std::optional<int> LoadBundleForLook(const std::string& program, OutputWriter& writer,
                                     BundleInfo& bundle) {
  const BundleLoadError error = TryLoadBundle(bundle, BundleLoaderSeams{});
  if (error == BundleLoadError::kNone) {
    return std::nullopt;
  }
  std::string line = BundleLoadErrorLine(error);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  writer.Err(
      FormatText("%s: the carried firmware is unusable (%s)\n", program.c_str(), line.c_str()));
  return ExitCodeFor(SessionOutcome::kBundleError);
}

std::optional<int> ChooseUnit(const CliOptions& options, const std::string& program,
                              EventLoop& loop, OutputWriter& writer, HidLink& link) {
  const bool looking = options.list || options.check;
  BundleInfo bundle;
  if (!looking) {
    if (TryLoadBundle(bundle, BundleLoaderSeams{}) != BundleLoadError::kNone) {
      return std::nullopt;  // the session tells it as it always has
    }
  } else if (const std::optional<int> code = LoadBundleForLook(program, writer, bundle)) {
    return code;
  }
  const std::vector<HidUnitListing> units = ListAttachedUnits(link, bundle);
  const int adapters = AdapterCount(units);
  if (!looking && options.device) {
    const bool attached = std::any_of(units.begin(), units.end(), [&](const HidUnitListing& u) {
      return u.adapter && UnitChoiceName(u) == *options.device;
    });
    if (attached) {
      link.PinUnit(*options.device);
      return std::nullopt;
    }
    writer.Err(
        FormatText("%s: no adapter %s is attached\n", program.c_str(), options.device->c_str()));
  } else if (!looking && adapters <= 1) {
    return std::nullopt;
  }

  const std::vector<UnitLook> looks = LookAtUnits(loop, link, bundle);
  PrintLooks(looks, options.json, writer);
  const bool none = std::none_of(looks.begin(), looks.end(), [](const UnitLook& l) {
    return l.mode != UnitLook::Mode::kOtherProduct;
  });
  if (options.check) {
    if (none) {
      return ExitCodeFor(SessionOutcome::kNoAdapter);
    }
    const bool needed =
        std::any_of(looks.begin(), looks.end(), [](const UnitLook& l) { return l.needsUpdate; });
    return ExitCode(needed ? ExitStatus::kUpdateNeeded : ExitStatus::kDone);
  }
  if (options.list) {
    return none ? ExitCodeFor(SessionOutcome::kNoAdapter) : ExitCode(ExitStatus::kDone);
  }
  if (options.device) {
    return ExitCodeFor(SessionOutcome::kNoAdapter);
  }
  writer.Err(FormatText(
      "%s: %d adapters are attached and nothing was changed; choose one with --device NAME "
      "(a name from the first column above)\n",
      program.c_str(), adapters));
  return ExitCode(ExitStatus::kSeveralAdapters);
}

}  // namespace quellmark
