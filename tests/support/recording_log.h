/*
 * Keeps log messages with their colours in call order, so a test can check single entries or the
 * whole text.
 */
#pragma once

#include <string>
#include <vector>

#include "base/message_log.h"

namespace quellmark::test {

class RecordingLog final : public MessageLog {
 public:
  struct Entry {
    std::string text;
    std::uint32_t colour;
  };
  void AppendLog(std::string text, std::uint32_t colour) override {
    entries.push_back({std::move(text), colour});
  }
  std::string Joined() const {
    std::string all;
    for (const auto& e : entries) {
      // No separator is added; line ends come from the texts themselves.
      all += e.text;
    }
    return all;
  }
  std::vector<Entry> entries;
};

}  // namespace quellmark::test
