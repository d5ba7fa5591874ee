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
  first->double_colon_head = first;
  file_record* second = enter_file_record("t");
  second->double_colon_head = first;
  first->next_double_colon = second;
  EXPECT_EQ(target_mtime(second, false), 700u);
  EXPECT_EQ(first->cached_mtime, 700u);
  EXPECT_EQ(second->cached_mtime, 700u);
}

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
    disk.times.clear();
    disk.times[r.present] = 42;
    disk.times["/usr/local/lib/libzz.a"] = 1;  // a later directory, never reached first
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

TEST_F(MtimeTest, FindLibraryFailsAndKeepsTheName) {
  std::string name = "-lnothing";
  EXPECT_FALSE(find_library(name, nullptr));
  EXPECT_EQ(name, "-lnothing");
}

TEST_F(MtimeTest, LibraryDependencyGetsTheFoundNameAsHashName) {
  disk.times["/usr/lib/libq.a"] = 77;
  file_record* f = enter_file_record("-lq");
  EXPECT_EQ(target_mtime(f, true), 77u);
  f = final_record(f);
  EXPECT_EQ(f->hash_name, "/usr/lib/libq.a");
  EXPECT_EQ(f->name, "-lq");
}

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

// Touching works on the real file system.
class TouchTest : public run_state_test {
 protected:
  std::string dir;
  void SetUp() override {
    run_state_test::SetUp();
    char pattern[] = "/tmp/mtime_test_XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override {
    std::string command = "rm -rf " + dir;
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
  EXPECT_GT(mtime_of(path("full")), 1000);
}

TEST_F(TouchTest, EmptyFileStaysEmptyAndMissingFileIsCreatedEmpty) {
  write_dated(path("empty"), "", 1000);
  switches.silent = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(touch_target(enter_file_record(path("empty"))), 0);
  EXPECT_EQ(touch_target(enter_file_record(path("new"))), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(contents(path("empty")), "");
  EXPECT_GT(mtime_of(path("empty")), 1000);
  EXPECT_EQ(contents(path("new")), "");
}

TEST_F(TouchTest, FailureIsReportedWithTheStep) {
  switches.silent = 1;
  std::string name = path("no/such/dir");
  testing::internal::CaptureStderr();
  EXPECT_EQ(touch_target(enter_file_record(name)), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: touch: open: " + name + ": No such file or directory\n");
}

// A descriptor layer that fails one step of touching (with EIO), lets the
// status query be interrupted once, and records what was done.
class failing_descriptors : public platform_layer {
 public:
  std::string failing;  // "fstat", "read", "lseek" or "write"; "" for none
  bool interrupt_fstat = false;
  std::vector<std::string> calls;
  std::uint64_t size = 1;

  int open_file(const std::string&, int flags, unsigned) override {
    calls.push_back((flags & O_TRUNC) != 0 ? "open-truncate" : "open");
    return 7;
  }
  file_status stat_descriptor(int) override {
    calls.push_back("fstat");
    if (interrupt_fstat) {
      interrupt_fstat = false;
      errno = EINTR;
      return {};
    }
    if (fail("fstat")) return {};
    file_status status;
    status.exists = status.is_regular = true;
    status.size = size;
    return status;
  }
  long read_file(int, void*, std::size_t) override { return step("read") ? -1 : 0; }
  long long seek_file(int, long long, int) override { return step("lseek") ? -1 : 0; }
  long write_file(int, const void*, std::size_t) override { return step("write") ? -1 : 1; }
  int close_file(int) override {
    calls.push_back("close");
    return 0;
  }
  std::string joined_calls() const {
    std::string joined;
    for (const std::string& call : calls) joined += (joined.empty() ? "" : " ") + call;
    return joined;
  }

 private:
  bool fail(const char* what) {
    if (failing != what) return false;
    errno = EIO;
    return true;
  }
  bool step(const char* what) {
    calls.push_back(what);
    return fail(what);
  }
};

TEST_F(TouchTest, EachFailingStepIsReportedAndTheFileClosed) {
  struct case_row {
    const char* failing;
    const char* calls;
  };
  const case_row rows[] = {
      {"fstat", "open fstat close"},
      {"read", "open fstat read close"},
      {"lseek", "open fstat read lseek close"},
      {"write", "open fstat read lseek write close"},
  };
  switches.silent = 1;
  for (const case_row& row : rows) {
    failing_descriptors descriptors;
    descriptors.failing = row.failing;
    set_platform(&descriptors);
    testing::internal::CaptureStderr();
    int result = touch_target(enter_file_record("f"));
    std::string err = testing::internal::GetCapturedStderr();
    set_platform(nullptr);
    EXPECT_EQ(result, 1) << row.failing;
    EXPECT_EQ(err, std::string("make: touch: ") + row.failing + ": f: Input/output error\n");
    EXPECT_EQ(descriptors.joined_calls(), row.calls);
  }
}

TEST_F(TouchTest, InterruptedStatusIsAskedAgainAndAnEmptyFileIsTruncatedAgain) {
  failing_descriptors descriptors;
  descriptors.interrupt_fstat = true;
  descriptors.size = 0;
  switches.silent = 1;
  set_platform(&descriptors);
  int result = touch_target(enter_file_record("f"));
  set_platform(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(descriptors.joined_calls(), "open fstat fstat read lseek write close open-truncate close");
}

}  // namespace
