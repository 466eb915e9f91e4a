// Whether the bundle's firmware is offered to the attached adapter.
#include <cstdint>

#include "base/text_format.h"
#include "engine/update_engine.h"

namespace quellmark {
namespace {

// The three digit bytes as one number; they are values, not characters, and taken unsigned.
std::int32_t VersionNumber(const std::array<std::uint8_t, 4>& v) {
  return std::int32_t{v[1]} * 100 + std::int32_t{v[2]} * 10 + std::int32_t{v[3]};
}

}  // namespace

bool UpdateEngine::CompareVersions(const std::array<std::uint8_t, 4>& f,
                                   const std::array<std::uint8_t, 4>& d) {
  static constexpr const char* kOfferUpdate =
      QUELLMARK_N_("Please click the ''Update'' button to continue.\r\n");
  Log(LogMessageOf("File version: %c%x%x%x\r\n", f[0], unsigned{f[1]}, unsigned{f[2]},
                   unsigned{f[3]}));
  Log(LogMessageOf("Device version: %c%x%x%x\r\n", d[0], unsigned{d[1]}, unsigned{d[2]},
                   unsigned{d[3]}));

  // The first digit names the PD chip the firmware was built for: never cross it, not even
  // with an engineering or downgrade bundle.
  if (f[1] != d[1]) {
    Log(LogMessageOf("PD chip doesn't match up!\r\n"));
    return false;
  }
  if (f[0] == 'E') {
    Log(LogMessage::Words(kOfferUpdate));
    return true;
  }
  if (f[0] == 'L') {
    Log(LogMessageOf("Downgrade file version!\r\n"));
    return true;
  }
  if (f[0] != 'V') {
    Log(LogMessageOf("ISP file version error!\r\n"));
    return false;
  }
  if (d[0] == 'E') {
    Log(LogMessage::Words(kOfferUpdate));
    return true;
  }
  if (VersionNumber(f) > VersionNumber(d)) {
    Log(LogMessage::Words(kOfferUpdate));
    ui_.SetBarPosition(0);
    return true;
  }
  Log(LogMessageOf("The Pelorix firmware does not need to be updated.\r\n"));
  return false;
}

}  // namespace quellmark
