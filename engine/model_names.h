#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quellmark {

struct ModelNameSlot {
  std::uint16_t productId = 0;
  std::string_view modelName;
};

inline constexpr std::size_t kModelNameSlots = 50;

// Product ids of the adapter family as detection names them. Two ids may share a name (a model
// re-released under a new id). The slots after the known models hold id 0 and no name, so id 0
// looks up as an empty name rather than as an unknown id.
inline constexpr std::array<ModelNameSlot, kModelNameSlots> ModelNameTable = {{
    {0xF401, "KRT2207M4"},
    {0xF402, "KRT3318P6"},
    {0xF403, "KRT2207M4"},
    {0xF503, "PLN4402H2"},
    {0xF505, "PLN4405W7"},
    {0xF506, "PLN4406C5 RE898"},
    {0xF507, "PLN4409W3"},
    {0xF606, "PLN4406C5 TI"},
}};

// The name of the first slot holding `productId`, or "Device Name error" when none does.
std::string ModelNameForProductId(std::uint16_t productId);

}  // namespace quellmark
