// quellmark: the Linux program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cli/console_language.h"
#include "app/cli/console_program.h"

namespace {

// Started with a standard descriptor closed (cron, a daemon's `>&-`), the first file the
// program opens would take its number, and the log, the JSON or the summary would land in the
// support trail or a device without a word. Each closed one is held on /dev/null first.
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open takes the lowest free number: this one.
      if (::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) == -1) {
        return;  // nothing better can be done; the run goes on
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  HoldStandardDescriptors();
  // --english, read with the other options, may still override.
  quellmark::SetProgramLanguage(quellmark::ConsoleLanguageFromEnvironment(
      [](const char* name) -> const char* { return std::getenv(name); }));
  const std::string program = argc > 0 ? argv[0] : "quellmark";
  return quellmark::RunConsoleProgram(program, std::vector<std::string>(argv + 1, argv + argc));
}
