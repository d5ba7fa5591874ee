// Switching to a large private stack with getcontext/makecontext/setcontext.
// The region is mapped without reserving swap, with an inaccessible guard page
// at its low end so that an overflow still stops with a fault instead of
// writing into a neighbouring mapping. Under AddressSanitizer every switch is
// announced as a fiber switch, so the sanitizer tracks the stack in use.
#include "platform/big_stack.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// Smallest region worth switching to; below it the normal stack is as good.
constexpr std::size_t minimum_stack_bytes = std::size_t{64} << 20;

// One call in progress: what to run, its result, and both contexts.
struct stack_call {
  big_stack_entry entry = nullptr;
  int argc = 0;
  char** argv = nullptr;
  char** envp = nullptr;
  int result = 0;
  ucontext_t caller_context{};
  ucontext_t callee_context{};
  const void* caller_stack_bottom = nullptr;  // for the sanitizer
  std::size_t caller_stack_size = 0;
  void* caller_fake_stack = nullptr;
  // Set just before leaving for the large stack, so that the second return
  // from getcontext knows the call is over; volatile because it changes
  // between the two returns.
  volatile bool left_for_callee = false;
};

// makecontext passes only int arguments portably, so the trampoline finds its
// call here; it is read once, before anything else can start another call.
stack_call* pending_call = nullptr;

// The size of the region the call in progress runs on; 0 outside a call.
std::size_t region_in_use = 0;

// A mapped region: `base` is its lowest address, the guard page included.
struct stack_region {
  void* base = nullptr;
  std::size_t bytes = 0;
};

// Maps a region of `bytes` with a guard page; base is null on failure.
stack_region map_region(std::size_t bytes) {
  void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return {};
  std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (mprotect(base, page, PROT_NONE) != 0) {
    munmap(base, bytes);
    return {};
  }
  return {base, bytes};
}

// Maps the largest region not above `bytes`, halving down to the floor.
stack_region map_largest_region(std::size_t bytes) {
  for (; bytes >= minimum_stack_bytes; bytes /= 2) {
    stack_region region = map_region(bytes);
    if (region.base != nullptr) return region;
  }
  return {};
}

// Tells the sanitizer the stack is about to change to [bottom, bottom+size).
void announce_switch(void** fake_stack, const void* bottom, std::size_t size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_start_switch_fiber(fake_stack, bottom, size);
#else
  (void)fake_stack, (void)bottom, (void)size;
#endif
}

// Tells the sanitizer the switch is complete; reports the stack left behind.
void complete_switch(void* fake_stack, const void** old_bottom, std::size_t* old_size) {
#if defined(__SANITIZE_ADDRESS__)
  __sanitizer_finish_switch_fiber(fake_stack, old_bottom, old_size);
#else
  (void)fake_stack, (void)old_bottom, (void)old_size;
#endif
}

// First frame on the large stack: runs the entry, then switches back for good
// (a null fake-stack slot tells the sanitizer this stack is finished).
void run_pending_call() {
  stack_call* call = pending_call;
  complete_switch(nullptr, &call->caller_stack_bottom, &call->caller_stack_size);
  call->result = call->entry(call->argc, call->argv, call->envp);
  announce_switch(nullptr, call->caller_stack_bottom, call->caller_stack_size);
  setcontext(&call->caller_context);
}

// Prepares the callee context on `region`; false when the system refuses.
bool prepare_context(stack_call& call, const stack_region& region) {
  if (getcontext(&call.callee_context) != 0) return false;
  call.callee_context.uc_stack.ss_sp = region.base;
  call.callee_context.uc_stack.ss_size = region.bytes;
  call.callee_context.uc_link = &call.caller_context;
  makecontext(&call.callee_context, run_pending_call, 0);
  return true;
}

// Switches to the prepared context and back; false when the switch failed.
// getcontext returns a second time when the call switches back. The pair
// getcontext/setcontext is used instead of swapcontext because the sanitizer
// warns on every program that calls swapcontext, even with the switches
// announced, and that warning would land among the program's own messages.
bool switch_and_wait(stack_call& call, const stack_region& region) {
  call.left_for_callee = false;
  if (getcontext(&call.caller_context) != 0) return false;
  if (call.left_for_callee) {
    complete_switch(call.caller_fake_stack, nullptr, nullptr);
    return true;
  }
  call.left_for_callee = true;
  announce_switch(&call.caller_fake_stack, region.base, region.bytes);
  pending_call = &call;
  setcontext(&call.callee_context);
  complete_switch(call.caller_fake_stack, nullptr, nullptr);
  return false;
}

}  // namespace

int call_on_big_stack(std::size_t stack_bytes, big_stack_entry entry, int argc, char** argv,
                      char** envp) {
  stack_region region = map_largest_region(stack_bytes);
  if (region.base == nullptr) return entry(argc, argv, envp);
  stack_call call;
  call.entry = entry;
  call.argc = argc;
  call.argv = argv;
  call.envp = envp;
  region_in_use = region.bytes;
  bool ran = prepare_context(call, region) && switch_and_wait(call, region);
  region_in_use = 0;
  munmap(region.base, region.bytes);
  return ran ? call.result : entry(argc, argv, envp);
}

std::size_t program_stack_size() {
  if (region_in_use != 0) return region_in_use;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return program_stack_bytes;
  return static_cast<std::size_t>(limit.rlim_cur);
}
