// `quellmark-pack info`: what the loader finds in an executable, one item a line.
#include <climits>
#include <optional>

#include "base/text_format.h"
#include "bundle/held_file.h"
#include "bundle/pe_image.h"
#include "tools/packer/packer.h"
#include "tools/packer/packer_check.h"
#include "tools/packer/packer_io.h"

namespace quellmark {
namespace {

const char* DescribeIntegrity(IntegrityState state) {
  switch (state) {
    case IntegrityState::kHolds:
      return "SHA-256 record present, holds";
    case IntegrityState::kMismatch:
      return "SHA-256 record present, does NOT hold";
    case IntegrityState::kMalformed:
      return "malformed record";
    case IntegrityState::kAbsent:
      break;
  }
  return "no record (images 1 to 3 are not checked before an update)";
}

// What a signature can be, said plainly: the loader's window ends where the certificate table
// begins, so the 512 KiB window sets no limit; what is left is the 4 GiB the loader can address.
// A signature that no longer holds gets the one way out that works for this file.
std::string DescribeSignature(std::span<const std::uint8_t> exe, std::uint64_t bundleStart,
                              std::uint64_t trailing) {
  const std::optional<PeHeaders> pe = ParsePeHeaders(exe);
  if (!pe) {
    return {};  // not a Windows program: nothing signs it this way
  }
  const auto room = [](std::uint64_t before) {
    return FormatText(
        "room left:     %llu bytes for signatures, nested ones included (the "
        "loader's window ends where the certificate table begins, so only the 4 GiB - 1 a file "
        "may have limits it)\n",
        static_cast<unsigned long long>(UINT32_MAX - before));
  };
  if (!pe->HasCertificateEntry()) {
    return "signature:     none\n" + room(exe.size());
  }
  const unsigned offset = pe->certificateOffset;
  const unsigned size = pe->certificateSize;
  if (SignatureStartAtEnd(*pe, exe.size())) {
    return FormatText("signature:     Authenticode, a certificate table of %u bytes at offset %u\n",
                      size, offset) +
           room(offset);
  }
  const std::optional<CertificateTable> table = CertificateTableInFile(*pe, exe.size());
  if (!table) {
    return FormatText(
        "signature:     a certificate table entry (%u bytes at offset %u) that does NOT point "
        "into the file after its headers: it was cut or damaged after signing, Windows refuses "
        "the signature and no packer step changes the file; sign an unsigned copy again\n",
        size, offset);
  }
  // Dropping the table leaves the bundle last only where it followed the table and nothing
  // follows the bundle; strip and replace refuse to remove bytes they do not know.
  if (table->end <= bundleStart && trailing == 0) {
    return FormatText(
        "signature:     a certificate table of %u bytes at offset %u that does NOT end the file: "
        "the bundle was added after signing and Windows refuses the signature; strip or replace "
        "the bundle with --drop-signature, then sign again\n",
        size, offset);
  }
  return FormatText(
      "signature:     a certificate table of %u bytes at offset %u that does NOT end the file: "
      "%llu bytes were added after signing and Windows refuses the signature; cutting the file "
      "back to its first %llu bytes (truncate -s %llu) restores it as signed, if nothing else "
      "changed\n",
      size, offset, static_cast<unsigned long long>(exe.size() - table->end),
      static_cast<unsigned long long>(table->end), static_cast<unsigned long long>(table->end));
}

}  // namespace

PackResult InspectBundle(const std::string& exePath, std::string& report) {
  report.clear();
  if (std::string error = CheckInputFile(exePath); !error.empty()) {
    return {false, error, {}};
  }
  std::vector<std::uint8_t> exe;
  if (const std::string readError = ReadExecutable(exePath, exe); !readError.empty()) {
    return {false, readError, {}};
  }
  LoadOutcome outcome =
      RunLoader([&] { return std::make_unique<HeldFile>(std::span<const std::uint8_t>(exe)); });
  if (outcome.error != BundleLoadError::kNone) {
    return LoaderRefused(exePath, outcome, "no usable firmware bundle");
  }
  const BundleInfo& info = outcome.info;
  const std::uint32_t start = info.imageOffset[0] - static_cast<std::uint32_t>(kHeaderSize);
  BundleHeader header;
  auto* headerBytes = reinterpret_cast<std::uint8_t*>(header.bytes.data());
  if (!ReadExactAt(*outcome.info.exeFile, start, {headerBytes, kHeaderSize})) {
    return {false,
            FormatText("%s: cannot read the first header at offset %u", exePath.c_str(),
                       static_cast<unsigned>(start)),
            {}};
  }
  // The loader checks only the ids; any other field may hold bytes a terminal should not get.
  const auto field = [&](std::size_t pos, std::size_t length) {
    std::string text;
    for (std::size_t i = pos; i < pos + length; ++i) {
      const auto c = static_cast<unsigned char>(header.bytes[i]);
      text += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c))
                                      : FormatText("\\x%02X", static_cast<unsigned>(c));
    }
    return text;
  };
  std::uint32_t end =
      info.imageOffset[4] + info.imageLength[4] + static_cast<std::uint32_t>(kHeaderSize);
  const std::uint32_t bundleEnd = end;
  if (info.integrity == IntegrityState::kHolds) {
    end += static_cast<std::uint32_t>(kIntegrityRecordSize);
  }
  std::string& r = report;
  r += FormatText("file:          %s\n", exePath.c_str());
  r += FormatText("exe size:      %u\n", static_cast<unsigned>(info.exeSize));
  r += FormatText("bundle start:  %u (0x%08X), %u bytes\n", static_cast<unsigned>(start),
                  static_cast<unsigned>(start), static_cast<unsigned>(bundleEnd - start));
  r += FormatText("integrity:     %s\n", DescribeIntegrity(info.integrity));
  // The bytes after the bundle that are not its signature's table: what strip and replace count
  // once --drop-signature removed the table, and what stops them.
  const std::optional<PeHeaders> pe = ParsePeHeaders(exe);
  const std::optional<CertificateTable> table =
      pe ? CertificateTableInFile(*pe, exe.size()) : std::nullopt;
  const bool tableAfter = table && table->begin >= end;
  const std::uint64_t trailing =
      info.exeSize - end - (tableAfter ? table->end - table->begin : std::uint64_t{0});
  if (trailing != 0) {
    // A signing tool starts the certificate table on an 8-byte boundary.
    const bool padding = tableAfter && table->end == info.exeSize && trailing < 8;
    r += FormatText("trailing:      %llu bytes after the bundle%s\n",
                    static_cast<unsigned long long>(trailing),
                    padding ? ", the signature's alignment" : "");
  }
  r += DescribeSignature(exe, start, trailing);
  r += FormatText("header:        %s\n", field(0, kHeaderSize).c_str());
  r += FormatText("version:       %s (letter %s, digits %s)\n", field(kVersionLetterPos, 4).c_str(),
                  field(kVersionLetterPos, 1).c_str(), field(kVersionDigitsPos, 3).c_str());
  r += FormatText("date:          %s\n", field(kDatePos, kDateLength).c_str());
  r += FormatText("maker tag:     %s\n", field(kMakerTagPos, 2).c_str());
  r += FormatText("vendor id:     %s (0x%04X)\n", field(kVendorIdPos, 4).c_str(),
                  static_cast<unsigned>(info.bundleVendorId));
  r += FormatText("product id:    %s (0x%04X)\n", field(kProductIdPos, 4).c_str(),
                  static_cast<unsigned>(info.bundleProductId));
  r += FormatText("plan:          %s\n", field(kPlanPos, 1).c_str());
  r += FormatText("label:         %s\n", outcome.label.c_str());
  r += "image   offset      length\n";
  for (std::size_t k = 0; k < kImageCount; ++k) {
    r += FormatText("%-5zu   %-10u  %u\n", k, static_cast<unsigned>(info.imageOffset[k]),
                    static_cast<unsigned>(info.imageLength[k]));
  }
  r += FormatText("image0Sum:     0x%04X\n", static_cast<unsigned>(info.image0Sum));
  r += FormatText("image4Sum:     0x%04X\n", static_cast<unsigned>(info.image4Sum));
  return {true, {}, {}};
}

}  // namespace quellmark
