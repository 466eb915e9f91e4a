// Reads a program's version resource the way Explorer's Properties -> Details does and checks
// it against the project's version and the program's file name, and the sizes of its icon:
// version_probe.exe PROGRAM VERSION [ICON_ID]. Prints what it found.
#include <windows.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Cuts each character down to one byte, which keeps the text intact only for ASCII; it is used for
// the version number given on the command line.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Looks in the 040904B0 string block alone, so a value stored under another language and code page
// counts as missing.
std::wstring StringValue(const std::vector<unsigned char>& info, const wchar_t* name) {
  std::wstring key = L"\\StringFileInfo\\040904B0\\";
  key += name;
  void* value = nullptr;
  UINT length = 0;
  // A missing or empty value becomes an empty string, which then shows up as a mismatch in the
  // final comparison instead of ending the run.
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
    return L"";
  }
  // The pointer leads into `info`; returning a wstring copies the text up to its terminating null.
  return static_cast<const wchar_t*>(value);
}

// The program's manifest as text; empty when it has none.
std::string Manifest(const wchar_t* program) {
  // Mapping the program as a data file gives access to its resources without running its code or
  // loading the DLLs it imports.
  const HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    return {};
  }
  std::string text;
  // Resource type 24 is the manifest type, and id 1 is the one a program's own manifest carries.
  const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  if (loaded != nullptr) {
    // The resource has no terminating null to rely on, so its size sets the length. The copy has
    // to be made before FreeLibrary, which ends the life of the locked pointer.
    text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(module, resource));
  }
  FreeLibrary(module);
  return text;
}

// The sizes of the images of icon group `id`, as "16 20 ..." (256 is stored as 0).
std::wstring IconSizes(const wchar_t* program, int id) {
  const HMODULE module = LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    // A text no icon list can equal, so a failed load is told apart in the output from a program
    // that lacks the group.
    return L"(no module)";
  }
  std::wstring sizes;
  const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(14));
  const HGLOBAL loaded = resource != nullptr ? LoadResource(module, resource) : nullptr;
  if (loaded != nullptr) {
    const auto* bytes = static_cast<const unsigned char*>(LockResource(loaded));
    const DWORD length = SizeofResource(module, resource);
    // The group starts with a 6-byte header whose last two bytes hold the image count, low byte
    // first. A shorter resource counts as having no images.
    const unsigned count = length >= 6 ? static_cast<unsigned>(bytes[4] | (bytes[5] << 8)) : 0U;
    // Entries are 14 bytes each, and the loop stops before one that would reach past the resource.
    // Eight entries need 6 + 14 * 8 = 118 bytes.
    for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= length; ++i) {
      const unsigned width = bytes[6 + 14 * i];
      // Sizes are listed in the order they are stored, without sorting.
      sizes += (sizes.empty() ? L"" : L" ") + std::to_wstring(width == 0 ? 256 : width);
    }
  }
  FreeLibrary(module);
  return sizes;
}

}  // namespace

// Exits with 2 for wrong usage, 1 when something cannot be read or does not match, and 0 when
// every check holds.
int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) {
    std::fwprintf(stderr, L"usage: version_probe PROGRAM VERSION [ICON_ID]\n");
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) {
    std::fwprintf(stderr, L"%ls: no version resource (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  // `fixed` below points into this buffer, so the buffer must stay alive and unchanged while that
  // is read.
  std::vector<unsigned char> info(size);
  if (!GetFileVersionInfoW(argv[1], 0, size, info.data())) {
    std::fwprintf(stderr, L"%ls: the version resource cannot be read\n", argv[1]);
    return 1;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixedLength = 0;
  if (!VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedLength) ||
      fixedLength < sizeof(VS_FIXEDFILEINFO)) {
    std::fwprintf(stderr, L"%ls: no fixed file information\n", argv[1]);
    return 1;
  }
  wchar_t fixedText[64];
  // Each 32-bit half packs two numbers: 0x00010002 and 0x00030000 stand for 1.2.3. The fourth
  // number, the low word of the second half, is left out and so not compared.
  std::swprintf(fixedText, 64, L"%lu.%lu.%lu", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
  wchar_t productText[64];
  std::swprintf(productText, 64, L"%lu.%lu.%lu", HIWORD(fixed->dwProductVersionMS),
                LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS));
  const std::wstring expected = argv[2];
  // Explorer names the program by the file it was built as, whatever it is called now.
  std::wstring fileName = argv[1];
  // With no separator in the path, find_last_of gives npos, and npos + 1 wraps to 0, which keeps
  // the whole name.
  fileName = fileName.substr(fileName.find_last_of(L"\\/") + 1);
  const std::wstring copyright = StringValue(info, L"LegalCopyright");
  // The manifest says the same version, four numbers long, and the systems it was made for.
  const std::string manifest = Manifest(argv[1]);
  const std::string version = Narrow(expected) + ".0";
  // Answers in words so that a text search fits the found and wanted columns. A program without a
  // manifest gives "no" for each search.
  auto holds = [&manifest](const std::string& text) {
    return manifest.find(text) != std::string::npos ? L"yes" : L"no";
  };
  struct Field {
    const wchar_t* name;
    std::wstring found;
    std::wstring wanted;
  };
  const Field fields[] = {
      {L"ProductName", StringValue(info, L"ProductName"), L"Quellmark"},
      {L"CompanyName", StringValue(info, L"CompanyName"), L"Corvane"},
      {L"FileVersion", StringValue(info, L"FileVersion"), expected},
      {L"ProductVersion", StringValue(info, L"ProductVersion"), expected},
      {L"fixed file version", fixedText, expected},
      {L"fixed product version", productText, expected},
      {L"OriginalFilename", StringValue(info, L"OriginalFilename"), fileName},
      {L"LegalCopyright names the maker",
       copyright.find(L"Corvane") != std::wstring::npos ? L"yes" : copyright, L"yes"},
      {L"manifest version", holds("version=\"" + version + "\""), L"yes"},
      {L"manifest supportedOS Windows 10 and 11",
       holds("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), L"yes"},
      {L"manifest longPathAware", holds(">true</longPathAware>"), L"yes"},
  };
  std::vector<Field> checks(std::begin(fields), std::end(fields));
  // Sharp at every display scale Windows offers, and in Explorer's large views.
  if (argc == 4) {
    // The list is compared as one text, so a missing size, an additional one or another order is a
    // mismatch.
    checks.push_back(
        {L"icon sizes", IconSizes(argv[1], _wtoi(argv[3])), L"16 20 24 32 40 48 64 256"});
  }
  int failures = 0;
  // The loop goes on after a mismatch, so one run reports every wrong field. Matches go to stdout;
  // mismatches go to stderr with the expected value.
  for (const Field& field : checks) {
    const bool good = field.found == field.wanted;
    std::fwprintf(good ? stdout : stderr, L"%ls: %ls%ls%ls\n", field.name, field.found.c_str(),
                  good ? L"" : L", expected ", good ? L"" : field.wanted.c_str());
    failures += good ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}
