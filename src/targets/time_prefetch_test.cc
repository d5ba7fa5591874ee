// File times fetched ahead of the walk: what is taken is what the file
// system says, each time once, and nothing after a command starts.
#include "targets/time_prefetch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "targets/mtime.h"

namespace {

class TimePrefetchTest : public run_state_test {
 protected:
  void SetUp() override {
    run_state_test::SetUp();
    char pattern[] = "/tmp/time_prefetch_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
  }
  void TearDown() override {
    forget_prefetched_times();
    std::string command = "rm -rf " + directory_;
    ASSERT_EQ(std::system(command.c_str()), 0);
    run_state_test::TearDown();
  }
  // count records, every third of whose files is missing.
  std::vector<file_record*> records(int count) {
    std::vector<file_record*> made;
    for (int i = 0; i < count; ++i) {
      std::string name = directory_ + "/f" + std::to_string(i);
      if (i % 3 != 0) std::ofstream(name) << i;
      made.push_back(enter_file_record(name));
    }
    return made;
  }
  std::string directory_;
};

TEST_F(TimePrefetchTest, TakesWhatTheFileSystemSaysOnce) {
  std::vector<file_record*> files = records(1500);
  prefetch_file_times();
  wait_for_prefetched_times();
  for (file_record* f : files) {
    file_time time = time_unknown;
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

TEST_F(TimePrefetchTest, OnlyRecordsNotTimedYetUnderTheirNames) {
  std::vector<file_record*> files = records(1500);
  files[1]->cached_mtime = time_very_old;
  file_record* member = enter_file_record(directory_ + "/lib.a(m.o)");
  prefetch_file_times();
  wait_for_prefetched_times();
  files[2]->name += "x";  // a name changed behind the table's back
  file_time time = time_unknown;
  EXPECT_FALSE(take_prefetched_time(files[1], &time));
  EXPECT_FALSE(take_prefetched_time(files[2], &time));
  EXPECT_FALSE(take_prefetched_time(member, &time));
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
  set_platform(nullptr);
  EXPECT_FALSE(take_prefetched_time(many[1], &time));
}

}  // namespace
