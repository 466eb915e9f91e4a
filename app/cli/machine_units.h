#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/cli/unit_runner.h"
#include "base/task_runner.h"
#include "hid/device_change.h"
#include "hid/hid_backend.h"
#include "hid/threaded_hid_link.h"

namespace quellmark {

// The units attached to this machine, one implementation per system (linux/machine_units.cpp:
// hidraw and udev; win32/machine_units.cpp: SetupAPI and a message-only window).
//
// Thread: the loop's. Lifetime: outlives every link over its backend.
class MachineBus {
 public:
  virtual ~MachineBus() = default;
  virtual HidBackend& Backend() = 0;
  // Starts hearing of interfaces coming and going: each change is posted to the loop and handed
  // to `onChange` there. false, with why not in `whyNot`, when the system will not tell.
  virtual bool StartWatching(std::string& whyNot) = 0;
  virtual void StopWatching() = 0;
  // How the program hears of them, for the line that says it does ("on hidraw").
  virtual const char* WatchingHow() const = 0;
};
std::unique_ptr<MachineBus> OpenMachineBus(TaskRunner& loop,
                                           std::function<void(const DeviceChange&)> onChange);

// The result file's folder of a run on this machine's units when --result-dir is not given;
// empty, with why not, when it cannot be told.
std::string MachineResultDirectory(std::string& whyNot);

// The links of a run on this machine's units, all over one backend: the first, for the look or
// the one session, and one more per unit when several are updated at once. Each unit leaves and
// rejoins the bus on its own, so the system's notices go to every link; a link that does not
// hold the interface named passes them over.
//
// Thread: the loop's. Lifetime: `backend` and `ui` outlive the links.
class MachineLinks {
 public:
  MachineLinks(HidBackend& backend, TaskRunner& ui)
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
