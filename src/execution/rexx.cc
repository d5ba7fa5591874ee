// Inline REXX runs: a line whose first word is "rexx" runs its other words as
// a REXX program inside the program (Regina's SAA interface); the result
// waits for the reaper as if a child with our own pid had exited, or, when
// the output goes to a descriptor read later, as the end of the child that
// copies it there.
#include <errno.h>
#include <stdio.h>

#include "execution/command_line.h"
#include "execution/job.h"
#include "platform/platform.h"
#include "support/diagnostics.h"

#ifdef HAVE_REXXSAA
#include <rexxsaa.h>
#endif

namespace {

bool rexx_finished = false;
int rexx_rc = 0;

// A run whose output went to a spool file is handed on by a copying child
// (see run_with_carrier); the reaper takes that child's end as the run's.
pid_t carrier_pid = 0;
int carrier_rc = 0;

#ifdef HAVE_REXXSAA

constexpr const char* copy_program = "/bin/cat";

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

// Saves `standard` and makes it a copy of `fd`; the saved copy, or -1 when
// nothing changed. Without a saved copy it is left alone, as it could not
// be given back.
int point_descriptor(int fd, int standard) {
  if (fd == standard) return -1;
  int saved = platform().duplicate_descriptor(standard);
  if (saved >= 0) platform().redirect_descriptor(fd, standard);
  return saved;
}

void restore_descriptor(int saved, int standard) {
  if (saved < 0) return;
  platform().redirect_descriptor(saved, standard);
  platform().close_file(saved);
}

redirected_io point_standard_io(int input, int output) {
  fflush(stdout);
  return {point_descriptor(input, 0), point_descriptor(output, 1)};
}

void restore_standard_io(const redirected_io& saved) {
  fflush(stdout);
  restore_descriptor(saved.saved_input, 0);
  if (saved.saved_input >= 0) clearerr(stdin);
  restore_descriptor(saved.saved_output, 1);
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

int run_with_io(const argument_vector& argv, int input, int output) {
  std::string text = rexx_program_text(argv);
  redirected_io saved = point_standard_io(input, output);
  int rc = run_rexx_program(text);
  restore_standard_io(saved);
  return rc;
}

// An unnamed file for a run's output: created in $TMPDIR (or /tmp) and
// unlinked at once; nullptr after reporting why it could not be made.
FILE* open_spool_file() {
  const char* dir = environment_value("TMPDIR");
  std::string pattern = std::string(dir != nullptr && dir[0] == '/' ? dir : "/tmp") + "/makeXXXXXX";
  FILE* spool = create_temporary_file(pattern);
  if (spool == nullptr) {
    report_system_error("fopen (temporary file)", "");
    return nullptr;
  }
  platform().unlink_file(pattern);
  return spool;
}

// Output meant for a descriptor that our caller reads only after we return
// (the pipe of the shell function) cannot be written there during the run:
// a full pipe would block us for good. The run writes into a spool file, and
// a child copies that file into the descriptor while the caller reads; the
// child's pid stands for the run.
pid_t run_with_carrier(const argument_vector& argv, int input, int output) {
  FILE* spool = open_spool_file();
  if (spool == nullptr) return -1;
  int spool_fd = fileno(spool);
  int rc = run_with_io(argv, input, spool_fd);
  platform().seek_file(spool_fd, 0, SEEK_SET);
  spawn_request copier{{copy_program}, nullptr, spool_fd, output};
  pid_t pid = platform().spawn_process(copier);
  if (pid < 0) report_system_error("spawnvp: ", copy_program);
  fclose(spool);
  if (pid < 0) return -1;
  carrier_pid = pid;
  carrier_rc = rc;
  errno = 0;
  return pid;
}

#endif

}  // namespace

pid_t run_rexx_inline(const argument_vector& argv, int input, int output) {
  if (!platform().allows_inline_programs()) {
    report_error("%s: inline programs are not allowed here", argv[0].c_str());
    return -1;
  }
#ifdef HAVE_REXXSAA
  if (output != 1) return run_with_carrier(argv, input, output);
  rexx_rc = run_with_io(argv, input, output);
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

bool take_rexx_carrier_status(pid_t pid, int* status) {
  if (carrier_pid == 0 || pid != carrier_pid) return false;
  carrier_pid = 0;
  *status = carrier_rc << 8;
  return true;
}
