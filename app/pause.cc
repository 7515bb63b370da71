#include "app/pause.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ostream>

#include "app/report.h"

namespace {

termios savedSettings;
volatile std::sig_atomic_t haveSavedSettings = 0;

extern "C" void restoreTerminalAndDie(int signal) {
  if (haveSavedSettings) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void waitForKeyPress(Report& report) {
  // With the output in a file or a pipe the prompt would not be seen (and
  // `| less` wants the keyboard itself): then there is nobody to wait for.
  if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO) ||
      ::tcgetattr(STDIN_FILENO, &savedSettings) != 0) {
    return;
  }
  report.out() << "Press any key to continue . . ." << std::flush;

  constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
  struct sigaction previous[std::size(kSignals)]{};
  struct sigaction action {};
  action.sa_handler = restoreTerminalAndDie;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    sigaction(kSignals[i], &action, &previous[i]);
  haveSavedSettings = 1;

  // One byte, unechoed, as soon as it is typed; signals stay on, so Ctrl-C
  // still ends the program (after the settings are put back).
  termios raw = savedSettings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Keys typed during the scan are no answer to a prompt they came before.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    char key;
    while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {}
    ::tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
  }
  haveSavedSettings = 0;
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    sigaction(kSignals[i], &previous[i], nullptr);
  report.line("");
}
