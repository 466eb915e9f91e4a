/*
 * Turns the engine's transfer counters into one line of status text. FactsOf copies the counters
 * out, and Describe words them and adds an estimate of the time left. Describe keeps the start
 * time and byte count of the current phase between calls, so the estimate depends on its being
 * called repeatedly with a clock that moves forward.
 */
#include "ui/transfer_status.h"

#include "base/text_format.h"
#include "ui/message_words.h"
#include "ui/translation.h"

namespace quellmark {
namespace {

// The words for the image whose transfer PhaseOf names.
const char* PhaseWords(const UpdatePhase& phase) {
  if (!phase.image) {
    return nullptr;
  }
  switch (*phase.image) {
    case 1:
      return QUELLMARK_N_("chip 2 file 1/2");
    case 2:
      return QUELLMARK_N_("chip 2 file 2/2");
    case 0:
      return QUELLMARK_N_("microcontroller image");
    case 4:
      return QUELLMARK_N_("chip 1");
    default:
      return nullptr;
  }
}

// 262144 -> "262,144": six-digit counts are read at a glance with the separator.
std::string Grouped(std::uint32_t value) {
  std::string digits = FormatText("%u", static_cast<unsigned>(value));
  // Works from the right, so an insertion does not shift the places still to come: "1234567"
  // becomes "1234,567", then "1,234,567".
  for (std::size_t at = digits.size(); at > 3; at -= 3) {
    digits.insert(at - 3, 1, ',');
  }
  return digits;
}

}  // namespace

TransferFacts FactsOf(const UpdateEngine& engine) {
  return {engine.View().updateState, engine.View().xferTotal, engine.View().xferRemaining};
}

std::string TransferStatus::Describe(const TransferFacts& facts, std::chrono::milliseconds now) {
  const char* phase = PhaseWords(PhaseOf(facts.updateState));
  if (phase == nullptr || facts.total == 0 || facts.remaining > facts.total) {
    // Forgetting the phase makes a later transfer of the same image start its pace afresh.
    phase_ = nullptr;
    return {};
  }
  const std::uint32_t done = facts.total - facts.remaining;
  if (phase != phase_) {
    phase_ = phase;
    phaseStart_ = now;
    doneAtStart_ = done;
  }
  std::string text = TranslatedText("%s %s/%s bytes", Translate(phase), Grouped(done).c_str(),
                                    Grouped(facts.total).c_str());
  const auto elapsed = now - phaseStart_;
  const std::uint32_t moved = done - doneAtStart_;
  if (facts.remaining > 0 && moved > 0 && elapsed >= std::chrono::seconds(1)) {
    // remaining / (moved / elapsed), rounded up: "0 s left" while bytes remain would mislead.
    const auto ms = static_cast<std::uint64_t>(elapsed.count());
    // With 1000 bytes remaining and 30000 moved in 1500 ms this gives 50 ms, shown as 1 s. The
    // product is 64-bit because ms is.
    const std::uint64_t leftMs = (facts.remaining * ms + moved - 1) / moved;
    text += TranslatedText(", %u s left", static_cast<unsigned>((leftMs + 999) / 1000));
  }
  return text;
}

}  // namespace quellmark
