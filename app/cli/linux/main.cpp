// quellmark: the Linux program.
#include <string>
#include <vector>

#include "app/cli/console_session.h"

int main(int argc, char** argv) {
  const std::string program = argc > 0 ? argv[0] : "quellmark";
  return quellmark::RunConsoleProgram(program, std::vector<std::string>(argv + 1, argv + argc));
}
