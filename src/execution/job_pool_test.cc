// Tests of the job-slot pool on real FIFOs and pipes in a scratch directory:
// the variable's form, making a pool and where, what children are handed,
// joining one by the variable or by a word of the common form, which makes
// use none, stale and unusable pools, giving every slot back, and removing
// a pool whose directory was renamed meanwhile.
#include "execution/job_pool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "support/settings.h"

namespace {

// The first colon ends the device and the second the inode; the rest is the path, taken whole. So
// "12:345:/tmp/a:b c/slots" keeps the colon and the space inside its path. Both numbers must be
// present and purely decimal, and the path must start with a slash.
TEST(JobPoolValueTest, ReadsDeviceInodeAndPath) {
  struct row {
    const char* value;
    bool ok;
    std::uint64_t device;
    std::uint64_t inode;
    const char* path;
    bool again;
  };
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
    // For a rejected value only the result is checked, so callers must not rely on what the parser
    // leaves in name after it returns false.
    if (!r.ok) continue;
    EXPECT_EQ(name.device, r.device) << r.value;
    EXPECT_EQ(name.inode, r.inode) << r.value;
    EXPECT_EQ(name.path, r.path) << r.value;
    EXPECT_EQ(name.for_re_execution, r.again) << r.value;
  }
}

// The name must be followed directly by "=". An empty value still counts as the pool variable,
// while a longer name that merely starts the same, or the bare name without "=", does not.
TEST(JobPoolValueTest, OnlyThePoolVariableIsAPoolEntry) {
  EXPECT_TRUE(is_job_pool_entry("QUBMAKE_JOBSLOTS=1:2:/x"));
  EXPECT_TRUE(is_job_pool_entry("QUBMAKE_JOBSLOTS="));
  EXPECT_FALSE(is_job_pool_entry("QUBMAKE_JOBSLOTSX=1"));
  EXPECT_FALSE(is_job_pool_entry("QUBMAKE_JOBSLOTS"));
  EXPECT_FALSE(is_job_pool_entry("PATH=/bin"));
}

// A "-jN" word is dropped only when an auth word stands in the same list; otherwise it is an
// ordinary switch and must survive. In the first row "-j4" goes, but "-kj" and its "1" stay,
// because that count belongs to a bundle of switches.
TEST(JobSlotWordsTest, TheAuthWordAndTheCountsBesideItAreNoSwitches) {
  using words = std::vector<std::string>;
  struct row {
    words given;
    words left;
  };
  const row rows[] = {
      {{"-kj", "1", "-j4", "--jobserver-auth=fifo:/x"}, {"-kj", "1"}},
      {{"-j", "--jobserver-fds=3,4", "--jobserver-auth=3,4"}, {"--jobserver-fds=3,4"}},
      {{"--jobserver-auth=3,4", "-k", "--jobserver-auth=fifo:/y"}, {"-k"}},
      {{"-j4", "-k"}, {"-j4", "-k"}},          // no pool named: -j4 is a switch
      {{"-kj4", "--jobserver-auth=5,5"}, {"-kj4"}},  // a bundle stays
      {{"-j4x", "--jobserver-auth=5,5"}, {"-j4x"}},
  };
  for (const row& r : rows) {
    // The words are edited in place, so each row works on a copy and the given list stays whole
    // for the failure message.
    words w = r.given;
    take_job_slot_words(w);
    EXPECT_EQ(w, r.left) << r.given[0];
    // The call also stores what the words said for a later set_up_job_pool. Without this reset,
    // one row's pool word would still be stored when the next row or the next test runs.
    reset_job_pool_state();
  }
}

// The real system, except that the processes named as ended do not exist
// and the directory named as foreign belongs to another user.
class staged_platform : public platform_layer {
 public:
  long ended_process = 0;
  // Zero turns the staging off. Only the inode is compared, not the device, so a test should set
  // this to a directory it has just looked up.
  std::uint64_t foreign_inode = 0;
  // Starts as the real user, so files made by the tests count as our own. A test that changes it
  // makes every file on disk look foreign without needing special rights.
  unsigned user = static_cast<unsigned>(geteuid());

  // ESRCH is how the system reports that no such process exists, which is what marks a pool's
  // creator as ended. Other process IDs go to the real call.
  int send_signal(pid_t pid, int signal_number) override {
    if (pid == ended_process) {
      errno = ESRCH;
      return -1;
    }
    return platform_layer::send_signal(pid, signal_number);
  }
  // The owner is staged here and in link_status alike, so a check gives the same answer whether it
  // looks at an open descriptor or at a name.
  file_status stat_descriptor(int fd) override {
    file_status status = platform_layer::stat_descriptor(fd);
    if (foreign_inode != 0 && status.inode == foreign_inode) status.owner = 4321;
    return status;
  }
  file_status link_status(const std::string& name) override {
    file_status status = platform_layer::link_status(name);
    if (foreign_inode != 0 && status.inode == foreign_inode) status.owner = 4321;
    return status;
  }
  unsigned own_user() override { return user; }
};

// Gives each test a scratch directory, the staged platform and room for one pool made from
// outside. The pool under test is process-wide state, so a test that sets up several pools in a
// row has to release or reset between them.
class JobPoolTest : public run_state_test {
 protected:
  std::string directory;
  std::string fifo;
  staged_platform staged;
  int foreign_fd = -1;

  void SetUp() override {
    run_state_test::SetUp();
    const char* tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when absolute, because the paths built from it go into pool names, and a
    // relative path is refused there.
    directory = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/job_pool_test_XXXXXX";
    // mkdtemp replaces the trailing XXXXXX inside the string itself, so the FIFO's path can be put
    // together only after this line.
    ASSERT_NE(mkdtemp(directory.data()), nullptr);
    fifo = directory + "/slots";
    set_platform(&staged);
  }

  void TearDown() override {
    // Release comes before the reset, since resetting merely forgets the pool: held slots would
    // not be returned and a FIFO made by the test would stay on disk. It also has to run while the
    // staged platform is still installed and the scratch directory still exists.
    release_job_pool();
    reset_job_pool_state();
    // The staged platform is a member of this fixture and is destroyed with it, so the global
    // pointer to it must be dropped first.
    set_platform(nullptr);
    unsetenv("QUBMAKE_JOBSLOTS");
    if (foreign_fd >= 0) close(foreign_fd);
    std::string remove = "rm -rf '" + directory + "'";
    EXPECT_EQ(std::system(remove.c_str()), 0);
    run_state_test::TearDown();
  }

  // A FIFO of our own at path holding `slots` bytes; returns the variable's
  // value that names it. The descriptor stays open so the bytes stay.
  std::string make_foreign_pool(unsigned slots, const std::string& path) {
    // Call this once per test: foreign_fd holds a single descriptor, which TearDown closes.
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Opening for both reading and writing keeps a reader and a writer on the FIFO, so the open
    // does not wait for a peer and the bytes are not discarded. Non-blocking mode lets a later
    // count of an empty pool return at once.
    foreign_fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    for (unsigned i = 0; i < slots; ++i) EXPECT_EQ(write(foreign_fd, "+", 1), 1);
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + path;
  }
  std::string make_foreign_pool(unsigned slots) { return make_foreign_pool(slots, fifo); }

  // Bytes now in the foreign FIFO (read out and put back).
  unsigned bytes_in_foreign_pool() {
    char buffer[64];
    // One read takes at most 64 bytes, so the count is right only for pools up to that size; the
    // tests use one or two.
    long got = read(foreign_fd, buffer, sizeof buffer);
    // An empty FIFO makes the non-blocking read fail instead of waiting, and that counts as zero
    // slots.
    if (got <= 0) return 0;
    EXPECT_EQ(write(foreign_fd, buffer, static_cast<std::size_t>(got)), got);
    return static_cast<unsigned>(got);
  }

  void inherit(const std::string& value) {
    // Overwrites any earlier value, so a loop can inherit a different pool in each round.
    setenv("QUBMAKE_JOBSLOTS", value.c_str(), 1);
    take_inherited_job_pool();
  }

  // MAKEFLAGS words as an inherited MAKEFLAGS holds them.
  void inherit_words(std::vector<std::string> words) { take_job_slot_words(words); }

  // What a child gets: its environment while it starts, and the descriptor
  // it keeps open.
  struct handed {
    std::vector<std::string> environment;
    int kept = -1;
  };
  // Runs one hand-down as the start of a child would, and checks on every call that the caller's
  // environment comes back unchanged.
  handed hand_down(pool_child child, std::vector<std::string> environment = {"MAKEFLAGS=kj 1"}) {
    std::vector<std::string> before = environment;
    handed result;
    {
      // The object edits the environment it is given and undoes that in its destructor, so the
      // copy for the result has to be taken inside this block. After the block only the restored
      // list is left.
      job_pool_hand_down pool(environment, child);
      result = {environment, pool.kept_descriptor()};
    }
    EXPECT_EQ(environment, before);  // as it was once the child has started
    return result;
  }

  // The pool variable's value a recursive child gets; empty for none.
  std::string variable_handed_down() {
    // The loop runs over a member of a temporary; binding it in the range-for keeps the whole
    // temporary alive until the loop ends.
    for (const std::string& entry : hand_down(pool_child::recursive).environment)
      if (is_job_pool_entry(entry)) return entry.substr(entry.find('=') + 1);
    return std::string();
  }

  std::string warnings_of_set_up(bool jobs_on_command_line) {
    // Only the set-up call is captured, so the returned text is exactly what it wrote to standard
    // error, and an empty string means no warning.
    testing::internal::CaptureStderr();
    set_up_job_pool(jobs_on_command_line);
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(JobPoolTest, MinusJNMakesAPoolOfNMinusOneSlotsAndRemovesItAtTheEnd) {
  // Puts the new pool inside the scratch directory. The variable matters only while the pool is
  // being made, so it is removed again right after set-up.
  setenv("TMPDIR", directory.c_str(), 1);
  switches.max_jobs = 3;
  EXPECT_EQ(warnings_of_set_up(true), "");
  unsetenv("TMPDIR");
  ASSERT_TRUE(job_pool_active());
  job_pool_name name;
  std::string value = variable_handed_down();
  ASSERT_TRUE(parse_job_pool_value(value, name));
  EXPECT_FALSE(name.for_re_execution);
  std::string pool_directory = name.path.substr(0, name.path.rfind('/'));
  // The last six characters are the random part of the name, so they are cut off before comparing;
  // what remains must end in this process's ID and a dash.
  EXPECT_EQ(pool_directory.substr(0, pool_directory.size() - 6),
            directory + "/qubmake-" + std::to_string(getpid()) + "-");
  file_status status = platform().link_status(name.path);
  EXPECT_TRUE(status.is_fifo);
  EXPECT_EQ(status.inode, name.inode);
  EXPECT_EQ(platform().link_status(pool_directory).permissions, 0700u);

  EXPECT_TRUE(take_job_slot());
  EXPECT_TRUE(take_job_slot());
  // With -j 3 the FIFO holds 3 - 1 = 2 bytes, since the first job runs on the make's own slot. The
  // third take finds it empty and must report that rather than wait.
  EXPECT_FALSE(take_job_slot());
  EXPECT_EQ(job_slots_held(), 2u);
  give_job_slot();
  EXPECT_EQ(job_slots_held(), 1u);
  EXPECT_TRUE(take_job_slot());
  // A re-executed run gets the same value with "again:" in front, and nothing else here because
  // the given environment has no MAKEFLAGS entry.
  EXPECT_EQ(hand_down(pool_child::re_execution, {}).environment,
            std::vector<std::string>{"QUBMAKE_JOBSLOTS=again:" + value});

  // Two slots are still held at this point; the release must clear that count as well as remove
  // the FIFO and its directory.
  release_job_pool();
  EXPECT_FALSE(job_pool_active());
  EXPECT_EQ(job_slots_held(), 0u);
  EXPECT_FALSE(platform().link_status(name.path).exists);
  EXPECT_FALSE(platform().link_status(pool_directory).exists);
}

TEST_F(JobPoolTest, ChildrenGetTheWordsOfTheCommonFormAfterTheClassicText) {
  setenv("TMPDIR", directory.c_str(), 1);
  switches.max_jobs = 3;
  set_up_job_pool(true);
  unsetenv("TMPDIR");
  ASSERT_TRUE(job_pool_active());
  job_pool_name name;
  ASSERT_TRUE(parse_job_pool_value(variable_handed_down(), name));

  handed plain = hand_down(pool_child::plain, {"PATH=/bin", "MAKEFLAGS=kj 1"});
  EXPECT_EQ(plain.environment, (std::vector<std::string>{
                                   "PATH=/bin", "MAKEFLAGS=kj 1 -j3 --jobserver-auth=fifo:" + name.path}));
  // A plain child finds the pool by its path, so no descriptor is left open in it.
  EXPECT_EQ(plain.kept, -1);

  handed recursive = hand_down(pool_child::recursive);
  // Two entries: the MAKEFLAGS entry, changed where it stands, and the pool variable added after
  // it.
  ASSERT_EQ(recursive.environment.size(), 2u);
  ASSERT_GE(recursive.kept, 3);
  std::string descriptor = std::to_string(recursive.kept);
  EXPECT_EQ(recursive.environment[0],
            "MAKEFLAGS=kj 1 -j3 --jobserver-auth=" + descriptor + "," + descriptor);
  // The descriptor handed down is the pool, and blocks.
  file_status kept = platform().stat_descriptor(recursive.kept);
  // This looks at the descriptor after the hand-down object is gone, so the pool itself must keep
  // it open rather than the object.
  EXPECT_EQ(kept.inode, name.inode);
  // Blocking mode belongs to the open file, not to the descriptor number. Since the make's own
  // descriptor is non-blocking, the one handed down must come from a separate open; a mere
  // duplicate would share the flag.
  EXPECT_EQ(fcntl(recursive.kept, F_GETFL) & O_NONBLOCK, 0);

  // An empty MAKEFLAGS gets the words alone; no MAKEFLAGS, none, and then no
  // descriptor either.
  EXPECT_EQ(hand_down(pool_child::plain, {"MAKEFLAGS="}).environment,
            std::vector<std::string>{"MAKEFLAGS=-j3 --jobserver-auth=fifo:" + name.path});
  handed without = hand_down(pool_child::recursive, {"PATH=/bin"});
  // The variable is still added, which makes two entries. The descriptor is announced only by a
  // word in MAKEFLAGS, so without that entry there is no reason to keep one open.
  EXPECT_EQ(without.environment.size(), 2u);
  EXPECT_EQ(without.environment[0], "PATH=/bin");
  EXPECT_EQ(without.kept, -1);
}

TEST_F(JobPoolTest, NoPoolHandsNothingDown) {
  switches.max_jobs = 1;
  set_up_job_pool(false);
  EXPECT_FALSE(job_pool_active());
  handed recursive = hand_down(pool_child::recursive);
  EXPECT_EQ(recursive.environment, std::vector<std::string>{"MAKEFLAGS=kj 1"});
  EXPECT_EQ(recursive.kept, -1);
}

TEST_F(JobPoolTest, AMakeWithoutItsOwnCountJoinsAndGivesEverySlotBack) {
  std::string value = make_foreign_pool(2);
  inherit(value);
  // Once taken, the variable must be gone from this process's environment, or children would get
  // it without a hand-down.
  EXPECT_EQ(environment_value("QUBMAKE_JOBSLOTS"), nullptr);
  set_up_job_pool(false);
  ASSERT_TRUE(job_pool_active());
  EXPECT_EQ(variable_handed_down(), value);
  EXPECT_TRUE(take_job_slot());
  EXPECT_TRUE(take_job_slot());
  EXPECT_FALSE(take_job_slot());
  EXPECT_EQ(bytes_in_foreign_pool(), 0u);
  // Neither slot was given back one by one, so this shows that the release itself writes a byte
  // for each slot still held.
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
  const row rows[] = {
      {1, false, false, true},   // j 1 from MAKEFLAGS, or no -j at all
      {4, false, false, true},   // a -j 4 from MAKEFLAGS makes no pool of its own
      {1, true, false, false},   // its own -j 1
      {0, false, false, false},  // -j without a number: no limit, no pool
      {4, true, true, true},     // the re-executed run of a make with -j 4
  };
  // All rows share this one FIFO, so every row has to leave it as it found it.
  std::string value = make_foreign_pool(1);
  for (const row& r : rows) {
    switches.max_jobs = r.max_jobs;
    inherit(r.again ? "again:" + value : value);
    set_up_job_pool(r.on_command_line);
    EXPECT_EQ(job_pool_active(), r.joins) << r.max_jobs << " " << r.on_command_line;
    if (r.joins) {
      // The "again:" mark is meant for the re-executed run alone; a recursive child gets the plain
      // value even when this make inherited a marked one.
      EXPECT_EQ(variable_handed_down(), value);
    }
    release_job_pool();
    reset_job_pool_state();
  }
}

TEST_F(JobPoolTest, AMakeJoinsThePoolAFifoWordNames) {
  make_foreign_pool(2);
  inherit_words({"-j3", "--jobserver-auth=fifo:" + fifo});
  // This make's own limit is 1, yet it may take slots from the pool it joins. The 3 from the
  // inherited word is kept apart as the tree's count and reappears in what children are told.
  switches.max_jobs = 1;
  EXPECT_EQ(warnings_of_set_up(false), "");
  ASSERT_TRUE(job_pool_active());
  EXPECT_TRUE(take_job_slot());
  EXPECT_TRUE(take_job_slot());
  EXPECT_FALSE(take_job_slot());
  // It hands the same pool on, with the tree's count.
  EXPECT_EQ(hand_down(pool_child::plain).environment,
            std::vector<std::string>{"MAKEFLAGS=kj 1 -j3 --jobserver-auth=fifo:" + fifo});
  release_job_pool();
  EXPECT_EQ(bytes_in_foreign_pool(), 2u);
  EXPECT_TRUE(platform().link_status(fifo).is_fifo);
}

TEST_F(JobPoolTest, AMakeJoinsThePipeADescriptorWordNamesAndHandsItsOwnDown) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);  // inherited: not close-on-exec
  ASSERT_EQ(write(ends[1], "++", 2), 2);
  std::string pair = std::to_string(ends[0]) + "," + std::to_string(ends[1]);
  inherit_words({"-j", "--jobserver-auth=" + pair});
  switches.max_jobs = 1;
  EXPECT_EQ(warnings_of_set_up(false), "");
  ASSERT_TRUE(job_pool_active());
  // The pipe was opened without close-on-exec, as a parent would pass it. Both ends must be
  // marked, or every command started by this make would hold them open.
  EXPECT_NE(fcntl(ends[0], F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_NE(fcntl(ends[1], F_GETFD) & FD_CLOEXEC, 0);
  // Setting O_NONBLOCK on the inherited end would change it for every process sharing that open
  // file, so the make needs an open file of its own to take slots without waiting.
  EXPECT_EQ(fcntl(ends[0], F_GETFL) & O_NONBLOCK, 0);  // the parent's open file is untouched
  EXPECT_TRUE(take_job_slot());
  EXPECT_TRUE(take_job_slot());
  EXPECT_FALSE(take_job_slot());
  // A pipe has no name for other commands; recursive ones get a descriptor.
  EXPECT_EQ(hand_down(pool_child::plain).environment, std::vector<std::string>{"MAKEFLAGS=kj 1"});
  handed recursive = hand_down(pool_child::recursive);
  std::string own = std::to_string(recursive.kept);
  // The inherited "-j" carried no number, so no count is passed on, and there is no pool variable
  // because a pipe has no path. The one descriptor serves for both reading and writing.
  EXPECT_EQ(recursive.environment,
            std::vector<std::string>{"MAKEFLAGS=kj 1 --jobserver-auth=" + own + "," + own});
  release_job_pool();
  char back[4];
  // The buffer has room for more than two bytes, so a slot returned twice would show up as a
  // larger count.
  EXPECT_EQ(read(ends[0], back, sizeof back), 2);
  close(ends[0]);
  close(ends[1]);
}

TEST_F(JobPoolTest, AWordNamingNoUsablePoolGetsOneWarningAndNoPool) {
  std::string plain = directory + "/plain";
  int plain_fd = open(plain.c_str(), O_CREAT | O_RDWR, 0600);
  int first[2];
  int second[2];
  // Two separate pipes allow a pair made of one's read end and the other's write end: both are
  // pipes, but a byte written to the second never comes back through the first.
  ASSERT_EQ(pipe(first), 0);
  ASSERT_EQ(pipe(second), 0);
  make_foreign_pool(1);
  // Each value fails in its own way: a missing path, a relative path, a regular file, descriptors
  // that should not be open, a descriptor on a regular file, ends of two different pipes, the
  // standard streams, and text of neither form.
  const std::string values[] = {
      "fifo:/nonexistent/slots",
      "fifo:relative/slots",
      "fifo:" + plain,
      "98,99",
      std::to_string(plain_fd) + "," + std::to_string(plain_fd),
      std::to_string(first[0]) + "," + std::to_string(second[1]),
      "0,1",
      "nonsense",
  };
  for (const std::string& value : values) {
    inherit_words({"-j4", "--jobserver-auth=" + value});
    switches.max_jobs = 1;
    EXPECT_EQ(warnings_of_set_up(false),
              "make: warning: `--jobserver-auth=" + value +
                  "' in MAKEFLAGS names no usable job-slot pool; it is ignored\n");
    EXPECT_FALSE(job_pool_active()) << value;
    // Clears the stored word, so that the next value is judged alone and gets its own single
    // warning.
    reset_job_pool_state();
  }
  // A FIFO of another user is no pool of ours.
  staged.user = 4321 + 1;
  inherit_words({"--jobserver-auth=fifo:" + fifo});
  EXPECT_NE(warnings_of_set_up(false), "");
  EXPECT_FALSE(job_pool_active());
  for (int fd : {plain_fd, first[0], first[1], second[0], second[1]}) close(fd);
}

TEST_F(JobPoolTest, AValueNamingAnotherFileOrIdentityIsNotUsed) {
  std::string value = make_foreign_pool(1);
  // The path leads to a real FIFO of our own, but the recorded device and inode are not its own,
  // so the identity check has to refuse it.
  std::string wrong_inode = "1:2:" + fifo;
  std::string plain = directory + "/plain";
  int fd = open(plain.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
  close(fd);
  struct stat info;
  ASSERT_EQ(stat(plain.c_str(), &info), 0);
  // Here the identity is the file's true one, so only the check that it is a FIFO can refuse it.
  std::string regular = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" + plain;
  for (const std::string& forged : {wrong_inode, regular, std::string("nonsense")}) {
    switches.max_jobs = 1;
    inherit(forged);
    EXPECT_EQ(warnings_of_set_up(false),
              "make: warning: QUBMAKE_JOBSLOTS names no usable job-slot pool; it is ignored\n");
    EXPECT_FALSE(job_pool_active()) << forged;
    // A refused value must not be passed on to recursive makes either.
    EXPECT_EQ(variable_handed_down(), "") << forged;
    reset_job_pool_state();
  }
}

TEST_F(JobPoolTest, APoolWhoseCreatorHasEndedIsIgnoredWithOneWarning) {
  staged.ended_process = 4242;
  // The creator's process ID is read out of the directory name, so this name ties the pool to the
  // process staged as ended.
  std::string stale = directory + "/qubmake-4242-abcdef";
  ASSERT_EQ(mkdir(stale.c_str(), 0700), 0);
  std::string path = stale + "/slots";
  std::string value = make_foreign_pool(1, path);
  const char* expected =
      "names the job-slot pool of process 4242, which has ended; it is ignored\n";
  switches.max_jobs = 1;
  inherit(value);
  EXPECT_EQ(warnings_of_set_up(false), std::string("make: warning: QUBMAKE_JOBSLOTS ") + expected);
  EXPECT_FALSE(job_pool_active());
  reset_job_pool_state();
  // A pool named by a word undergoes the same check; only the start of the warning differs.
  inherit_words({"--jobserver-auth=fifo:" + path});
  EXPECT_EQ(warnings_of_set_up(false),
            "make: warning: `--jobserver-auth=fifo:" + path + "' in MAKEFLAGS " + expected);
  EXPECT_FALSE(job_pool_active());
  reset_job_pool_state();
  // While the creator runs, the same pool is joined.
  staged.ended_process = 0;
  std::string live = directory + "/qubmake-" + std::to_string(getpid()) + "-abcdef";
  // The rename leaves the FIFO, its inode and its bytes untouched. Only the process ID in the path
  // changes, to that of this test, which is certainly running.
  ASSERT_EQ(rename(stale.c_str(), live.c_str()), 0);
  inherit_words({"--jobserver-auth=fifo:" + live + "/slots"});
  EXPECT_EQ(warnings_of_set_up(false), "");
  EXPECT_TRUE(job_pool_active());
}

// Write permission for group or others lets them rename entries, so 0777 and 0770 are refused.
// With the sticky bit, as in 01777, they cannot rename what they do not own. A directory owned by
// someone else is refused even at 0700, since its owner can change it.
TEST_F(JobPoolTest, TmpdirHoldsThePoolOnlyWhenNoOtherUserCanRenameInIt) {
  struct row {
    unsigned mode;
    bool foreign_owner;
    bool used;
  };
  const row rows[] = {
      {0700, false, true},  {0755, false, true}, {01777, false, true},
      {0777, false, false}, {0770, false, false}, {0700, true, false},
  };
  std::string tmpdir = directory + "/tmp";
  ASSERT_EQ(mkdir(tmpdir.c_str(), 0700), 0);
  struct stat info;
  ASSERT_EQ(stat(tmpdir.c_str(), &info), 0);
  setenv("TMPDIR", tmpdir.c_str(), 1);
  for (const row& r : rows) {
    // chmod sets the mode exactly, whereas a mode given to mkdir would be reduced by the process's
    // umask.
    ASSERT_EQ(chmod(tmpdir.c_str(), r.mode), 0);
    staged.foreign_inode = r.foreign_owner ? info.st_ino : 0;
    switches.max_jobs = 2;
    std::string warnings = warnings_of_set_up(true);
    // Refusing TMPDIR does not cost the make its pool; it is only made elsewhere.
    ASSERT_TRUE(job_pool_active());
    job_pool_name name;
    ASSERT_TRUE(parse_job_pool_value(variable_handed_down(), name));
    std::string root = r.used ? tmpdir : "/tmp";
    // The 9 is the length of "/qubmake-", so the comparison covers the root and the fixed start of
    // the directory's name.
    EXPECT_EQ(name.path.substr(0, root.size() + 9), root + "/qubmake-") << std::oct << r.mode;
    EXPECT_EQ(warnings, r.used ? ""
                               : "make: warning: TMPDIR `" + tmpdir +
                                     "' may be changed by other users; the job-slot pool is made "
                                     "in /tmp\n")
        << std::oct << r.mode;
    // Pools from the refused rows lie in /tmp, outside the scratch directory that TearDown
    // deletes, so each row must remove its own.
    release_job_pool();
    EXPECT_FALSE(platform().link_status(name.path).exists);
    reset_job_pool_state();
  }
  unsetenv("TMPDIR");
}

TEST_F(JobPoolTest, APoolWhoseDirectoryWasRenamedIsRemovedWhereItIsNotThroughTheName) {
  setenv("TMPDIR", directory.c_str(), 1);
  switches.max_jobs = 2;
  set_up_job_pool(true);
  unsetenv("TMPDIR");
  ASSERT_TRUE(job_pool_active());
  job_pool_name name;
  ASSERT_TRUE(parse_job_pool_value(variable_handed_down(), name));
  std::string pool_directory = name.path.substr(0, name.path.rfind('/'));
  // Someone renames the pool's directory and puts a link to another
  // directory, which holds a file named as the FIFO, in its place.
  std::string moved = directory + "/moved";
  std::string victim = directory + "/victim";
  ASSERT_EQ(rename(pool_directory.c_str(), moved.c_str()), 0);
  ASSERT_EQ(mkdir(victim.c_str(), 0700), 0);
  int fd = open((victim + "/slots").c_str(), O_CREAT | O_WRONLY, 0600);
  close(fd);
  // From here the old path leads into the victim directory, so deleting the FIFO by its full path
  // would delete the victim's file instead.
  ASSERT_EQ(symlink(victim.c_str(), pool_directory.c_str()), 0);

  // The FIFO is removed through the directory's descriptor, which still refers to the same
  // directory after the rename. The directory itself can be removed only by name, and that name
  // now leads elsewhere, so it stays behind empty.
  release_job_pool();
  EXPECT_TRUE(platform().link_status(victim + "/slots").is_regular);
  EXPECT_FALSE(platform().link_status(moved + "/slots").exists);  // the FIFO itself went
  EXPECT_TRUE(platform().link_status(moved).is_directory);        // no name leads to it now
  EXPECT_TRUE(platform().link_status(pool_directory).exists);     // the link is left alone
}

}  // namespace
