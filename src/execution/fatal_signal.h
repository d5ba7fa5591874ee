// The fatal signals (hang-up, interrupt, quit, terminate). The first one
// passes the signal on to every process the program started, waits for them
// to end (sending SIGKILL to those still running 5 seconds later, or when a
// second fatal signal arrives), prints what they wrote under -O, deletes
// what their jobs left half made, the intermediate files and the temporary
// files, gives the job-slot pool back, and ends the program with status 1. A run that waits for its re-executed
// self only passes each signal on to the new run, which does the rest.
#pragma once

// Catches each fatal signal that was not ignored at start-up (a run started
// in the background with interrupts ignored stays so) and fills
// fatal_signals with them.
void install_fatal_signal_handlers();
// From now on the fatal signals are only passed on: this run waits for a new
// run of the program, whose outcome is its own.
void pass_fatal_signals_on();
// The handler itself (for unit tests, which run it in a child process).
void fatal_signal_handler(int signal_number, bool from_parent);
// Forgets a shutdown (unit tests).
void reset_fatal_signal_state();
