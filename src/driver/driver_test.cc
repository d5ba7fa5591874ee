// Unit tests of the driver's own operations: names from the command line,
// the directory lines, the debug toggle and the memory-exhaustion stop.
#include "driver/driver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <new>
#include <string>

#include "driver/run_state_test.h"
#include "driver/switches.h"
#include "support/diagnostics.h"
#include "targets/file.h"

namespace {

// Calls the driver's functions directly and compares record names, captured output, flag values
// and an exit status with fixed expectations. The inherited fixture resets the run-wide globals
// around each test, so a test may assign switches or make_level without restoring them. HOME
// belongs to the process and is put back by hand, and the memory test needs a child process
// because it ends in an exit.
class DriverTest : public run_state_test {};

struct name_case {
  const char* given;
  const char* entered;
};

TEST_F(DriverTest, CommandLineNamesLoseLeadingDotSlash) {
  // A prefix is dropped only while something remains after it: "././sub/a" loses both, "./" stays,
  // and ".//" shrinks to "./". An inner "/./" and a leading "../" are left as they are.
  const name_case cases[] = {
      {"a.o", "a.o"},      {"./a.o", "a.o"},    {".//a.o", "a.o"}, {"././sub/a", "sub/a"},
      {"./", "./"},        {".//", "./"},       {"././", "./"},    {"sub/./a", "sub/./a"},
      {"../x", "../x"},    {".x", ".x"},
  };
  for (const name_case& c : cases) EXPECT_EQ(enter_command_line_name(c.given)->name, c.entered) << c.given;
  // Pointer equality: both spellings must lead to one file record, not to two records with equal
  // names.
  EXPECT_EQ(enter_command_line_name("./a.o"), enter_command_line_name("a.o"));
}

TEST_F(DriverTest, TildeNamesAreExpanded) {
  const char* home = getenv("HOME");
  // The text is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = home != nullptr ? home : "";
  setenv("HOME", "/home/someone", 1);
  std::string entered = enter_command_line_name("~/x.c")->name;
  if (home != nullptr)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_EQ(entered, "/home/someone/x.c");
}

TEST_F(DriverTest, DirectoryLinesOnlyUnderW) {
  current_directory_text = "/work/dir";
  have_current_directory = true;
  ::testing::internal::CaptureStdout();
  announce_directory(true);
  std::string without = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(without, "");
  switches.print_directory = 1;
  make_level = 2;
  ::testing::internal::CaptureStdout();
  // Repeated calls add nothing: two entries and two departures give one line each.
  announce_directory(true);
  announce_directory(true);
  report_message(true, "working");
  announce_directory(false);
  announce_directory(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "make[2]: Entering directory `/work/dir'\n"
            "make[2]: working\n"
            "make[2]: Leaving directory `/work/dir'\n");
}

TEST_F(DriverTest, DirectoryLinesUnderPAndForAnUnknownDirectory) {
  switches.print_directory = 1;
  switches.print_database = 1;
  have_current_directory = false;
  ::testing::internal::CaptureStdout();
  announce_directory(true);
  announce_directory(false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "# make: Entering an unknown directory\n# make: Leaving an unknown directory\n");
}

TEST_F(DriverTest, UserSignalOneFlipsTheTrace) {
  toggle_debug(SIGUSR1);
  EXPECT_EQ(switches.debug, 1);
  toggle_debug(SIGUSR1);
  EXPECT_EQ(switches.debug, 0);
}

using DriverDeathTest = DriverTest;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif

TEST_F(DriverDeathTest, RunningOutOfMemoryStops) {
  // The sanitizer's allocator reports a huge request itself instead of failing it.
  if (under_address_sanitizer) GTEST_SKIP() << "the sanitizer reports huge allocations itself";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Installing the handler inside the statement keeps it out of the parent test process. No
  // allocator can supply 2^62 bytes, so operator new calls the handler.
  EXPECT_EXIT(
      {
        install_memory_exhaustion_handler();
        void* block = ::operator new(std::size_t{1} << 62);
        ::operator delete(block);
      },
      ::testing::ExitedWithCode(2), "^make: \\*\\*\\* virtual memory exhausted\\.  Stop\\.\n$");
}

}  // namespace
