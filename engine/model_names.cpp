/*
 * Maps product ids to model names by linear table scan.
 */
#include "engine/model_names.h"

namespace quellmark {

std::string ModelNameForProductId(std::uint16_t productId) {
  for (const ModelNameSlot& slot : ModelNameTable) {
    if (slot.productId == productId) {
      return std::string(slot.modelName);
    }
  }
  // Id 0 never gets here: an empty slot matches.
  return "Device Name error";
}

}  // namespace quellmark
