// Unit tests of file times: caching along double-colon chains, library
// search, the one-time future warning and touching files.
#include "targets/mtime.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "platform/memory_disk_for_tests.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "targets/vpath.h"

namespace {

// An in-memory tree of file times and a settable clock.

class MtimeTest : public run_state_test {
 protected:
  memory_disk disk;
  void SetUp() override {
    run_state_test::SetUp();
    // From here the code under test sees only the files and the clock the test puts in `disk`, so
    // a library installed on the build machine cannot change a result.
    set_platform(&disk);
  }
};

TEST_F(MtimeTest, StatMtimeReadsTheFileOrSaysMissing) {
  disk.times["a.c"] = 500;
  EXPECT_EQ(stat_mtime("a.c"), 500u);
  EXPECT_EQ(stat_mtime("b.c"), time_missing);
}

TEST_F(MtimeTest, TargetMtimeCachesInEveryDoubleColonEntry) {
  disk.times["t"] = 700;
  file_record* first = enter_file_record("t");
  // The head names itself as head: store_chain_time starts at double_colon_head and follows the
  // next links, and with a null head it would store the time in one record alone.
  set_double_colon_head(first, first);
  file_record* second = enter_file_record("t");
  set_double_colon_head(second, first);
  set_next_double_colon(first, second);
  // Asked through the second entry, so that the time reaching the first shows the walk begins at
  // the head and not at the record given.
  EXPECT_EQ(target_mtime(second, false), 700u);
  EXPECT_EQ(first->cached_mtime, 700u);
  EXPECT_EQ(second->cached_mtime, 700u);
}

// The name does not begin with "-l", so after the search paths the library lookup is skipped and
// the record comes back with its time still missing. That answer is cached too, which lets callers
// that test the cache avoid another search.
TEST_F(MtimeTest, MissingFileIsCachedAsMissing) {
  file_record* f = enter_file_record("nothere");
  EXPECT_EQ(target_mtime(f, true), time_missing);
  EXPECT_EQ(f->cached_mtime, time_missing);
}

TEST_F(MtimeTest, FindLibraryLooksInOrder) {
  struct row {
    const char* present;
    const char* expected;
  };
  const row rows[] = {
      {"libm.a", "libm.a"},
      {"/usr/lib/libm.a", "/usr/lib/libm.a"},
      {"/lib/libm.a", "/lib/libm.a"},
      {"/usr/local/lib/libm.a", "/usr/local/lib/libm.a"},
  };
  for (const row& r : rows) {
    // The current directory is tried first, so the first row's "libm.a" would win in all later
    // rows if it stayed.
    disk.times.clear();
    disk.times[r.present] = 42;
    disk.times["/usr/local/lib/libzz.a"] = 1;  // a later directory, never reached first
    // Set anew for each row, because find_library replaces the name on success.
    std::string name = "-lm";
    file_time time = 0;
    ASSERT_TRUE(find_library(name, &time)) << r.present;
    EXPECT_EQ(name, r.expected);
    EXPECT_EQ(time, 42u);
  }
}

TEST_F(MtimeTest, FindLibraryPrefersUsrLibOverLaterDirectories) {
  disk.times["/usr/lib/libm.a"] = 5;
  disk.times["/usr/local/lib/libm.a"] = 6;
  std::string name = "-lm";
  // A null time pointer is allowed: only the name is wanted, and the two files differ in
  // directory.
  ASSERT_TRUE(find_library(name, nullptr));
  EXPECT_EQ(name, "/usr/lib/libm.a");
}

#if defined(__x86_64__)
TEST_F(MtimeTest, FindLibrarySearchesTheMultiarchDirectoryBeforeUsrLocal) {
  disk.times["/usr/lib/x86_64-linux-gnu/libm.a"] = 8;
  disk.times["/usr/local/lib/libm.a"] = 9;
  std::string name = "-lm";
  file_time time = 0;
  ASSERT_TRUE(find_library(name, &time));
  EXPECT_EQ(name, "/usr/lib/x86_64-linux-gnu/libm.a");
  EXPECT_EQ(time, 8u);
}
#endif

// The paths are tried in a separate string and the name is assigned only after a hit, so a failed
// search leaves "-lnothing" as written.
TEST_F(MtimeTest, FindLibraryFailsAndKeepsTheName) {
  std::string name = "-lnothing";
  EXPECT_FALSE(find_library(name, nullptr));
  EXPECT_EQ(name, "-lnothing");
}

TEST_F(MtimeTest, LibraryDependencyGetsTheFoundNameAsHashName) {
  disk.times["/usr/lib/libq.a"] = 77;
  file_record* f = enter_file_record("-lq");
  // "-lq" itself has no time, so the search finds the library. Its directory "/usr/lib" is not on
  // GPATH here, so the record is refiled under the found path, not renamed, and 77 is read from
  // that path.
  EXPECT_EQ(target_mtime(f, true), 77u);
  // Refiling may merge the record into another one, so the surviving record is fetched before its
  // names are checked.
  f = final_record(f);
  EXPECT_EQ(filed_name(f), "/usr/lib/libq.a");
  EXPECT_EQ(f->name, "-lq");
}

// For f1 the clock is read as 1000, which is below 5000, so the warning is given and the flag set.
// For f2 the flag alone ends the check, although 6000 is later still.
TEST_F(MtimeTest, FutureTimeIsWarnedAboutOnce) {
  disk.clock = 1000;
  disk.times["f1"] = 5000;
  disk.times["f2"] = 6000;
  testing::internal::CaptureStderr();
  target_mtime(enter_file_record("f1"), false);
  target_mtime(enter_file_record("f2"), false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "make: *** Warning: File `f1' has modification time in the future\n");
  EXPECT_TRUE(future_time_warned);
}

TEST_F(MtimeTest, PastTimesGiveNoWarning) {
  disk.clock = 10000;
  disk.times["old"] = 5000;
  testing::internal::CaptureStderr();
  target_mtime(enter_file_record("old"), false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(future_time_warned);
}

TEST(FileTimeTest, WholeSecondComparisonsKeepTheSentinels) {
  const file_time second = 1'700'000'000 * nanoseconds_per_second;
  // The largest fraction a second can hold is dropped whole, not rounded up.
  EXPECT_EQ(whole_second(second + 999'999'999), second);
  for (file_time sentinel : {time_unknown, time_very_old, time_new, time_missing})
    EXPECT_EQ(whole_second(sentinel), sentinel);
  EXPECT_TRUE(time_is_older(second + 1, second + 2, false));
  EXPECT_FALSE(time_is_older(second + 1, second + 2, true));  // the same second
  // Only 5 ns into one second against the start of the next: the whole seconds differ, so the
  // first is older.
  EXPECT_TRUE(time_is_older(second + 5, second + nanoseconds_per_second, true));
  EXPECT_TRUE(time_is_older(time_very_old, second, true));
  EXPECT_TRUE(time_is_older(second + 7, time_new, true));
}

// Touching works on the real file system.
class TouchTest : public run_state_test {
 protected:
  std::string dir;
  void SetUp() override {
    run_state_test::SetUp();
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/mtime_test_XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override {
    std::string command = "rm -rf " + dir;
    // EXPECT goes on after a failure; an ASSERT would return here and skip the base class's
    // TearDown.
    EXPECT_EQ(std::system(command.c_str()), 0);
    run_state_test::TearDown();
  }
  std::string path(const char* name) const { return dir + "/" + name; }
  static std::string contents(const std::string& name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void write_dated(const std::string& name, const char* text, time_t when) {
    // The unnamed stream is closed at the end of this statement, so the text is written before the
    // date is set. A later flush would renew the time and undo the date.
    std::ofstream(name) << text;
    struct timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  }
  static time_t mtime_of(const std::string& name) {
    struct stat status;
    EXPECT_EQ(stat(name.c_str(), &status), 0);
    return status.st_mtime;
  }
};

TEST_F(TouchTest, KeepsContentsAndRenewsTheTime) {
  write_dated(path("full"), "some text\n", 1000);
  testing::internal::CaptureStdout();
  EXPECT_EQ(touch_target(enter_file_record(path("full"))), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "touch " + path("full") + "\n");
  EXPECT_EQ(contents(path("full")), "some text\n");
  // The file was dated 1000 seconds after the epoch, so any present-day clock gives a greater
  // time.
  EXPECT_GT(mtime_of(path("full")), 1000);
}

TEST_F(TouchTest, EmptyFileStaysEmptyAndMissingFileIsCreatedEmpty) {
  write_dated(path("empty"), "", 1000);
  switches.silent = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(touch_target(enter_file_record(path("empty"))), 0);
  // Setting the time fails with ENOENT, and the exclusive open then creates the file.
  EXPECT_EQ(touch_target(enter_file_record(path("new"))), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(contents(path("empty")), "");
  EXPECT_GT(mtime_of(path("empty")), 1000);
  EXPECT_EQ(contents(path("new")), "");
}

// The parent directory is missing, so setting the time and creating the file both fail with
// ENOENT. Only EEXIST leads to a second attempt, so the open is the step reported.
TEST_F(TouchTest, FailureIsReportedWithTheStep) {
  switches.silent = 1;
  std::string name = path("no/such/dir");
  testing::internal::CaptureStderr();
  EXPECT_EQ(touch_target(enter_file_record(name)), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: touch: open: " + name + ": No such file or directory\n");
}

TEST_F(TouchTest, FifoIsTouchedWithoutBeingOpened) {
  // Opening a FIFO with no writer would block; the test would hang.
  ASSERT_EQ(mkfifo(path("pipe").c_str(), 0666), 0);
  struct timespec old_times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path("pipe").c_str(), old_times, 0), 0);
  switches.silent = 1;
  EXPECT_EQ(touch_target(enter_file_record(path("pipe"))), 0);
  EXPECT_GT(mtime_of(path("pipe")), 1000);
}

// A file layer that answers the time-setting call and the creating open as
// a row says, and records the calls made.
class scripted_touch : public platform_layer {
 public:
  // Used up from the front; once the list is empty, further calls succeed.
  std::vector<int> time_errors;  // errno of each set_time_to_now in turn; 0 succeeds
  int open_error = 0;
  std::vector<std::string> calls;

  int set_time_to_now(const std::string&) override {
    calls.push_back("utimensat");
    int error = time_errors.empty() ? 0 : time_errors.front();
    if (!time_errors.empty()) time_errors.erase(time_errors.begin());
    // Set after the call is recorded, so that nothing in between can change the errno
    // touch_regular_file reads.
    errno = error;
    return error == 0 ? 0 : -1;
  }
  int open_file(const std::string&, int flags, unsigned) override {
    // Only an open with both flags counts as "create"; any other shows up as "open" and fails the
    // comparison with the row.
    calls.push_back((flags & O_EXCL) != 0 && (flags & O_CREAT) != 0 ? "create" : "open");
    errno = open_error;
    // A made-up descriptor: close_file below only records the call, so no real descriptor 7 is
    // touched.
    return open_error == 0 ? 7 : -1;
  }
  // Reads and writes are recorded only so that one made by mistake would appear in the list of
  // calls.
  long read_file(int, void*, std::size_t) override {
    calls.push_back("read");
    return 0;
  }
  long write_file(int, const void*, std::size_t) override {
    calls.push_back("write");
    return 0;
  }
  int close_file(int) override {
    calls.push_back("close");
    return 0;
  }
};

TEST_F(TouchTest, TimeIsSetByTheCallMadeForItAndNothingIsReadOrWritten) {
  struct case_row {
    std::vector<int> time_errors;
    int open_error;
    const char* calls;
    int result;
    const char* message;
  };
  const case_row rows[] = {
      {{0}, 0, "utimensat", 0, ""},
      {{ENOENT}, 0, "utimensat create close", 0, ""},
      // Created by someone else between the two calls: its time is set.
      {{ENOENT, 0}, EEXIST, "utimensat create utimensat", 0, ""},
      {{ENOENT}, EACCES, "utimensat create", 1, "make: touch: open: f: Permission denied\n"},
      {{EPERM}, 0, "utimensat", 1, "make: touch: utimensat: f: Operation not permitted\n"},
  };
  switches.silent = 1;
  for (const case_row& row : rows) {
    // A new layer for each row, since the errors are consumed and the calls pile up.
    scripted_touch files;
    files.time_errors = row.time_errors;
    files.open_error = row.open_error;
    set_platform(&files);
    testing::internal::CaptureStderr();
    int result = touch_target(enter_file_record("f"));
    std::string err = testing::internal::GetCapturedStderr();
    // The layer is unset before `files` is destroyed at the end of the iteration, or the platform
    // would be left pointing at a dead object.
    set_platform(nullptr);
    std::string joined;
    // Joined into one text, so a single comparison checks the calls, their number and their order.
    for (const std::string& call : files.calls) joined += (joined.empty() ? "" : " ") + call;
    EXPECT_EQ(joined, row.calls);
    EXPECT_EQ(result, row.result) << row.calls;
    EXPECT_EQ(err, row.message) << row.calls;
  }
}

}  // namespace
