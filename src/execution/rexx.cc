// Inline REXX runs: a line whose first word is "rexx" runs its other words as
// a REXX program inside the program (Regina's SAA interface); the result
// waits for the reaper as if a child with our own pid had exited.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "driver/diagnostics.h"
#include "execution/command_line.h"
#include "execution/job.h"
#include "execution/platform.h"

#ifdef HAVE_REXXSAA
#include <rexxsaa.h>
#endif

namespace {

bool rexx_finished = false;
int rexx_rc = 0;

#ifdef HAVE_REXXSAA

// " word word ...": each word after "rexx" with a blank before it.
std::string rexx_program_text(const argument_vector& argv) {
  std::string text;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    text += ' ';
    text += argv[i];
  }
  return text;
}

// Our standard input and output pointed at a run's descriptors, and back.
struct redirected_io {
  int saved_input = -1;
  int saved_output = -1;
};

redirected_io point_standard_io(int input, int output) {
  redirected_io saved;
  fflush(stdout);
  if (input != 0) {
    saved.saved_input = fcntl(0, F_DUPFD_CLOEXEC, 3);
    dup2(input, 0);
  }
  if (output != 1) {
    saved.saved_output = fcntl(1, F_DUPFD_CLOEXEC, 3);
    dup2(output, 1);
  }
  return saved;
}

void restore_standard_io(const redirected_io& saved) {
  fflush(stdout);
  if (saved.saved_input >= 0) {
    dup2(saved.saved_input, 0);
    close(saved.saved_input);
    clearerr(stdin);
  }
  if (saved.saved_output >= 0) {
    dup2(saved.saved_output, 1);
    close(saved.saved_output);
  }
}

// Runs the program; the REXX return code, or the interpreter's own nonzero
// answer when it could not run the program (a syntax error, for example).
int run_rexx_program(std::string& text) {
  RXSTRING instore[2];
  MAKERXSTRING(instore[0], text.data(), text.size());
  MAKERXSTRING(instore[1], nullptr, 0);
  char result_area[256];
  RXSTRING result;
  MAKERXSTRING(result, result_area, sizeof result_area);
  SHORT return_code = 0;
  APIRET answer = RexxStart(0, nullptr, "MAKE", instore, "CMD", RXCOMMAND, nullptr,
                            &return_code, &result);
  if (instore[1].strptr != nullptr && instore[1].strlength != 0)
    RexxFreeMemory(instore[1].strptr);
  if (result.strptr != nullptr && result.strptr != result_area) RexxFreeMemory(result.strptr);
  if (answer != 0) return static_cast<int>(static_cast<long>(answer));
  return return_code;
}

#endif

}  // namespace

pid_t run_rexx_inline(const argument_vector& argv, int input, int output) {
#ifdef HAVE_REXXSAA
  std::string text = rexx_program_text(argv);
  redirected_io saved = point_standard_io(input, output);
  rexx_rc = run_rexx_program(text);
  restore_standard_io(saved);
  rexx_finished = true;
  pending_exits = pending_exits + 1;
  errno = 0;
  return platform().own_pid();
#else
  (void)input;
  (void)output;
  report_error("%s: no REXX interpreter is available", argv[0].c_str());
  return -1;
#endif
}

pid_t take_rexx_status(int* status) {
  if (!rexx_finished) return 0;
  rexx_finished = false;
  *status = rexx_rc << 8;
  return platform().own_pid();
}
