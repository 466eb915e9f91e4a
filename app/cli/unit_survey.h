#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "bundle/bundle_loader.h"
#include "hid/hid_discovery.h"
#include "hid/hid_link.h"

namespace quellmark {

// What a look at one attached unit found. The look sends the status request and, to an adapter
// in its application, the version request: nothing else.
struct UnitLook {
  // kNotOpened: found, but it could not be opened (another program holds it, or the user may
  // not write to it), so nothing was asked.
  enum class Mode { kApplication, kBootLoader, kNoAnswer, kOtherProduct, kNotOpened };
  HidUnitListing unit;
  Mode mode = Mode::kNoAnswer;
  std::optional<std::array<std::uint8_t, 4>> version;  // of an application only
  // In its application with firmware older than the carried one, or in its boot loader (an
  // update was cut off there and is to be finished).
  bool needsUpdate = false;
  // kNotOpened: why, as the system told it (another program holds it, the user may not open
  // it, ...).
  std::optional<HidOpenFailure> openFailure;
};

// The units of the bundle's vendor attached now, as discovery would walk them; nothing is sent.
std::vector<HidUnitListing> ListAttachedUnits(HidLink& link, const BundleInfo& bundle);

// Looks at every unit of the bundle's vendor attached now, one after another, over `link`
// (whose threads it starts), each through an engine of its own pinned to the unit; the link is
// left pinned to none. `bundle` is loaded; the look only reads it. Thread: the loop's, which
// runs while it looks.
std::vector<UnitLook> LookAtUnits(EventLoop& loop, HidLink& link, BundleInfo& bundle);

// One line of --list, without its line end: name, mode, product id, version, what an update
// would do, in columns.
// `nameWidth` is the name column's width: at least the longest name listed, so that the columns
// stay aligned.
std::string DescribeUnit(const UnitLook& look, int nameWidth = 14);

// The same as one JSON object on one line (without its line end), for --json:
// {"schema":1,"type":"adapter","name":..,"port":..,"serial":..,"mode":..,"productId":"f402",
//  "version":"V308" or null,"action":..}. mode is "application", "boot-loader", "no-answer" or
// "other-product" or "not-opened"; action "update", "none", "finish" or "other-product"
// ("unknown" when the unit did not answer or could not be opened).
std::string DescribeUnitJson(const UnitLook& look);

}  // namespace quellmark
