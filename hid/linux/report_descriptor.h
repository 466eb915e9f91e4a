#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "hid/hid_backend.h"

namespace quellmark {

// What Windows' HID parser would report as the capabilities of the first top-level application
// collection of a binary report descriptor: its usage page and usage, and the byte length of
// its longest input and output report. Each length counts the report id byte, which Windows
// adds whether or not the collection numbers its reports; a collection without reports of a
// kind has length 0. Reports of later top-level collections are not counted, as on Windows,
// where each top-level collection is an interface of its own.
//
// nullopt for a descriptor that is truncated, unbalanced (an End Collection or Pop without its
// opening item, a collection left open), has no top-level application collection or a report
// longer than 65,535 bytes. Never reads outside `descriptor`.
std::optional<HidCapabilities> ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace quellmark
