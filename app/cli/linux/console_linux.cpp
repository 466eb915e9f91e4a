// The console program's ties to Linux: the standard descriptors, the terminal and the result
// file's folders.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "app/cli/console_platform.h"
#include "ui/linux/result_file_posix.h"
#include "ui/translation.h"

namespace quellmark {

// Descriptors already take bytes as they are; nothing to set up or put back.
std::unique_ptr<ConsoleSetup> PrepareConsole() { return std::make_unique<ConsoleSetup>(); }

bool StdinIsTerminal() { return ::isatty(STDIN_FILENO) != 0; }
// Drops keys typed but not yet read, so that they cannot answer a question asked afterwards. On a
// stdin that is no terminal the call fails and changes nothing.
void DiscardTypeAhead() { ::tcflush(STDIN_FILENO, TCIFLUSH); }
bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) != 0; }

std::size_t TerminalColumns() {
  // Asked of stderr, not stdout, so the width is still found when stdout is redirected. A terminal
  // that does not know its size may report 0 columns, which counts as no answer.
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  return 80;
}

bool TerminalErasesWithEscape() { return true; }

// A terminal takes UTF-8 as it is.
void PrintTo(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }

// Returns true once every byte is written; an empty text succeeds without a write. One write may
// take only part: of 10 bytes, if 4 go out, the next call starts at offset 4 with 6 left. On
// false, `error` holds the errno and the first part of the text may already be out; on true,
// `error` is left untouched.
bool WriteAllTo(int fd, const std::string& text, int& error) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n >= 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    // A signal came before any byte was taken, so `done` still holds and the same write is
    // repeated.
    if (errno == EINTR) {
      continue;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A descriptor shared with a program that made it non-blocking: wait until it drains.
      pollfd pfd{fd, POLLOUT, 0};
      ::poll(&pfd, 1, -1);
      // What poll returned need not be looked at: the next write either gets on or reports the
      // error itself.
      continue;
    }
    error = errno;
    return false;
  }
  return true;
}

long CurrentProcessId() { return static_cast<long>(::getpid()); }

// Linux takes the bytes of a path as they are, so UTF-8 needs no conversion. Null on failure, with
// the cause in errno.
std::FILE* OpenFileUtf8(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

int DescriptorOf(std::FILE* file) { return ::fileno(file); }

bool RemoveFileUtf8(const std::string& path) { return std::remove(path.c_str()) == 0; }

std::unique_ptr<ResultFile> MakeResultFile(const std::string& directory) {
  return std::make_unique<PosixResultFile>(directory);
}

std::string MakeScratchResultFolder(std::string& whyNot) {
  std::string reason;
  std::string folder = MakeScratchResultDirectory(std::getenv("TMPDIR"), reason);
  // An empty folder name means failure; only then is `whyNot` written.
  if (folder.empty()) {
    whyNot = reason + "; set TMPDIR or use --result-dir";
  }
  return folder;
}

void RemoveFolderIfEmpty(const std::string& directory) { RemoveIfEmpty(directory); }

PlatformHelp HelpForThisSystem() {
  return {
      QUELLMARK_N_(
          "(default: as root\n"
          "                      /var/lib/corvane/, otherwise $XDG_STATE_HOME/corvane/, by\n"
          "                      default ~/.local/state/corvane/; with --simulate a new\n"
          "                      temporary folder, removed again when the run leaves no result)\n"),
      QUELLMARK_N_("130, 143, 129 stopped by Ctrl-C,\nSIGTERM, SIGHUP.\n")};
}

std::string SystemErrorText(std::uint32_t code) {
  // The code is read as an errno value, which is what the generic category describes.
  return std::generic_category().message(static_cast<int>(code));
}

std::string NotPermittedAdvice() {
  return Translate(
      "To give your user access to it, install the udev rules (from the source folder):\n"
      "  sudo install -m 644 packaging/linux/70-pelorix.rules /etc/udev/rules.d/ && "
      "sudo udevadm control --reload && sudo udevadm trigger\n");
}

}  // namespace quellmark
