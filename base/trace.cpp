#include "base/trace.h"

#include <atomic>
#include <cstdarg>

namespace quellmark {
namespace {

std::atomic<TraceSink*> installed{nullptr};

}  // namespace

void SetTraceSink(TraceSink* sink) { installed.store(sink, std::memory_order_release); }

bool TraceOn() { return installed.load(std::memory_order_acquire) != nullptr; }

void Trace(const char* format, ...) {
  TraceSink* const sink = installed.load(std::memory_order_acquire);
  if (sink == nullptr) {
    return;
  }
  va_list args;
  va_start(args, format);
  const std::string line = FormatTextV(format, args);
  va_end(args);
  sink->TraceLine(line);
}

}  // namespace quellmark
