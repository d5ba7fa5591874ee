// Running the program on a large stack of its own. The update engine, the
// implicit rule search and the expansion engine recurse once per level of a
// dependency chain, so a deep chain would overflow the usual 8 MB stack; the
// program instead runs, in the same thread, on a reserved region whose pages
// the system only backs once they are touched.
#pragma once

#include <cstddef>

// What runs on the large stack: the program's main sequence.
using big_stack_entry = int (*)(int argc, char** argv, char** envp);

// Size of the region reserved for the program's stack.
inline constexpr std::size_t program_stack_bytes = std::size_t{4} << 30;

// Calls `entry(argc, argv, envp)` on a fresh stack of `stack_bytes` (halved
// down to a floor when the system refuses that much) and returns its result.
// The region stays mapped until the call returns, so an exit from deep inside
// runs its exit handlers on a live stack. When no region can be set up the
// call happens on the current stack.
int call_on_big_stack(std::size_t stack_bytes, big_stack_entry entry, int argc, char** argv,
                      char** envp);

// The size of the stack the program runs on now, for limits on how deep its
// work may nest: the region of the call_on_big_stack call in progress, or
// else the system's limit on the thread's stack (program_stack_bytes when
// the system sets none).
std::size_t program_stack_size();
