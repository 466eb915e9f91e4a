#pragma once

#include <memory>
#include <vector>

#include "app/cli/unit_fleet.h"
#include "base/task_runner.h"
#include "hid/device_change.h"
#include "hid/hid_backend.h"
#include "hid/threaded_hid_link.h"

namespace quellmark {

// The links of a run on the adapters of this machine, all over one backend: the first, for the
// look or the one session, and one more per unit when several are updated at once. Each unit
// leaves and rejoins the bus on its own, so the system's notices go to every link; a link that
// does not hold the interface named passes them over.
//
// Thread: the UI thread. Lifetime: `backend` and `ui` outlive the links.
class HardwareLinks {
 public:
  HardwareLinks(HidBackend& backend, TaskRunner& ui)
      : backend_(backend), ui_(ui), first_(backend, ui) {}

  void OnDeviceChange(const DeviceChange& change) {
    TraceDeviceChange(change);
    first_.OnDeviceChange(change);
    for (const std::unique_ptr<ThreadedHidLink>& link : more_) {
      link->OnDeviceChange(change);
    }
  }

  UnitLinks Links() {
    return {first_, [this]() -> HidLink& {
              more_.push_back(std::make_unique<ThreadedHidLink>(backend_, ui_));
              return *more_.back();
            }};
  }

 private:
  HidBackend& backend_;
  TaskRunner& ui_;
  ThreadedHidLink first_;
  std::vector<std::unique_ptr<ThreadedHidLink>> more_;
};

}  // namespace quellmark
