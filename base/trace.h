#pragma once

#include <string>
#include <string_view>

#include "base/text_format.h"

namespace quellmark {

// Where the program's support trail goes: what the tool did (the adapter found, states entered,
// bytes sent, device changes, system failures with their codes), apart from the user's message
// log. Implementations time-stamp each line and serialise their own writes.
//
// Threads: TraceLine is called from any thread (the UI thread, the link's reader and writer,
// the device monitor), possibly at the same time.
class TraceSink {
 public:
  virtual ~TraceSink() = default;
  // One line of text, without its line break.
  virtual void TraceLine(std::string_view text) = 0;
};

// Installs the process's one sink, or none (nullptr). A program installs it once before it
// starts any thread that traces and removes it only after they have stopped: a thread that
// has read the pointer may still be calling the sink, so the sink must outlive them.
void SetTraceSink(TraceSink* sink);

// True while a sink is installed: for a caller that would do work of its own to build a line.
bool TraceOn();

// Formats and hands one line to the sink. With no sink this reads one atomic pointer and
// formats nothing.
void Trace(const char* format, ...) QUELLMARK_PRINTF_LIKE(1, 2);

// Names the unit the calling thread's trace lines are about while it lives: each line traced
// on this thread meanwhile starts with "NAME: ", so that a trail of several units updated at
// once can be read one unit at a time. Scopes nest (the innermost names); an empty name names
// none. `name` must outlive the scope.
class TraceUnitScope {
 public:
  explicit TraceUnitScope(const std::string& name);
  TraceUnitScope(const TraceUnitScope&) = delete;
  TraceUnitScope& operator=(const TraceUnitScope&) = delete;
  ~TraceUnitScope();

 private:
  const std::string* previous_;
};

// Installs a sink for its own lifetime, and restores none after it.
class ScopedTraceSink {
 public:
  explicit ScopedTraceSink(TraceSink& sink) { SetTraceSink(&sink); }
  ScopedTraceSink(const ScopedTraceSink&) = delete;
  ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;
  ~ScopedTraceSink() { SetTraceSink(nullptr); }
};

}  // namespace quellmark
