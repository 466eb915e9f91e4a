#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace quellmark {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of `parts` taken one after another, from the platform's own crypto library (one
// implementation per platform, linux/ and win32/). Returns false only when that library fails,
// which leaves `digest` unspecified; callers treat it like a mismatch.
bool Sha256(std::initializer_list<std::span<const std::uint8_t>> parts, Sha256Digest& digest);

}  // namespace quellmark
