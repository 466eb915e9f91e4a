/*
 * Formats trace lines and hands them to one process-wide sink held in an atomic pointer, after
 * putting in front the unit name that each thread keeps for itself.
 */
#include "base/trace.h"

#include <atomic>
#include <cstdarg>

namespace quellmark {
namespace {

std::atomic<TraceSink*> installed{nullptr};
thread_local const std::string* traceUnit = nullptr;

}  // namespace

void SetTraceSink(TraceSink* sink) { installed.store(sink, std::memory_order_release); }

bool TraceOn() { return installed.load(std::memory_order_acquire) != nullptr; }

void Trace(const char* format, ...) {
  // Loaded once, so that the null check and the call below use the same pointer even if the sink
  // is removed in between.
  TraceSink* const sink = installed.load(std::memory_order_acquire);
  if (sink == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  std::string line = FormatTextV(format, args);
  va_end(args);
  if (traceUnit != nullptr && !traceUnit->empty()) {
    line.insert(0, *traceUnit + ": ");
  }
  sink->TraceLine(line);
}

TraceUnitScope::TraceUnitScope(const std::string& name) : previous_(traceUnit) {
  traceUnit = &name;
}

TraceUnitScope::~TraceUnitScope() { traceUnit = previous_; }

}  // namespace quellmark
