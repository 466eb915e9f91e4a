// The bytes of every request and slice the tool sends, each laid out here and nowhere else: the
// engine's builders send what these return. Pure: the same values always give the same report,
// so a layout is checked without an engine or an adapter.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/isp_report.h"

namespace quellmark {

// To the boot loader (`ispMode`), IMAGE_INFO: image 0's sum, the low 16 bits of its length
// (the protocol carries no more) and the bundle's version. To the application, JUMP_ISP.
IspReport ImageInfoOrJumpRequest(bool ispMode, std::uint16_t image0Sum, std::uint32_t image0Length,
                                 const std::array<std::uint8_t, 4>& fileVersion);
IspReport StatusRequest();
IspReport VersionRequest();
// The started 512-byte blocks of image 0 in one byte: above 255 blocks (130,560 bytes) it wraps.
IspReport EraseRequest(std::uint32_t image0Length);
// The low 16 bits of image 0's length.
IspReport ChecksumRequest(std::uint32_t image0Length);
IspReport Chip1PrepareRequest();
IspReport Chip1EnableRequest();
IspReport Chip1EraseRequest();
// Image 4's whole length, high byte first.
IspReport Chip1VerifyRequest(std::uint32_t image4Length);
IspReport Chip1EndRequest();
IspReport Chip2StartRequest();

// One slice of an image: at most kSliceSize bytes, which must all have been read from it; the
// sequence number goes out low byte first.
SliceReport SliceRequest(std::uint16_t sequence, std::span<const std::uint8_t> data);

}  // namespace quellmark
