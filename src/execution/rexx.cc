// Inline REXX runs: a "rexx" command line runs inside the program.
#include "execution/command_line.h"

pid_t take_rexx_status(int*) { return 0; }
