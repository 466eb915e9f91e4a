/*
 * Holds one GDI bitmap, scaled once when it is loaded, so that each erase is a plain copy at the
 * stored size.
 */
#include "ui/win32/bitmap_background.h"

namespace quellmark {

BitmapBackground::~BitmapBackground() {
  if (bitmap_ != nullptr) {
    DeleteObject(bitmap_);
  }
}

bool BitmapBackground::SetBitmap(HINSTANCE module, int id, int width, int height) {
  if (width <= 0 || height <= 0) {
    return false;
  }
  auto* const loaded = static_cast<HBITMAP>(
      LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, width, height, LR_DEFAULTCOLOR));
  if (loaded == nullptr) {
    return false;
  }
  // The old bitmap goes only once the new one is in hand, so a failed load leaves the background
  // as it was.
  if (bitmap_ != nullptr) {
    DeleteObject(bitmap_);
  }
  bitmap_ = loaded;
  width_ = width;
  height_ = height;
  return true;
}

bool BitmapBackground::Erase(HDC dc) const {
  if (bitmap_ == nullptr) {
    return false;
  }
  const HDC source = CreateCompatibleDC(dc);
  const HGDIOBJ previous = SelectObject(source, bitmap_);
  BitBlt(dc, 0, 0, width_, height_, source, 0, 0, SRCCOPY);
  // GDI does not delete a bitmap that is selected into a DC, so it is taken out here.
  SelectObject(source, previous);
  DeleteDC(source);
  return true;
}

}  // namespace quellmark
