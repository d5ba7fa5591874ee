// Tests of output sync on real files: a job's block printed whole, framed
// under -w, nothing for an empty block, the file closed with the job, and
// which inherited lock variables a make uses.
#include "execution/output_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "support/settings.h"

namespace {

// Runs output sync on real temporary files and compares what reaches standard output, byte for
// byte, with what was put in. The fixture puts buffering in force, so open_job_output hands out a
// file; a test then fills it through add_to_job_output or a plain write, and prints or closes it.
// Buffering depends on process-wide switches and an environment variable, so tests change those
// directly, and TearDown takes the variable away again. The last test feeds inherited lock values
// through take_inherited_output_lock and then set_up_output_sync, in that order.
class OutputSyncTest : public run_state_test {
 protected:
  void SetUp() override {
    run_state_test::SetUp();
    switches.output_sync = sync_target;
    switches.max_jobs = 2;
  }

  void TearDown() override {
    unsetenv("QUBMAKE_OUTPUT_LOCK");
    run_state_test::TearDown();
  }

  // What printing the job's block writes on standard output.
  static std::string printed(job_output& output) {
    // The capture works on descriptor 1 itself, so it also catches output that bypasses stdio.
    testing::internal::CaptureStdout();
    print_job_output(output);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(OutputSyncTest, ABlockIsPrintedWholeAndTheFileEmptied) {
  job_output output;
  open_job_output(output);
  ASSERT_GE(output.fd, 0);
  add_to_job_output(output, "echo one\n");
  // Goes straight to the descriptor between two appends, so the expected text also proves that
  // both ways of writing keep one common order in the file.
  ASSERT_EQ(write(output.fd, "one\n", 4), 4);  // as a command writes it
  add_to_job_output(output, "echo two\n");
  EXPECT_EQ(printed(output), "echo one\none\necho two\n");
  // A second print with nothing new gives nothing, and the next one gives only "three", so no text
  // comes out twice.
  EXPECT_EQ(printed(output), "");
  add_to_job_output(output, "three\n");
  EXPECT_EQ(printed(output), "three\n");
  close_job_output(output);
  EXPECT_EQ(output.fd, -1);
}

TEST_F(OutputSyncTest, UnderDashWABlockIsFramedAndAnEmptyOneNotPrinted) {
  set_output_block_frame("make[1]: Entering directory `/d'\n", "make[1]: Leaving directory `/d'\n");
  switches.print_directory = 1;
  job_output output;
  open_job_output(output);
  ASSERT_GE(output.fd, 0);
  // With no text in the file even the two directory lines stay away.
  EXPECT_EQ(printed(output), "");
  add_to_job_output(output, "x\n");
  EXPECT_EQ(printed(output),
            "make[1]: Entering directory `/d'\nx\nmake[1]: Leaving directory `/d'\n");
  close_job_output(output);
}

TEST_F(OutputSyncTest, ClosingAJobsOutputPrintsWhatIsLeftAndClosesTheFile) {
  job_output output;
  open_job_output(output);
  // Copied first because closing sets the field to -1; the fcntl below then fails on the old
  // number only if the descriptor was really closed.
  int fd = output.fd;
  ASSERT_GE(fd, 0);
  add_to_job_output(output, "left over\n");
  testing::internal::CaptureStdout();
  close_job_output(output);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "left over\n");
  EXPECT_EQ(output.fd, -1);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(OutputSyncTest, OneJobAtATimeBuffersNothingUnlessATreeSharesTheOutput) {
  switches.max_jobs = 1;
  EXPECT_FALSE(output_is_buffered());
  switches.jobs_from_pool = true;
  EXPECT_TRUE(output_is_buffered());
  switches.jobs_from_pool = false;
  // 0 buffers just as 2 does; only a limit of exactly 1 counts as one job at a time.
  switches.max_jobs = 0;
  EXPECT_TRUE(output_is_buffered());
  switches.output_sync = sync_none;
  EXPECT_FALSE(output_is_buffered());
}

TEST_F(OutputSyncTest, OnlyTheLockVariableIsALockEntry) {
  EXPECT_TRUE(is_output_lock_entry("QUBMAKE_OUTPUT_LOCK=1:2:/x"));
  EXPECT_FALSE(is_output_lock_entry("QUBMAKE_OUTPUT_LOCKS=1"));
  EXPECT_FALSE(is_output_lock_entry("QUBMAKE_OUTPUT_LOCK"));
  EXPECT_FALSE(is_output_lock_entry("QUBMAKE_JOBSLOTS=1:2:/x"));
}

// A make given a lock uses it, and so buffers even one job at a time; it
// uses only a regular file of its own user with the identity recorded.
TEST_F(OutputSyncTest, AnInheritedLockIsUsedOnlyWhenItIsTheFileNamed) {
  const char* tmp = std::getenv("TMPDIR");
  std::string directory = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
                          "/output_sync_test_XXXXXX";
  ASSERT_NE(mkdtemp(directory.data()), nullptr);
  std::string lock = directory + "/lock";
  std::string fifo = directory + "/fifo";
  std::string link = directory + "/link";
  int fd = open(lock.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(lock.c_str(), link.c_str()), 0);
  auto identity = [](const std::string& path) {
    struct stat info {};
    // lstat gives the link's own inode, so the link row carries a matching identity and must be
    // refused for its file type.
    lstat(path.c_str(), &info);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + path;
  };
  struct row {
    std::string value;
    bool used;
  };
  // The fifth value keeps the right device and inode but cuts the path to a relative one:
  // "5:77:/tmp/d/lock" becomes "5:77:lock".
  const row rows[] = {
      {identity(lock), true},
      {identity(fifo), false},
      {identity(link), false},
      {"1:2:" + lock, false},
      {identity(lock).substr(0, identity(lock).rfind(':') + 1) + "lock", false},
      {"garbage", false},
  };
  for (const row& r : rows) {
    reset_output_sync_state();
    // With one job at a time, buffering can come only from an accepted lock, so output_is_buffered
    // tells whether the row's value was used.
    switches.max_jobs = 1;
    setenv("QUBMAKE_OUTPUT_LOCK", r.value.c_str(), 1);
    take_inherited_output_lock();
    EXPECT_EQ(std::getenv("QUBMAKE_OUTPUT_LOCK"), nullptr);
    testing::internal::CaptureStderr();
    set_up_output_sync();
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output_is_buffered(), r.used) << r.value;
    EXPECT_EQ(warning.empty(), r.used) << r.value;
    if (r.used) {
      EXPECT_EQ(output_lock_entry(), "QUBMAKE_OUTPUT_LOCK=" + r.value);
    }
  }
  // rmdir removes only an empty directory, so the three entries go first.
  unlink(link.c_str());
  unlink(fifo.c_str());
  unlink(lock.c_str());
  rmdir(directory.c_str());
}

}  // namespace
