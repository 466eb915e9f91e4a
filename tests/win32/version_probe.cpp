// Reads a program's version resource the way Explorer's Properties -> Details does and checks
// it against the project's version: version_probe.exe PROGRAM VERSION. Prints what it found.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::wstring StringValue(const std::vector<unsigned char>& info, const wchar_t* name) {
  std::wstring key = L"\\StringFileInfo\\040904B0\\";
  key += name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) {
    return L"";
  }
  return static_cast<const wchar_t*>(value);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fwprintf(stderr, L"usage: version_probe PROGRAM VERSION\n");
    return 2;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(argv[1], &ignored);
  if (size == 0) {
    std::fwprintf(stderr, L"%ls: no version resource (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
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
  std::swprintf(fixedText, 64, L"%lu.%lu.%lu", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS));
  const std::wstring expected = argv[2];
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
  };
  int failures = 0;
  for (const Field& field : fields) {
    const bool good = field.found == field.wanted;
    std::fwprintf(good ? stdout : stderr, L"%ls: %ls%ls%ls\n", field.name, field.found.c_str(),
                  good ? L"" : L", expected ", good ? L"" : field.wanted.c_str());
    failures += good ? 0 : 1;
  }
  return failures == 0 ? 0 : 1;
}
