/*
 * Puts two independent gates between an adapter and its port. Attach() goes through or is held
 * according to returnHeld_ and released_. Answers are queued by DeliverInput(), and Pump() alone
 * passes them on; Thaw(), Slow() and the spacing timer all lead back to it.
 */
#include "tests/linux_e2e/held_port.h"

#include <utility>

namespace quellmark::e2e {

HeldPort::HeldPort(TaskRunner& loop, SimBusPort& inner, std::string name, bool holdReturns,
                   std::FILE* events)
    : loop_(loop),
      inner_(inner),
      name_(std::move(name)),
      holdReturns_(holdReturns),
      events_(events) {}

// The timer's callback uses `this`, so it must not outlive the port.
HeldPort::~HeldPort() { CancelSpacing(); }

void HeldPort::Attach() {
  if (holdReturns_ && !plugging_) {
    if (!released_) {
      returnHeld_ = true;
      std::fprintf(events_, "held %s\n", name_.c_str());
      std::fflush(events_);
      return;
    }
    // An early Release() is used up by one return; the next is held again.
    released_ = false;
  }
  inner_.Attach();
}

// A return still held never reached the bus, so there is nothing to take off it.
void HeldPort::Detach() {
  answers_.clear();
  if (returnHeld_) {
    returnHeld_ = false;
    return;
  }
  inner_.Detach();
}

void HeldPort::Release() {
  if (!returnHeld_) {
    released_ = true;
    return;
  }
  returnHeld_ = false;
  inner_.Attach();
}

void HeldPort::Freeze() { frozen_ = true; }

void HeldPort::Thaw() {
  frozen_ = false;
  Pump();
}

void HeldPort::Slow(std::uint32_t intervalMs) {
  intervalMs_ = intervalMs;
  if (intervalMs == 0) {
    // Otherwise the queue would wait out the interval already running.
    CancelSpacing();
  }
  Pump();
}

void HeldPort::DeliverInput(const IspReport& report) {
  answers_.push_back(report);
  Pump();
}

void HeldPort::Pump() {
  while (!frozen_ && !spacing_ && !answers_.empty()) {
    const IspReport report = answers_.front();
    answers_.pop_front();
    inner_.DeliverInput(report);
    // Setting spacing_ ends the loop: after Slow(50), three queued answers go at 0, 50 and 100 ms.
    if (intervalMs_ != 0) {
      spacing_ = loop_.CallAfter(TaskRunner::Duration(intervalMs_), [this] {
        spacing_.reset();
        Pump();
      });
    }
  }
}

void HeldPort::CancelSpacing() {
  if (spacing_) {
    loop_.Cancel(*spacing_);
    spacing_.reset();
  }
}

}  // namespace quellmark::e2e
