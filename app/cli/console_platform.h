#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/engine_ui.h"

namespace quellmark {

// What the console program asks of the system it runs on. One implementation per system:
// linux/console_linux.cpp and win32/console_win32.cpp. Everything else of the program is the
// same code on both, so that both print the same log and end with the same codes.

// Sets the standard streams up for the program's contract: stdout takes the message log's
// bytes as they are (no line-end translation). The returned object lives as long as the run,
// for a setting that must be put back when it ends.
class ConsoleSetup {
 public:
  virtual ~ConsoleSetup() = default;
};
std::unique_ptr<ConsoleSetup> PrepareConsole();

bool StdinIsTerminal();
// Throws away what was typed on the terminal and not yet read: a "y" typed before a question
// existed must not answer it.
void DiscardTypeAhead();
// A terminal that can draw the progress bar (carriage return and erase to end of line).
bool StderrIsTerminal();
std::size_t TerminalColumns();  // of stderr's terminal; 80 when it cannot be told
// Whether that terminal erases to the end of the line on "ESC[K". Where it may not, the bar
// wipes its line with spaces instead.
bool TerminalErasesWithEscape();

// Writes all of `text` to the descriptor, waiting while it is full. false once it refuses, with
// the system's reason in `error` (an errno value). `text` is UTF-8: a pipe or a file gets its
// bytes; a Windows console, which would read them in its own code page, gets the same text.
bool WriteAllTo(int fd, const std::string& text, int& error);

// std::fputs of UTF-8 text to stdout or stderr, but that a Windows console gets the same text
// as characters, as WriteAllTo gives it.
void PrintTo(std::FILE* stream, const std::string& text);

// The running program's process id, for the support trail's header.
long CurrentProcessId();

// std::fopen by a UTF-8 name. On Windows the name goes to the system as UTF-16, so that a
// folder outside the code page (a user's own name) is the folder opened. errno says why not.
std::FILE* OpenFileUtf8(const std::string& path, const char* mode);
// The descriptor WriteAllTo writes to for an open stream.
int DescriptorOf(std::FILE* file);
// std::remove by a UTF-8 name; false when the file is still there.
bool RemoveFileUtf8(const std::string& path);

// The result file of the system, writing into `directory` (absolute, ending with the system's
// separator).
std::unique_ptr<ResultFile> MakeResultFile(const std::string& directory);
// A new, private folder for a rehearsal's result file, so that a rehearsal never touches the
// real one; ends with the separator. Empty on failure, with one line saying why and what the
// user can do in `whyNot`.
std::string MakeScratchResultFolder(std::string& whyNot);
// Removes the folder if the run left nothing in it.
void RemoveFolderIfEmpty(const std::string& directory);

// The system's words for one of its error codes (errno, GetLastError).
std::string SystemErrorText(std::uint32_t code);
// How a user gets the right to open the adapter on this system, whole lines; empty where there
// is nothing the user can do about it.
std::string NotPermittedAdvice();

// The parts of --help that differ between systems.
struct PlatformHelp {
  const char* resultDirDefault;  // lines of the --result-dir entry, after its first
  const char* stopCodes;         // the end of the exit code list
};
PlatformHelp HelpForThisSystem();

}  // namespace quellmark
