// Tests for running a function on a large private stack.
#include "platform/big_stack.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>

namespace {

// Recurses `depth` levels with a kilobyte of live data per frame, so that the
// total far exceeds a normal thread stack; returns a checksum of the frames.
std::uint64_t deep_sum(int depth) {
  volatile char frame[1024];
  std::memset(const_cast<char*>(frame), depth & 0x7f, sizeof frame);
  if (depth == 0) return 0;
  std::uint64_t below = deep_sum(depth - 1);
  return below + static_cast<unsigned char>(frame[depth % sizeof frame]);
}

std::uint64_t expected_sum(int depth) {
  std::uint64_t sum = 0;
  for (int d = 1; d <= depth; ++d) sum += static_cast<std::uint64_t>(d & 0x7f);
  return sum;
}

// 100,000 frames of over a kilobyte each: about 100 MB of stack.
constexpr int deep_levels = 100000;

int recurse_deeply(int, char**, char**) {
  return deep_sum(deep_levels) == expected_sum(deep_levels) ? 7 : 1;
}

int echo_arguments(int argc, char** argv, char** envp) {
  if (argc != 2 || std::strcmp(argv[1], "second") != 0) return -1;
  return envp != nullptr && std::strcmp(envp[0], "A=1") == 0 ? 42 : -2;
}

// Where the last call of `note_local_address` had its local variable.
std::uintptr_t callee_local_address = 0;

int note_local_address(int, char**, char**) {
  volatile int local = 0;
  callee_local_address = reinterpret_cast<std::uintptr_t>(&local);
  return local;
}

// What program_stack_size answered inside the last call of note_stack_size.
std::size_t size_inside = 0;

int note_stack_size(int, char**, char**) {
  size_inside = program_stack_size();
  return 0;
}

}  // namespace

TEST(BigStack, PassesArgumentsAndReturnsTheResult) {
  char first[] = "prog";
  char second[] = "second";
  char* argv[] = {first, second, nullptr};
  char variable[] = "A=1";
  char* envp[] = {variable, nullptr};
  EXPECT_EQ(call_on_big_stack(program_stack_bytes, echo_arguments, 2, argv, envp), 42);
}

TEST(BigStack, RecursionFarBeyondAThreadStackSucceeds) {
  EXPECT_EQ(call_on_big_stack(program_stack_bytes, recurse_deeply, 0, nullptr, nullptr), 7);
}

TEST(BigStack, RunsFarFromTheCallersStack) {
  volatile int here = 0;
  auto caller_address = reinterpret_cast<std::uintptr_t>(&here);
  EXPECT_EQ(call_on_big_stack(program_stack_bytes, note_local_address, 0, nullptr, nullptr), 0);
  std::uintptr_t distance = callee_local_address > caller_address
                                ? callee_local_address - caller_address
                                : caller_address - callee_local_address;
  EXPECT_GT(distance, std::uintptr_t{64} << 20);
}

TEST(BigStack, SuccessiveCallsEachGetAStack) {
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(call_on_big_stack(program_stack_bytes, recurse_deeply, 0, nullptr, nullptr), 7);
}

// Inside a call the size is the region's (at most what was asked, at least
// the 64 MB floor); outside, the thread's own limit.
TEST(BigStack, TellsTheSizeOfTheStackInUse) {
  EXPECT_EQ(call_on_big_stack(program_stack_bytes, note_stack_size, 0, nullptr, nullptr), 0);
  EXPECT_LE(size_inside, program_stack_bytes);
  EXPECT_GE(size_inside, std::size_t{64} << 20);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &limit), 0);
  EXPECT_EQ(program_stack_size(), limit.rlim_cur == RLIM_INFINITY
                                      ? program_stack_bytes
                                      : static_cast<std::size_t>(limit.rlim_cur));
}
