// The job-slot pool shared with recursive makes and with the other tools of
// a build (compilers, build tools) that speak the common protocol. The make
// whose own -j asks for N jobs makes a FIFO, in a directory of its own that
// only the user may open, holding one byte per free slot (N - 1 of them:
// every make runs its first job on a slot of its own, the one its parent's
// job stands for). A make or tool that joins the pool takes a byte before
// each job it runs beside its first and writes it back when that job ends,
// so that the whole tree runs at most N jobs at once.
//
// Children learn of the pool in two ways:
// - Recursive command lines, and a re-executed run, get the environment
//   variable QUBMAKE_JOBSLOTS, "DEVICE:INODE:PATH" (with "again:" in front
//   for a re-executed run). A make uses an inherited value only when PATH is
//   a FIFO of its own user whose device and inode are the ones recorded, and
//   whose creator still runs.
// - Every command line gets, while a pool exists, the words of the common
//   form after the classic words of the MAKEFLAGS in its environment: "-jN"
//   with the tree's count and "--jobserver-auth=R,W" for recursive lines,
//   which find the pool open at descriptor R (= W) for clients that only
//   know that form, or "--jobserver-auth=fifo:PATH" for the others. A make
//   without the variable joins the pool such a word names.
// The pool's directory is named "qubmake-PID-XXXXXX" after the make that
// made it, so that a pool left by a make killed outright is known as stale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// Takes the words of the common form out of the words of a MAKEFLAGS value
// and keeps what they say for set_up_job_pool: the last
// "--jobserver-auth=VALUE", and, when there is one, the "-jN" (or "-j")
// words that stand alone beside it, which give the tree's count and are no
// switch of this make. Descriptors "R,W" that are pipes become close-on-exec
// at once: no child of this make inherits them.
void take_job_slot_words(std::vector<std::string>& words);

// Decides, once the switches are final, whether this make makes a pool of
// its own (-j N, N > 1, with no pool inherited, or on its own command line),
// joins the inherited one (no -j of its own, or a re-executed run), or runs
// without one (-j alone; -j 1 on its own command line). An inherited pool
// that cannot be used gets one warning, and the make runs as if none had
// been named.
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

// Which child a pool is handed to.
enum class pool_child { plain, recursive, re_execution };

// Hands the pool to one child for the time of its start: adds to the
// child's environment what that child learns of the pool and says which
// descriptor it keeps open; the environment is as before once this ends.
// Nothing is added while there is no pool.
class job_pool_hand_down {
 public:
  job_pool_hand_down(std::vector<std::string>& environment, pool_child child);
  ~job_pool_hand_down();
  job_pool_hand_down(const job_pool_hand_down&) = delete;
  job_pool_hand_down& operator=(const job_pool_hand_down&) = delete;
  // The pool's descriptor to keep open in the child; -1 for none.
  int kept_descriptor() const { return kept_; }

 private:
  void add_words(const std::string& words);

  std::vector<std::string>& environment_;
  std::size_t entries_before_;
  std::size_t flags_index_;  // the MAKEFLAGS entry that got words; npos for none
  std::size_t flags_length_ = 0;
  int kept_ = -1;
};

// Gives back every slot held and, in the make that made the pool, removes
// it: the FIFO through the descriptor of the directory made for it, and that
// directory only while its name still leads to it. Async-signal-safe, for
// the fatal-signal handler; repeated calls do nothing.
void release_job_pool();

// Forgets the pool without touching it (tests).
void reset_job_pool_state();
