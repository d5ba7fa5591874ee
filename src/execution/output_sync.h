// Output sync (-O): the output of a job (its commands' standard output and
// error, with the echo lines and the trace line the program writes for it)
// goes to an unnamed temporary file of the job's own, not to a pipe that
// could fill, and is printed as one block when the job ends (under -Oline,
// when each command line ends), under a lock that every make of the tree
// shares, so that no two blocks interleave. Under -w each block is framed by
// the directory lines.
//
// The lock is an fcntl write lock on a file that a make creates in $TMPDIR
// (or /tmp) when it first starts a recursive command line while it buffers;
// its identity reaches recursive command lines, and a re-executed run, in
// the environment variable QUBMAKE_OUTPUT_LOCK ("DEVICE:INODE:PATH"), which
// a make uses only when PATH is a regular file of its own user with that
// identity. The make that made the file removes it on every way out but
// SIGKILL.
//
// The fatal-signal handler finishes a block it cut short (so that sub-makes
// waiting for the lock are not stuck behind it) and prints what the jobs had
// buffered, with async-signal-safe calls only; the files have no name, so
// none is left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A job's buffered output: its file (-1 when the job's output is not
// buffered) and how much of the file has been printed. Both are read by the
// fatal-signal handler (an aligned 64-bit word is written whole here).
struct job_output {
  int fd = -1;
  volatile std::uint64_t printed = 0;
};

// Takes QUBMAKE_OUTPUT_LOCK out of the program's own environment (so that no
// child inherits it by accident) and keeps its value.
void take_inherited_output_lock();
// Whether an environment entry ("NAME=value") is that variable, which is
// never imported as a makefile variable.
bool is_output_lock_entry(std::string_view entry);
// Once the switches are final: opens the inherited lock when -O is in force;
// one that cannot be used gets one warning.
void set_up_output_sync();
// Whether jobs started now get their output buffered: -O is in force, and
// jobs may run beside one another here or the make shares its output with
// the other makes of a tree (it was handed a lock).
bool output_is_buffered();
// "QUBMAKE_OUTPUT_LOCK=..." for the environment of a recursive command line
// or a re-executed run, the lock made on first use; empty when this run
// buffers nothing or has no lock.
const std::string& output_lock_entry();
// The -w lines put around each block (each with its newline).
void set_output_block_frame(std::string entering, std::string leaving);

// Gives the job a file for its output when jobs' output is buffered now.
void open_job_output(job_output& output);
// Appends text the program writes for the job itself.
void add_to_job_output(job_output& output, std::string_view text);
// Prints what the job's file holds as one block and empties it.
void print_job_output(job_output& output);
// Prints what is left and closes the file: a process the job left running
// in the background writes on into a file that no other job gets.
void close_job_output(job_output& output);
// print_job_output for the fatal-signal handler: async-signal-safe.
void print_job_output_on_signal(job_output& output);
// For the fatal-signal handler: prints the rest of a block the signal cut
// short and lets go of the lock, so that the sub-makes it then waits for
// can print what they hold; async-signal-safe.
void finish_interrupted_output_block();

// Forgets the lock and the files without touching them (tests).
void reset_output_sync_state();
