#pragma once

#include <windows.h>

namespace quellmark {

// A dialog background painted from a bitmap resource, loaded scaled to a given size and drawn
// once at the client area's origin on every erase.
//
// Thread: the dialog's (UI) thread. Owns the loaded bitmap.
class BitmapBackground {
 public:
  BitmapBackground() = default;
  BitmapBackground(const BitmapBackground&) = delete;
  BitmapBackground& operator=(const BitmapBackground&) = delete;
  ~BitmapBackground();

  // Loads resource `id` of `module` scaled to width x height and frees the previous bitmap.
  // False when the resource cannot be loaded; the previous bitmap then stays.
  bool SetBitmap(HINSTANCE module, int id, int width, int height);
  // Paints the bitmap into `dc`. False when there is none, so that the caller erases as usual.
  bool Erase(HDC dc) const;

 private:
  HBITMAP bitmap_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace quellmark
