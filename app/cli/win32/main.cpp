// quellmark-cli.exe: the console program on Windows. Its arguments are taken as UTF-16 and
// handed on as UTF-8, so that a folder's name survives whatever the console's code page.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/console_program.h"
#include "app/cli/run_endings.h"
#include "base/win32/system_library.h"
#include "base/win32/utf16.h"
#include "ui/translation.h"
#include "ui/win32/ui_language.h"

int wmain(int argc, wchar_t** argv) {
  // Before anything can load a DLL by name: none may come from the program's folder or the
  // current directory.
  quellmark::RestrictDllSearchToSystem32();
  // The user's interface language; --english, read with the other options, may still override.
  quellmark::SetProgramLanguage(quellmark::WindowsProgramLanguage());
  // The name the user typed, without its folder and ".exe", as messages name the program.
  std::wstring name = argc > 0 ? argv[0] : L"quellmark-cli";
  name = name.substr(name.find_last_of(L"\\/") + 1);
  if (name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".exe") == 0) {
    name.resize(name.size() - 4);
  }
  const std::string program = quellmark::Narrow(name).value_or("quellmark-cli");
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::optional<std::string> arg = quellmark::Narrow(argv[i]);
    if (!arg) {
      std::fprintf(stderr, "%s: argument %d is not valid text\n", program.c_str(), i);
      return quellmark::ExitCodeOf(quellmark::Ending::kUsage);
    }
    args.push_back(std::move(*arg));
  }
  return quellmark::RunConsoleProgram(program, args);
}
