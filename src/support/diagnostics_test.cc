// Unit tests of the message forms: prefixes by recursion depth, streams, the
// located forms, the "here" forms and the fatal endings.
#include "support/diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "driver/run_state_test.h"
#include "support/settings.h"

namespace {

// Compares the complete text of each message form with what is expected, newline included. Forms
// that return run inside a capture of one stream, while fatal ones run in a child process whose
// exit status and error output are matched. The tests steer the output through the globals the
// message code reads at the moment of printing: the level, the program name, the makefile position
// and errno.
class DiagnosticsTest : public run_state_test {};

// The call must return, since the text is fetched only afterwards; a fatal form would end the
// process first, so those use EXPECT_EXIT.
template <typename Call>
std::string captured_stderr(Call call) {
  ::testing::internal::CaptureStderr();
  call();
  return ::testing::internal::GetCapturedStderr();
}

template <typename Call>
std::string captured_stdout(Call call) {
  ::testing::internal::CaptureStdout();
  call();
  return ::testing::internal::GetCapturedStdout();
}

TEST_F(DiagnosticsTest, PrefixFollowsTheLevel) {
  EXPECT_EQ(captured_stderr([] { report_error("bad %s", "thing"); }), "make: bad thing\n");
  make_level = 3;
  program_name = "mymake";
  EXPECT_EQ(captured_stderr([] { report_error("bad"); }), "mymake[3]: bad\n");
  EXPECT_EQ(captured_stdout([] { report_message(true, "`%s' is up to date.", "all"); }),
            "mymake[3]: `all' is up to date.\n");
}

TEST_F(DiagnosticsTest, MessageWithoutPrefixAndWithoutFormat) {
  EXPECT_EQ(captured_stdout([] { report_message(false, "touch %s", "x"); }), "touch x\n");
  // A null format skips the prefix, the text and the newline, leaving just the flush.
  EXPECT_EQ(captured_stdout([] { report_message(false, nullptr); }), "");
}

TEST_F(DiagnosticsTest, LocatedFormsCarryNoProgramName) {
  make_level = 1;
  EXPECT_EQ(captured_stderr([] { report_error_at("Makefile", 12, "missing %s", "separator"); }),
            "Makefile:12: missing separator\n");
}

TEST_F(DiagnosticsTest, HereFormsFollowTheCurrentPosition) {
  // With no makefile name current, the message falls back to the program prefix.
  EXPECT_EQ(captured_stderr([] { report_error_here("warning"); }), "make: warning\n");
  unsigned line = 7;
  current_makefile_name = "rules.mk";
  current_line_counter = &line;
  // The counter is held by pointer, so moving it from 7 to 9 after it was installed must show in
  // the message.
  line = 9;
  EXPECT_EQ(captured_stderr([] { report_error_here("warning"); }), "rules.mk:9: warning\n");
}

TEST_F(DiagnosticsTest, SystemErrorUsesTheErrorNumberAtTheCall) {
  // Set outside the helper, errno has to survive the start of the capture to reach strerror.
  errno = ENOENT;
  // The prefix brings its own colon and the format adds another after the empty name, hence
  // "getcwd: : ".
  EXPECT_EQ(captured_stderr([] { report_system_error("getcwd: ", ""); }),
            "make: getcwd: : No such file or directory\n");
  errno = EACCES;
  EXPECT_EQ(captured_stderr([] { report_system_error("unlink: ", "t.o"); }),
            "make: unlink: t.o: Permission denied\n");
}

TEST_F(DiagnosticsTest, ReportTextWritesExactly) {
  EXPECT_EQ(captured_stderr([] { report_text(true, "x: y\n"); }), "x: y\n");
  EXPECT_EQ(captured_stdout([] { report_text(false, "no newline"); }), "no newline");
}

using DiagnosticsDeathTest = DiagnosticsTest;

TEST_F(DiagnosticsDeathTest, FatalFormsStopWithStatusTwo) {
  // In this style the child starts the test program anew and runs this test up to its own
  // EXPECT_EXIT, so the assignments made before that statement hold there too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(report_fatal("No targets"), ::testing::ExitedWithCode(2),
              "^make: \\*\\*\\* No targets\\.  Stop\\.\n$");
  EXPECT_EXIT(report_fatal_at("Makefile", 3, "missing separator"), ::testing::ExitedWithCode(2),
              "^Makefile:3: \\*\\*\\* missing separator\\.  Stop\\.\n$");
  unsigned line = 4;
  current_makefile_name = "rules.mk";
  current_line_counter = &line;
  EXPECT_EXIT(report_fatal_here("unterminated %s", "reference"), ::testing::ExitedWithCode(2),
              "^rules\\.mk:4: \\*\\*\\* unterminated reference\\.  Stop\\.\n$");
  // The line counter still points at 4, but the name alone selects the located form, so no
  // position is printed.
  current_makefile_name = nullptr;
  EXPECT_EXIT(report_fatal_here("plain"), ::testing::ExitedWithCode(2),
              "^make: \\*\\*\\* plain\\.  Stop\\.\n$");
  make_level = 2;
  EXPECT_EXIT(report_fatal("x"), ::testing::ExitedWithCode(2), "^make\\[2\\]: \\*\\*\\* x\\.  Stop\\.\n$");
  errno = ENOENT;
  EXPECT_EXIT(report_system_fatal("sub"), ::testing::ExitedWithCode(2),
              "^make\\[2\\]: \\*\\*\\* sub: No such file or directory\\.  Stop\\.\n$");
}

}  // namespace
