/*
 * Counts starts and stops so that nested users share one GDI+ token.
 */
#include "ui/win32/gdiplus_session.h"

#include <gdiplus.h>

namespace quellmark {

GdiplusSession::~GdiplusSession() {
  while (starts_ > 0) {
    Stop();
  }
}

void GdiplusSession::Start() {
  if (starts_++ == 0) {
    const Gdiplus::GdiplusStartupInput input;
    // A failed start still counts; the zero token makes the matching last Stop skip the shutdown.
    if (Gdiplus::GdiplusStartup(&token_, &input, nullptr) != Gdiplus::Ok) {
      token_ = 0;
    }
  }
}

void GdiplusSession::Stop() {
  if (starts_ == 0) {
    return;
  }
  if (--starts_ == 0 && token_ != 0) {
    Gdiplus::GdiplusShutdown(token_);
    token_ = 0;
  }
}

}  // namespace quellmark
