/*
 * Describes hidraw nodes from the attribute files of a sysfs tree. LocateHidraw comes first: it
 * resolves a node's name to the folders of its HID device and, where there is one, its USB device,
 * and the three readers at the end take that entry. They keep nothing between calls, so each one
 * reads its files afresh. Numbers pass through strict parsers that give no value for malformed
 * text, and a failed file read or parse comes back as an empty optional, not as an exception.
 */
#include "hid/linux/hidraw_sysfs.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "hid/linux/report_descriptor.h"

namespace quellmark {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHidrawPrefix = "hidraw";
constexpr std::uint32_t kBusUsb = 0x0003;
// Larger than any sysfs attribute we read; report descriptors are at most 4,096 bytes.
constexpr std::size_t kMaxAttributeBytes = std::size_t{64} * 1024;

// The whole text must be the number: from_chars skips no spaces and takes no "0x", a leftover
// character fails the `ptr != end` test, and a value over 32 bits sets `ec`.
std::optional<std::uint32_t> ParseNumber(std::string_view text, int base) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::uint16_t> ParseHex16(std::string_view text) {
  const std::optional<std::uint32_t> value = ParseNumber(text, 16);
  // Parsed in 32 bits first because HID_ID pads its ids to eight digits: "000010C4" gives 0x10C4,
  // while "00010000" is refused instead of being cut to 0.
  if (!value || *value > 0xFFFF) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*value);
}

std::optional<std::string> ReadAttribute(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string bytes;
  char chunk[4096];
  // The last chunk is usually short, which makes read() fail although bytes arrived; gcount() lets
  // them be appended, and the next pass gets 0 and ends the loop.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kMaxAttributeBytes) {
      return std::nullopt;
    }
  }
  if (in.bad()) {
    return std::nullopt;
  }
  return bytes;
}

// Attribute text ends in a newline, which ParseNumber would refuse. The result is a view into the
// caller's text and must not outlive it.
std::string_view TrimLine(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::uint16_t> ReadHexAttribute(const fs::path& path) {
  const std::optional<std::string> text = ReadAttribute(path);
  return text ? ParseHex16(TrimLine(*text)) : std::nullopt;
}

struct HidId {
  std::uint32_t bus = 0;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

// HID_ID=0003:000010C4:0000F402 in the HID device's uevent.
std::optional<HidId> ReadHidId(const fs::path& hidDevice) {
  const std::optional<std::string> uevent = ReadAttribute(hidDevice / "uevent");
  if (!uevent) {
    return std::nullopt;
  }
  constexpr std::string_view kKey = "HID_ID=";
  std::string_view rest = *uevent;
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    const std::string_view line = rest.substr(0, eol);
    // Without the npos case, eol + 1 would wrap to 0 and a last line with no newline would be read
    // forever.
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (!line.starts_with(kKey)) {
      continue;
    }
    const std::string_view value = line.substr(kKey.size());
    const std::size_t first = value.find(':');
    const std::size_t second = value.find(':', first == std::string_view::npos ? 0 : first + 1);
    // For "0003:000010C4:0000F402" the colons are at 4 and 13, so the vendor is the 8 characters
    // from 5 and the product starts at 14. A malformed HID_ID ends the search; later lines are not
    // tried.
    if (first == std::string_view::npos || second == std::string_view::npos) {
      return std::nullopt;
    }
    const std::optional<std::uint32_t> bus = ParseNumber(value.substr(0, first), 16);
    const std::optional<std::uint16_t> vendor =
        ParseHex16(value.substr(first + 1, second - first - 1));
    const std::optional<std::uint16_t> product = ParseHex16(value.substr(second + 1));
    if (!bus || !vendor || !product) {
      return std::nullopt;
    }
    return HidId{*bus, *vendor, *product};
  }
  return std::nullopt;
}

// Tests whether a number was parsed, not its value, so "hidraw0" passes. Since only digits may
// follow the prefix, a name with a slash or dots can't lead LocateHidraw to another folder.
bool IsHidrawName(std::string_view name) {
  return name.starts_with(kHidrawPrefix) && ParseNumber(name.substr(kHidrawPrefix.size()), 10);
}

// Call only with names IsHidrawName accepted: substr throws on a name shorter than the prefix.
std::uint32_t HidrawNumber(std::string_view name) {
  return ParseNumber(name.substr(kHidrawPrefix.size()), 10).value_or(0);
}

}  // namespace

std::optional<std::vector<std::string>> ListHidrawNames(const std::string& sysRoot) {
  std::error_code ec;
  fs::directory_iterator it(fs::path(sysRoot) / "class" / "hidraw", ec);
  if (ec == std::errc::no_such_file_or_directory) {
    return std::vector<std::string>();
  }
  if (ec) {
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsHidrawName(name)) {
      names.push_back(std::move(name));
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // only `ec` tells a partial list from a whole one.
  if (ec) {
    return std::nullopt;
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return HidrawNumber(a) < HidrawNumber(b);
  });
  return names;
}

std::optional<HidrawSysfsEntry> LocateHidraw(const std::string& sysRoot, const std::string& name) {
  if (!IsHidrawName(name)) {
    return std::nullopt;
  }
  std::error_code ec;
  // The root is made canonical because the climb below compares it with parents of a canonical
  // path; a root given through a link would never match.
  const fs::path root = fs::canonical(sysRoot, ec);
  if (ec) {
    return std::nullopt;
  }
  const fs::path node = fs::canonical(root / "class" / "hidraw" / name, ec);
  if (ec) {
    return std::nullopt;
  }
  // In sysfs the node sits at <hid device>/hidraw/<name>, below the USB interface and device:
  // look upwards rather than count levels, but never above the sysfs root.
  HidrawSysfsEntry entry;
  fs::path dir = node.parent_path();
  // The has_relative_path() test ends the climb at "/", which is its own parent, in case the
  // node's link leads outside the root.
  for (; dir != root && dir.has_relative_path(); dir = dir.parent_path()) {
    if (fs::is_regular_file(dir / "report_descriptor", ec)) {
      break;
    }
  }
  if (dir == root || !dir.has_relative_path()) {
    return std::nullopt;
  }
  entry.hidDevice = dir;
  // A USB HID device's parent is its interface and the interface's parent the device. Looking
  // no further keeps a Bluetooth device behind a USB dongle from taking the dongle's numbers.
  for (const fs::path& candidate : {dir.parent_path(), dir.parent_path().parent_path()}) {
    if (candidate != root && fs::is_regular_file(candidate / "bcdDevice", ec)) {
      entry.usbDevice = candidate;
      break;
    }
  }
  return entry;
}

std::optional<HidAttributes> ReadHidAttributes(const HidrawSysfsEntry& entry) {
  const std::optional<HidId> id = ReadHidId(entry.hidDevice);
  // A USB folder nearby is not enough when HID_ID names another bus; without a HID_ID, the folder
  // alone decides.
  const bool onUsb = entry.usbDevice && (!id || id->bus == kBusUsb);
  HidAttributes attributes;
  if (id) {
    attributes.vendorId = id->vendorId;
    attributes.productId = id->productId;
  } else if (onUsb) {
    const std::optional<std::uint16_t> vendor = ReadHexAttribute(*entry.usbDevice / "idVendor");
    const std::optional<std::uint16_t> product = ReadHexAttribute(*entry.usbDevice / "idProduct");
    if (!vendor || !product) {
      return std::nullopt;
    }
    attributes.vendorId = *vendor;
    attributes.productId = *product;
  } else {
    return std::nullopt;
  }
  if (onUsb) {
    const std::optional<std::uint16_t> version = ReadHexAttribute(*entry.usbDevice / "bcdDevice");
    // A missing version fails the whole read, because 0 would look like a device that is not on
    // USB.
    if (!version) {
      return std::nullopt;
    }
    attributes.versionNumber = *version;
  }
  return attributes;
}

HidUnitIdentity ReadUnitIdentity(const HidrawSysfsEntry& entry) {
  if (!entry.usbDevice) {
    return {};
  }
  HidUnitIdentity identity;
  identity.portPath = entry.usbDevice->filename().string();
  // A device without a serial number string has no such file.
  if (const std::optional<std::string> serial = ReadAttribute(*entry.usbDevice / "serial")) {
    identity.serial = UsableSerial(TrimLine(*serial));
  }
  return identity;
}

std::optional<HidCapabilities> ReadHidCapabilities(const HidrawSysfsEntry& entry) {
  // Passed on untrimmed, since a descriptor is binary and its last byte may equal a newline or a
  // space.
  const std::optional<std::string> descriptor =
      ReadAttribute(entry.hidDevice / "report_descriptor");
  if (!descriptor) {
    return std::nullopt;
  }
  return ParseReportDescriptor(
      std::span(reinterpret_cast<const std::uint8_t*>(descriptor->data()), descriptor->size()));
}

}  // namespace quellmark
