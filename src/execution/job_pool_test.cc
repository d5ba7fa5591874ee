// Tests of the job-slot pool on real FIFOs in a scratch directory: the
// variable's form, making a pool, joining one, which makes use none, and
// giving every slot back.
#include "execution/job_pool.h"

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

// The parser strips "again:" first, then reads one number up to each of the next two colons and
// keeps the rest whole. So "again:12:345:/tmp/a:b c/slots" gives 12, 345 and a path that still
// holds its own colon and blank.
TEST(JobPoolValueTest, ReadsDeviceInodeAndPath) {
  struct row {
    const char* value;
    bool ok;
    std::uint64_t device;
    std::uint64_t inode;
    const char* path;
    bool again;
  };
  // Among the refused rows, "12::/tmp/slots" has no digits before its second colon, "12:34a:"
  // stops converting at the letter short of the colon, and "again:" leaves no text to parse.
  const row rows[] = {
      {"12:345:/tmp/qubmake-x/slots", true, 12, 345, "/tmp/qubmake-x/slots", false},
      {"again:12:345:/tmp/a:b c/slots", true, 12, 345, "/tmp/a:b c/slots", true},
      {"12:345:relative/slots", false, 0, 0, "", false},
      {"12:345:", false, 0, 0, "", false},
      {"12::/tmp/slots", false, 0, 0, "", false},
      {"x12:345:/tmp/slots", false, 0, 0, "", false},
      {"12:34a:/tmp/slots", false, 0, 0, "", false},
      {"again:", false, 0, 0, "", false},
      {"", false, 0, 0, "", false},
  };
  for (const row& r : rows) {
    job_pool_name name;
    EXPECT_EQ(parse_job_pool_value(r.value, name), r.ok) << r.value;
    // A refused value may leave some fields filled: "12:345:relative/slots" fails only at the
    // path, after 12 and 345 are stored. The zeros in such rows are therefore not compared.
    if (!r.ok) continue;
    EXPECT_EQ(name.device, r.device) << r.value;
    EXPECT_EQ(name.inode, r.inode) << r.value;
    EXPECT_EQ(name.path, r.path) << r.value;
    EXPECT_EQ(name.for_re_execution, r.again) << r.value;
  }
}

// The "=" must come right after the name, so a longer name does not match, while an empty value
// still counts as the pool variable.
TEST(JobPoolValueTest, OnlyThePoolVariableIsAPoolEntry) {
  EXPECT_TRUE(is_job_pool_entry("QUBMAKE_JOBSLOTS=1:2:/x"));
  EXPECT_TRUE(is_job_pool_entry("QUBMAKE_JOBSLOTS="));
  EXPECT_FALSE(is_job_pool_entry("QUBMAKE_JOBSLOTSX=1"));
  EXPECT_FALSE(is_job_pool_entry("QUBMAKE_JOBSLOTS"));
  EXPECT_FALSE(is_job_pool_entry("PATH=/bin"));
}

class JobPoolTest : public run_state_test {
 protected:
  std::string directory;
  std::string fifo;

  void SetUp() override {
    run_state_test::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    directory = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/job_pool_test_XXXXXX";
    ASSERT_TRUE(platform().make_private_directory(directory));
    // Built only after the call above, which completes the XXXXXX of the directory name in place.
    fifo = directory + "/slots";
  }

  void TearDown() override {
    // Release comes before reset, because reset drops the descriptor and paths without closing or
    // removing anything. Reset is still needed, since release leaves the entry and the inherited
    // value set.
    release_job_pool();
    reset_job_pool_state();
    unsetenv("QUBMAKE_JOBSLOTS");
    unlink(fifo.c_str());
    rmdir(directory.c_str());
    run_state_test::TearDown();
  }

  // A FIFO of our own holding `slots` bytes; returns the variable's value
  // that names it. The descriptor stays open so the bytes stay.
  std::string make_foreign_pool(unsigned slots) {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    foreign_fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    for (unsigned i = 0; i < slots; ++i) EXPECT_EQ(write(foreign_fd, "+", 1), 1);
    struct stat info;
    EXPECT_EQ(stat(fifo.c_str(), &info), 0);
    // Same form as the entry the pool code builds, so tests can compare the two as text.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + fifo;
  }

  // Bytes now in the foreign FIFO (read out and put back).
  unsigned bytes_in_foreign_pool() {
    char buffer[64];
    // The descriptor is non-blocking, so an empty FIFO gives -1 here, counted as 0, instead of
    // hanging. Counts above 64 would be cut to the buffer's size.
    long got = read(foreign_fd, buffer, sizeof buffer);
    if (got <= 0) return 0;
    EXPECT_EQ(write(foreign_fd, buffer, static_cast<std::size_t>(got)), got);
    return static_cast<unsigned>(got);
  }

  // Taking the value also removes the variable from the environment, so it has to be set anew for
  // each simulated start.
  void inherit(const std::string& value) {
    setenv("QUBMAKE_JOBSLOTS", value.c_str(), 1);
    take_inherited_job_pool();
  }

  int foreign_fd = -1;
};

// With max_jobs 3 the pool is filled with 2 bytes, so two takes succeed and the third finds the
// FIFO empty.
TEST_F(JobPoolTest, MinusJNMakesAPoolOfNMinusOneSlotsAndRemovesItAtTheEnd) {
  switches.max_jobs = 3;
  set_up_job_pool(true);
  ASSERT_TRUE(job_pool_active());
  job_pool_name name;
  std::string value = job_pool_entry().substr(std::string("QUBMAKE_JOBSLOTS=").size());
  ASSERT_TRUE(parse_job_pool_value(value, name));
  EXPECT_FALSE(name.for_re_execution);
  file_status status = platform().link_status(name.path);
  EXPECT_TRUE(status.is_fifo);
  EXPECT_EQ(status.inode, name.inode);
  std::string pool_directory = name.path.substr(0, name.path.rfind('/'));
  struct stat info;
  ASSERT_EQ(stat(pool_directory.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  EXPECT_TRUE(take_job_slot());
  EXPECT_TRUE(take_job_slot());
  EXPECT_FALSE(take_job_slot());
  EXPECT_EQ(job_slots_held(), 2u);
  give_job_slot();
  EXPECT_EQ(job_slots_held(), 1u);
  // Leaves two slots held, so that the release below has slots to give back before it closes the
  // FIFO.
  EXPECT_TRUE(take_job_slot());
  EXPECT_EQ(job_pool_re_execution_entry(), "QUBMAKE_JOBSLOTS=again:" + value);

  release_job_pool();
  EXPECT_FALSE(job_pool_active());
  EXPECT_EQ(job_slots_held(), 0u);
  EXPECT_FALSE(platform().link_status(name.path).exists);
  EXPECT_FALSE(platform().link_status(pool_directory).exists);
}

// A value without "again:" is joined only when max_jobs is 1; this test sets no count and relies
// on the one the fixture leaves.
TEST_F(JobPoolTest, AMakeWithoutItsOwnCountJoinsAndGivesEverySlotBack) {
  std::string value = make_foreign_pool(2);
  inherit(value);
  EXPECT_EQ(environment_value("QUBMAKE_JOBSLOTS"), nullptr);
  set_up_job_pool(false);
  ASSERT_TRUE(job_pool_active());
  EXPECT_EQ(job_pool_entry(), "QUBMAKE_JOBSLOTS=" + value);
  EXPECT_TRUE(take_job_slot());
  EXPECT_TRUE(take_job_slot());
  EXPECT_FALSE(take_job_slot());
  EXPECT_EQ(bytes_in_foreign_pool(), 0u);
  release_job_pool();
  EXPECT_EQ(bytes_in_foreign_pool(), 2u);
  EXPECT_TRUE(platform().link_status(fifo).is_fifo);  // not ours to remove
}

TEST_F(JobPoolTest, WhichMakesJoinTheInheritedPool) {
  struct row {
    unsigned max_jobs;
    bool on_command_line;
    bool again;
    bool joins;
  };
  // The last row joins because the "again:" case is tried before the count is looked at; without
  // the prefix, 4 would make a new pool of 3 slots.
  const row rows[] = {
      {1, false, false, true},   // j 1 from MAKEFLAGS, or no -j at all
      {1, true, false, false},   // its own -j 1
      {0, false, false, false},  // -j without a number: no limit, no pool
      {4, true, true, true},     // the re-executed run of a make with -j 4
  };
  // One FIFO serves every row: a joined pool is not marked as ours, so releasing it closes the
  // descriptor but leaves the file for the next row.
  std::string value = make_foreign_pool(1);
  for (const row& r : rows) {
    switches.max_jobs = r.max_jobs;
    inherit(r.again ? "again:" + value : value);
    set_up_job_pool(r.on_command_line);
    EXPECT_EQ(job_pool_active(), r.joins) << r.max_jobs << " " << r.on_command_line;
    if (r.joins) {
      // The prefix is not carried over, even in the "again:" row, because joining rebuilds the
      // entry from the FIFO's identity and path.
      EXPECT_EQ(job_pool_entry(), "QUBMAKE_JOBSLOTS=" + value);
    }
    release_job_pool();
    reset_job_pool_state();
  }
}

TEST_F(JobPoolTest, AValueNamingAnotherFileOrIdentityIsNotUsed) {
  std::string value = make_foreign_pool(1);
  std::string wrong_inode = "1:2:" + fifo;
  std::string plain = directory + "/plain";
  int fd = open(plain.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  close(fd);
  struct stat info;
  ASSERT_EQ(stat(plain.c_str(), &info), 0);
  // The identity is the file's real one, so only the check for a FIFO can refuse this value.
  std::string regular = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + plain;
  for (const std::string& forged : {wrong_inode, regular, std::string("nonsense")}) {
    // With a count above 1 the make would create its own pool and never warn about the inherited
    // value.
    switches.max_jobs = 1;
    inherit(forged);
    testing::internal::CaptureStderr();
    set_up_job_pool(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "make: warning: QUBMAKE_JOBSLOTS names no usable job-slot pool; it is ignored\n");
    EXPECT_FALSE(job_pool_active()) << forged;
    EXPECT_TRUE(job_pool_entry().empty()) << forged;
    reset_job_pool_state();
  }
  // TearDown unlinks only the FIFO, and rmdir needs an empty directory.
  unlink(plain.c_str());
}

}  // namespace
