#pragma once

#include <windows.h>

#include <cstdint>

namespace quellmark {

// GDI+ for the process, which the progress bar draws with. Constructing starts nothing; the
// first Start() starts GDI+, later ones only count, and the Stop() matching the first Start()
// shuts it down. A failed start is not reported: the bar then draws nothing.
//
// Thread: the UI thread.
class GdiplusSession {
 public:
  GdiplusSession() = default;
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  ~GdiplusSession();

  void Start();
  void Stop();

 private:
  ULONG_PTR token_ = 0;
  int starts_ = 0;
};

}  // namespace quellmark
