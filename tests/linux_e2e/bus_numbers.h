#pragma once

#include <algorithm>
#include <set>

namespace quellmark::e2e {

// The numbers the kernel hands out across the whole bus, shared by every adapter on it: each
// plug is a new USB device number and a new HID sequence, and takes a hidraw minor that the
// next unplug gives back. The kernel takes the lowest free minor, so an adapter back from its
// restart may come back under another unit's old node; `renumber` gives a never-used one
// instead, as when another device took the freed one meanwhile.
//
// Thread: one at a time (the adapters' event loop).
class BusNumbers {
 public:
  explicit BusNumbers(bool renumber) : renumber_(renumber) {}

  // Counts a plug: 1 for the first.
  unsigned NextPlug() { return ++plugs_; }
  unsigned TakeMinor() {
    unsigned minor = 0;
    if (renumber_) {
      minor = neverUsed_;
    } else {
      while (taken_.contains(minor)) {
        ++minor;
      }
    }
    taken_.insert(minor);
    neverUsed_ = std::max(neverUsed_, minor + 1);
    return minor;
  }
  void GiveBackMinor(unsigned minor) { taken_.erase(minor); }

 private:
  const bool renumber_;
  unsigned plugs_ = 0;
  unsigned neverUsed_ = 0;
  std::set<unsigned> taken_;
};

}  // namespace quellmark::e2e
