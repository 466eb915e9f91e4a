#pragma once

#include <memory>

namespace quellmark {

// Holds the computer back from sleeping (and, where the system allows it, from shutting down)
// while an update is under way: either one in the middle of an image leaves the adapter in its
// boot loader with half its firmware, and its owner with a machine that will not tell why.
// Linux: a logind inhibitor lock over the system bus (the address in DBUS_SYSTEM_BUS_ADDRESS
// where that is set), held by its descriptor. Windows: the system kept awake through the thread's
// execution state, and a logoff or shutdown refused, with the update as its reason, by the
// program's hidden window (app/cli/win32/session_end.h). The update never depends on it: where the
// system cannot give it, one trace line says why and the update goes on.
//
// Thread: Begin and End on one thread that outlives the span (Windows ties the execution state
// to the thread that set it). Either may be called again; a second Begin keeps the one hold.
// Destruction ends a hold still in force; a program that ends at once (a second Ctrl-C) loses
// it with its process.
class UpdateGuard {
 public:
  UpdateGuard();
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;
  ~UpdateGuard();

  void Begin();
  void End();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quellmark
