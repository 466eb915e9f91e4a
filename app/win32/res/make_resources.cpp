// Build-machine tool: writes the dialog's background bitmap and the application icon, so that no
// binary image lives in the repository.
//   make_resources <background.bmp> <quellmark.ico>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFFU);
  Put16(out, v >> 16);
}

// BITMAPINFOHEADER, 40 bytes. Icons store twice the height: the colour rows, then the mask.
void PutInfoHeader(Bytes& out, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                   std::uint32_t imageBytes) {
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, bits);
  Put32(out, 0);  // BI_RGB
  Put32(out, imageBytes);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, 0);
  Put32(out, 0);
}

std::uint32_t RowBytes(std::uint32_t width, std::uint32_t bits) {
  return ((width * bits + 31U) / 32U) * 4U;
}

// The background: one flat grey, RGB(236, 236, 236), 24 bits per pixel, 500 x 288.
Bytes Background() {
  constexpr std::uint32_t kWidth = 500;
  constexpr std::uint32_t kHeight = 288;
  const std::uint32_t row = RowBytes(kWidth, 24);
  const std::uint32_t pixels = row * kHeight;
  Bytes out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 14 + 40 + pixels);
  Put32(out, 0);
  Put32(out, 14 + 40);
  PutInfoHeader(out, kWidth, kHeight, 24, pixels);
  out.resize(out.size() + pixels, 236);  // every padding byte too: rows of 1,500 need none
  return out;
}

struct Rgba {
  std::uint8_t r, g, b, a;
};

// The application's mark: a blue disc with a white arrow pointing down into a bar, drawn at any
// size. Coverage is sampled 4 x 4 per pixel for a smooth edge in the 32-bit image.
Rgba IconPixel(std::uint32_t size, std::uint32_t x, std::uint32_t y) {
  int inside = 0;
  int white = 0;
  const double s = static_cast<double>(size);
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double u = (static_cast<double>(x) + (sx + 0.5) / 4.0) / s;  // 0..1, left to right
      const double v = (static_cast<double>(y) + (sy + 0.5) / 4.0) / s;  // 0..1, top to bottom
      const double dx = u - 0.5;
      const double dy = v - 0.5;
      if (dx * dx + dy * dy > 0.47 * 0.47) {
        continue;
      }
      ++inside;
      const bool shaft = std::fabs(dx) < 0.07 && v > 0.2 && v < 0.55;
      const bool head = v >= 0.5 && v < 0.7 && std::fabs(dx) < (0.7 - v) * 1.1;
      const bool bar = v > 0.74 && v < 0.8 && std::fabs(dx) < 0.24;
      if (shaft || head || bar) {
        ++white;
      }
    }
  }
  if (inside == 0) {
    return {0, 0, 0, 0};
  }
  const double w = static_cast<double>(white) / static_cast<double>(inside);
  auto mix = [w](double base) { return static_cast<std::uint8_t>(base + (255.0 - base) * w); };
  return {mix(0x1F), mix(0x5A), mix(0xA8), static_cast<std::uint8_t>(inside * 255 / 16)};
}

// One icon image in the .ico layout: header, colour rows bottom-up, then the 1-bit AND mask.
Bytes IconImage(std::uint32_t size, std::uint16_t bits) {
  const std::uint32_t colourRow = RowBytes(size, bits);
  const std::uint32_t maskRow = RowBytes(size, 1);
  Bytes out;
  PutInfoHeader(out, size, size * 2, bits, (colourRow + maskRow) * size);
  for (std::uint32_t row = 0; row < size; ++row) {
    const std::uint32_t y = size - 1 - row;
    std::size_t written = 0;
    for (std::uint32_t x = 0; x < size; ++x) {
      const Rgba p = IconPixel(size, x, y);
      const bool opaque = bits == 32 || p.a >= 128;
      out.push_back(opaque ? p.b : 0);
      out.push_back(opaque ? p.g : 0);
      out.push_back(opaque ? p.r : 0);
      written += 3;
      if (bits == 32) {
        out.push_back(p.a);
        ++written;
      }
    }
    out.resize(out.size() + (colourRow - written), 0);
  }
  for (std::uint32_t row = 0; row < size; ++row) {
    const std::uint32_t y = size - 1 - row;
    Bytes mask(maskRow, 0);
    for (std::uint32_t x = 0; x < size; ++x) {
      if (IconPixel(size, x, y).a < 128) {
        mask[x / 8] = static_cast<std::uint8_t>(mask[x / 8] | (0x80U >> (x % 8)));
      }
    }
    out.insert(out.end(), mask.begin(), mask.end());
  }
  return out;
}

// Every size Windows asks for at 100 % to 200 % display scaling (16 to 64), and the 256 that
// Explorer's large views show; each drawn at its size rather than scaled from another.
Bytes Icon() {
  const struct {
    std::uint32_t size;
    std::uint16_t bits;
  } images[] = {{16, 32}, {20, 32}, {24, 32}, {32, 32}, {40, 32}, {48, 32}, {64, 32}, {256, 32}};
  std::vector<Bytes> bodies;
  for (const auto& image : images) {
    bodies.push_back(IconImage(image.size, image.bits));
  }
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);  // icon
  Put16(out, static_cast<std::uint32_t>(bodies.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    // A size of 256 is written as 0: the field is one byte.
    out.push_back(static_cast<std::uint8_t>(images[i].size & 0xFFU));
    out.push_back(static_cast<std::uint8_t>(images[i].size & 0xFFU));
    out.push_back(0);  // no palette
    out.push_back(0);
    Put16(out, 1);
    Put16(out, images[i].bits);
    Put32(out, static_cast<std::uint32_t>(bodies[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(bodies[i].size());
  }
  for (const auto& body : bodies) {
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <background.bmp> <icon.ico>\n",
                 argc > 0 ? argv[0] : "make_resources");
    return 2;
  }
  if (!Write(argv[1], Background()) || !Write(argv[2], Icon())) {
    std::fprintf(stderr, "make_resources: cannot write %s or %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
