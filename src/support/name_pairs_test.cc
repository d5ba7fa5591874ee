// Tests of the name-pair summaries: what they rule out, and what they must not.
#include "support/name_pairs.h"

#include <gtest/gtest.h>

namespace {

TEST(NamePairs, RulesOutOnlyNamesWithAPairNoNameHas) {
  name_pairs names;
  for (const char* name : {"main.c", "util.c", "Makefile", "x"}) names.add(name);
  // "ut.c" was never added, yet passes: "ut" comes from "util.c" and ".c" from "main.c". "MAIN.C"
  // passes through case folding.
  for (const char* name : {"main.c", "util.c", "Makefile", "ut.c", "MAIN.C"}) {
    EXPECT_TRUE(names.has_first(*first_pair(name))) << name;
    EXPECT_TRUE(names.has_last(*last_pair(name))) << name;
  }
  // Pairs are hashed to 256 bits, so a refusal also needs names whose pairs share no bit with
  // those added.
  EXPECT_FALSE(names.has_last(*last_pair("main.c,v")));
  EXPECT_FALSE(names.has_first(*first_pair("s.main.c")));
  EXPECT_FALSE(names.has_last(*last_pair("main.y")));
}

TEST(NamePairs, ShortNamesHaveNoPairs) {
  EXPECT_FALSE(first_pair("x"));
  EXPECT_FALSE(last_pair(""));
  name_pairs names;
  names.add("x");
  // add() returned before setting a bit, so the summary is still empty here.
  EXPECT_FALSE(names.has_first(*first_pair("xy")));
}

TEST(NamePairs, ClearForgetsEveryName) {
  name_pairs names;
  names.add("a.c");
  names.clear();
  EXPECT_FALSE(names.has_first(*first_pair("a.c")));
  EXPECT_FALSE(names.has_last(*last_pair("a.c")));
}

}  // namespace
