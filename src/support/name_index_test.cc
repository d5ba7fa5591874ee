// The name index through growth, removal and renames, and the file-name hash.
#include "support/name_index.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

TEST(NameIndexTest, InsertFindEraseThroughGrowth) {
  name_index<int> index(false);
  std::vector<int> records(3000);
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) names.push_back("n" + std::to_string(i));
  for (int i = 0; i < 3000; ++i) index.insert(names[i], &records[i]);
  EXPECT_EQ(index.size(), 3000u);
  // Erasing every third name must leave every other probe sequence intact.
  for (int i = 0; i < 3000; i += 3) index.erase(names[i], &records[i]);
  for (int i = 0; i < 3000; ++i)
    EXPECT_EQ(index.find(names[i]), i % 3 == 0 ? nullptr : &records[i]) << names[i];
  index.erase("n1", &records[2]);  // filed for another record: stays
  EXPECT_EQ(index.find("n1"), &records[1]);
  for (int i = 3000; i < 6000; ++i) names.push_back("n" + std::to_string(i));
  std::vector<int> more(3000);
  for (int i = 0; i < 3000; ++i) index.insert(names[3000 + i], &more[i]);
  EXPECT_EQ(index.find("n5999"), &more[2999]);
  EXPECT_EQ(index.find("n2"), &records[2]);
  EXPECT_EQ(index.find("N2"), nullptr);
  index.clear();
  EXPECT_EQ(index.find("n2"), nullptr);
}

TEST(NameIndexTest, VisitsLiveNamesInFilingOrder) {
  name_index<int> index(false);
  std::vector<int> records(200);
  for (int i = 0; i < 200; ++i) index.insert("n" + std::to_string(i), &records[i]);
  for (int i = 0; i < 200; i += 2) index.erase("n" + std::to_string(i), &records[i]);
  index.insert("n0", &records[0]);  // filed again: now the last
  std::vector<std::string> seen;
  index.for_each([&](std::string_view name, int* record) {
    EXPECT_EQ(record, &records[std::stoi(std::string(name.substr(1)))]);
    seen.emplace_back(name);
  });
  ASSERT_EQ(seen.size(), 101u);
  EXPECT_EQ(seen.front(), "n1");
  EXPECT_EQ(seen[99], "n199");
  EXPECT_EQ(seen.back(), "n0");
}

// Assigning files a name once, whether it was filed before or not, through
// growth and in a dense index, and keeps its place in the filing order.
TEST(NameIndexTest, AssignFilesANameOnce) {
  name_index<int> index(true, &name_index_base::hash_of, true);
  std::vector<int> first(1000);
  std::vector<int> second(1000);
  for (int i = 0; i < 1000; i += 2) index.insert("n" + std::to_string(i), &first[i]);
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "n" + std::to_string(i);
    index.assign(name, name_index_base::hash_of(name), &second[i]);
  }
  EXPECT_EQ(index.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(index.find("n" + std::to_string(i)), &second[i]);
  std::vector<std::string> seen;
  index.for_each([&](std::string_view name, int*) { seen.emplace_back(name); });
  ASSERT_EQ(seen.size(), 1000u);
  EXPECT_EQ(seen[499], "n998");
  EXPECT_EQ(seen[500], "n1");
}

// A mark index keeps a mark of 1 to 3 beside each name, through growth past
// the filter's size and reassignment, and gives 0 for a name not filed.
TEST(NameIndexTest, MarksStayWithTheirNames) {
  mark_index index(true, &name_index_base::hash_of, true);
  constexpr int count = 20000;
  for (int i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i) + ".y";
    index.assign_value(name, name_index_base::hash_of(name), 1 + i % 3);
  }
  for (int i = 0; i < count; i += 2) {
    const std::string name = "f" + std::to_string(i) + ".y";
    index.assign_value(name, name_index_base::hash_of(name), 3);
  }
  EXPECT_EQ(index.size(), std::size_t{count});
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(index.find_value("f" + std::to_string(i) + ".y"), i % 2 == 0 ? 3u : 1u + i % 3) << i;
  EXPECT_EQ(index.find_value("f0.c"), 0u);
  EXPECT_EQ(index.find_value("f1.y.y"), 0u);
  std::vector<std::pair<std::string, unsigned>> seen;
  index.for_each_value([&](std::string_view name, unsigned mark) { seen.emplace_back(name, mark); });
  ASSERT_EQ(seen.size(), std::size_t{count});
  EXPECT_EQ(seen[1], (std::pair<std::string, unsigned>{"f1.y", 2}));
  EXPECT_EQ(seen[count - 1], (std::pair<std::string, unsigned>{"f19999.y", 2}));
}

// A name erased and filed again over and over fills the entries while the
// live count stays small: the index compacts them and every name stays found.
TEST(NameIndexTest, RenamesBackAndForthStayFound) {
  name_index<int> index(false);
  std::vector<int> records(40);
  for (int i = 0; i < 40; ++i) index.insert("stay" + std::to_string(i), &records[i]);
  int moving = 0;
  for (int round = 0; round < 10000; ++round) {
    std::string from = "move" + std::to_string(round % 7);
    std::string to = "move" + std::to_string((round + 1) % 7);
    if (round > 0) index.erase(from, &moving);
    index.insert(to, &moving);
    ASSERT_EQ(index.find(to), &moving) << round;
    ASSERT_EQ(index.find(from), nullptr) << round;
  }
  EXPECT_EQ(index.size(), 41u);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(index.find("stay" + std::to_string(i)), &records[i]);
}

// Past some size the index turns absent names away before its slots; every
// name filed before and after that point, and after a removal, stays found.
TEST(NameIndexTest, LargeIndexFindsEveryFiledNameAndNoOther) {
  name_index<int> index(true);
  constexpr int count = 50000;
  std::vector<int> records(count);
  auto name = [](const char* kind, int i) { return std::string("src/d") + kind + std::to_string(i) + ".c"; };
  for (int i = 0; i < count; ++i) index.insert(name("F", i), &records[i]);
  for (int i = 0; i < count; ++i) ASSERT_EQ(index.find(name("F", i)), &records[i]) << i;
  for (int i = 0; i < count; ++i) ASSERT_EQ(index.find(name("G", i)), nullptr) << i;
  index.erase(name("F", 7), &records[7]);
  EXPECT_EQ(index.find(name("F", 7)), nullptr);
  index.insert(name("F", 7), &records[8]);
  EXPECT_EQ(index.find(name("F", 7)), &records[8]);
  traits.file_names_ignore_case = true;
  EXPECT_EQ(index.find("SRC/DF123.C"), &records[123]);
  traits.file_names_ignore_case = false;
  EXPECT_EQ(index.find("SRC/DF123.C"), nullptr);
}

TEST(NameIndexTest, FileNamesFollowTheCaseTrait) {
  name_index<int> index(true);
  int record = 0;
  index.insert("Foo.C", &record);
  EXPECT_EQ(index.find("foo.c"), nullptr);
  traits.file_names_ignore_case = true;
  EXPECT_EQ(index.find("foo.c"), &record);
  traits.file_names_ignore_case = false;
}

TEST(FileNameHashTest, CaseFoldsAtEveryLengthAndTellsNeighboursApart) {
  file_name_hash hash;
  std::string lower, upper;
  for (int n = 0; n <= 20; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(hash(lower), hash(upper));
    if (n > 0) {
      std::string changed = lower;
      changed.back() = '.';
      EXPECT_NE(hash(changed), hash(lower));
      changed = lower;
      changed.front() = '/';
      EXPECT_NE(hash(changed), hash(lower));
    }
    EXPECT_NE(hash(lower), hash(lower + "a"));
    lower += static_cast<char>('a' + n % 26);
    upper += static_cast<char>('A' + n % 26);
  }
}

}  // namespace
