// The job-slot pool shared with recursive makes. The make whose own -j asks
// for N jobs makes a FIFO, in a directory of its own that only the user may
// open, holding one byte per free slot (N - 1 of them: every make runs its
// first job on a slot of its own, the one its parent's job stands for). The
// FIFO's name and identity reach recursive command lines, and a re-executed
// run, through the environment variable QUBMAKE_JOBSLOTS; every other child
// sees neither. A make that joins the pool takes a byte before each job it
// runs beside its first and writes it back when that job ends, so that the
// whole tree runs at most N jobs at once.
//
// The variable's value is "DEVICE:INODE:PATH", with "again:" in front for a
// re-executed run. A make uses an inherited value only when PATH is a FIFO
// of its own user whose device and inode are the ones recorded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What a pool variable names.
struct job_pool_name {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string path;
  bool for_re_execution = false;  // the run that replaced the pool's own make
};

// Reads a pool variable's value; false when it is not of the form above.
bool parse_job_pool_value(std::string_view value, job_pool_name& name);

// Takes QUBMAKE_JOBSLOTS out of the program's own environment (so that no
// child inherits it by accident) and keeps its value for set_up_job_pool.
void take_inherited_job_pool();
// Whether an environment entry ("NAME=value") is the pool variable, which
// is never imported as a makefile variable.
bool is_job_pool_entry(std::string_view entry);

// Decides, once the switches are final, whether this make makes a pool of
// its own (-j N, N > 1), joins the inherited one (no -j of its own, or a
// re-executed run), or runs without one (-j alone; -j 1 on its own command
// line). An inherited pool that cannot be used gets one warning.
void set_up_job_pool(bool jobs_on_command_line);

// Whether this make takes its further jobs' slots from a pool.
bool job_pool_active();
// The pool's descriptor (non-blocking, ours alone), to wait on; -1 for none.
int job_pool_descriptor();
// Slots this make holds beside its own.
unsigned job_slots_held();
// Takes a free slot if there is one at once.
bool take_job_slot();
// Gives one held slot back.
void give_job_slot();

// The entry "QUBMAKE_JOBSLOTS=..." for the environment of a recursive
// command line (again for a re-executed run); empty when there is no pool.
const std::string& job_pool_entry();
std::string job_pool_re_execution_entry();

// Gives back every slot held and, in the make that made the pool, removes
// it. Async-signal-safe, for the fatal-signal handler; repeated calls do
// nothing.
void release_job_pool();

// Forgets the pool without touching it (tests).
void reset_job_pool_state();
