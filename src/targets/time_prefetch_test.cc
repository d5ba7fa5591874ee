// File times fetched ahead of the walk: what is taken is what the file
// system says, each time once, and nothing after a command starts.
#include "targets/time_prefetch.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>

#include <fstream>
#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "targets/mtime.h"
#include "targets/rule.h"
#include "targets/scratch_tree_test.h"

namespace {

// The tests fill a scratch directory with files, enter their names in the file table, start the
// helpers and wait for them, so that results do not hang on thread timing. What can then be taken
// is compared with the disk, or must be absent after a command start, a running child or a small
// table.
class TimePrefetchTest : public run_state_test {
 protected:
  void SetUp() override {
    run_state_test::SetUp();
    scratch_.enter("time_prefetch_test");
    directory_ = scratch_.path();
  }
  void TearDown() override {
    // The helpers stop first, while the directory they may be reading and the run state still
    // exist.
    forget_prefetched_times();
    scratch_.leave();
    run_state_test::TearDown();
  }
  // count records, every third of whose files is missing.
  std::vector<file_record*> records(int count) {
    std::vector<file_record*> made;
    for (int i = 0; i < count; ++i) {
      std::string name = directory_ + "/f" + std::to_string(i);
      // The names f0, f3, f6 and so on get a record but no file; 1500 records thus mean 1000
      // files. The temporary stream closes at the end of the statement, so the file is complete
      // before its record is entered.
      if (i % 3 != 0) std::ofstream(name) << i;
      made.push_back(enter_file_record(name));
    }
    return made;
  }
  scratch_directory scratch_;
  std::string directory_;
};

TEST_F(TimePrefetchTest, TakesWhatTheFileSystemSaysOnce) {
  std::vector<file_record*> files = records(1500);
  prefetch_file_times();
  wait_for_prefetched_times();
  for (file_record* f : files) {
    file_time time = time_unknown;
    // Missing files must be found here too: that a file does not exist is also a fetched answer.
    ASSERT_TRUE(take_prefetched_time(f, &time)) << f->name;
    EXPECT_EQ(time, stat_mtime(f->name)) << f->name;
    EXPECT_FALSE(take_prefetched_time(f, &time)) << f->name;
  }
}

TEST_F(TimePrefetchTest, NothingAfterForgetting) {
  std::vector<file_record*> files = records(1500);
  prefetch_file_times();
  wait_for_prefetched_times();
  forget_prefetched_times();
  file_time time = time_unknown;
  for (file_record* f : files) EXPECT_FALSE(take_prefetched_time(f, &time)) << f->name;
}

// After a command starts nothing fetched before counts; once no child runs,
// what the walk has not looked up yet is fetched again, as it is now.
TEST_F(TimePrefetchTest, FetchesAgainOnceNoCommandRuns) {
  std::vector<file_record*> files = records(1500);
  prefetch_file_times();
  wait_for_prefetched_times();
  files_may_change();
  // 1499 % 3 is 2, so this file exists and had a time fetched before the change.
  std::ofstream(files[1499]->name) << "changed";
  // UTIME_OMIT leaves the access time alone. The modification time is set far in the past, so a
  // time left from the first fetch cannot pass for it.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 5}};
  ASSERT_EQ(utimensat(AT_FDCWD, files[1499]->name.c_str(), times, 0), 0);
  file_time time = time_unknown;
  // The check whether a child runs comes every sixteenth lookup.
  for (int i = 0; i < 15; ++i) EXPECT_FALSE(take_prefetched_time(files[i], &time)) << i;
  // This is the sixteenth lookup. Its result is ignored, since it depends on how far the helpers
  // have come.
  take_prefetched_time(files[15], &time);
  wait_for_prefetched_times();
  // The loop already asked for this file, so the second fetch leaves it out.
  EXPECT_FALSE(take_prefetched_time(files[0], &time));
  ASSERT_TRUE(take_prefetched_time(files[1499], &time));
  EXPECT_EQ(time, 1234567890 * nanoseconds_per_second + 5);
  EXPECT_EQ(time, stat_mtime(files[1499]->name));
}

TEST_F(TimePrefetchTest, NothingIsFetchedWhileAChildRuns) {
  std::vector<file_record*> files = records(1500);
  prefetch_file_times();
  spawn_request sleeper;
  sleeper.argv = {"sleep", "5"};
  const pid_t child = platform().spawn_process(sleeper);
  ASSERT_GT(child, 0);
  files_may_change();
  file_time time = time_unknown;
  // A hundred lookups reach the sixteenth-lookup check six times, so it is the sleeping child that
  // holds fetching back.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(take_prefetched_time(files[i], &time)) << i;
  wait_for_prefetched_times();
  EXPECT_FALSE(take_prefetched_time(files[1499], &time));
  kill(child, SIGKILL);
  int status = 0;
  // Reaps the killed child, so that it does not linger for later tests.
  waitpid(child, &status, 0);
}

TEST_F(TimePrefetchTest, OnlyRecordsNotTimedYetUnderTheirNames) {
  std::vector<file_record*> files = records(1500);
  // f1 exists on disk, so only its known time can keep it from being fetched.
  files[1]->cached_mtime = time_very_old;
  file_record* member = enter_file_record(directory_ + "/lib.a(m.o)");
  prefetch_file_times();
  wait_for_prefetched_times();
  files[2]->name = files[2]->name + "x";  // a name changed behind the table's back
  file_time time = time_unknown;
  EXPECT_FALSE(take_prefetched_time(files[1], &time));
  EXPECT_FALSE(take_prefetched_time(files[2], &time));
  EXPECT_FALSE(take_prefetched_time(member, &time));
  // An untouched record shows that fetching did run, so the refusals above have their own causes.
  EXPECT_TRUE(take_prefetched_time(files[4], &time));
}

TEST_F(TimePrefetchTest, SmallTablesAndTestPlatformsAreNotFetched) {
  std::vector<file_record*> few = records(20);
  prefetch_file_times();
  wait_for_prefetched_times();
  file_time time = time_unknown;
  EXPECT_FALSE(take_prefetched_time(few[1], &time));
  std::vector<file_record*> many = records(1500);
  platform_layer fake;
  set_platform(&fake);
  prefetch_file_times();
  wait_for_prefetched_times();
  // The real platform is back before fake goes out of scope, and before the lookup, so a refusal
  // comes from the fetch having been skipped.
  set_platform(nullptr);
  EXPECT_FALSE(take_prefetched_time(many[1], &time));
}

// The names of a listing, sorted.
std::vector<std::string> listed_names(const prefetched_listing& listing) {
  std::vector<std::string> names;
  // Steps over each name and its NUL: for "a", "bc" the offsets are 0, 2 and 5, where the size
  // ends the loop.
  for (std::size_t at = 0; at < listing.names.size(); at += names.back().size() + 1)
    names.emplace_back(listing.names.c_str() + at);
  std::sort(names.begin(), names.end());
  return names;
}

// With pattern rules, the directories of files that are no targets are
// listed as they stand, each once, and only before a command starts.
TEST_F(TimePrefetchTest, ListsTheDirectoriesOfFilesNoRuleMakes) {
  install_builtin_pattern_rule("%.c", "%.y", "cp $< $@", false);
  ASSERT_EQ(mkdir((directory_ + "/made").c_str(), 0755), 0);
  std::ofstream(directory_ + "/made/t.o") << "";
  // The only record under made is a target, so that directory must not be listed.
  enter_file_record(directory_ + "/made/t.o")->is_target = true;
  enter_file_record(directory_ + "/none/x.c");
  records(1500);
  prefetch_file_times();
  wait_for_prefetched_times();
  prefetched_listing listing;
  ASSERT_TRUE(take_prefetched_listing(directory_, &listing));
  EXPECT_TRUE(listing.exists);
  EXPECT_TRUE(listing.opened);
  // The missing directory none and the files never created must not show up.
  std::vector<std::string> expected = {".", "..", "made"};
  for (int i = 0; i < 1500; ++i)
    if (i % 3 != 0) expected.push_back("f" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed_names(listing), expected);
  EXPECT_FALSE(take_prefetched_listing(directory_, &listing));
  ASSERT_TRUE(take_prefetched_listing(directory_ + "/none", &listing));
  EXPECT_FALSE(listing.exists);
  EXPECT_FALSE(take_prefetched_listing(directory_ + "/made", &listing));
  ASSERT_EQ(mkdir((directory_ + "/later").c_str(), 0755), 0);
  enter_file_record(directory_ + "/later/y.c");
  forget_prefetched_times();
  prefetch_file_times();
  // Comes with no wait after the start, so the helpers may or may not have read the directory;
  // either way nothing may be taken.
  files_may_change();
  wait_for_prefetched_times();
  EXPECT_FALSE(take_prefetched_listing(directory_ + "/later", &listing));
}

TEST_F(TimePrefetchTest, NoListingsWithoutPatternRules) {
  records(1500);
  prefetch_file_times();
  wait_for_prefetched_times();
  prefetched_listing listing;
  // The table is as large as in the listing test; what is lacking is a pattern rule.
  EXPECT_FALSE(take_prefetched_listing(directory_, &listing));
}

}  // namespace
