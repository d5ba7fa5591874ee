// Unit tests of the text utilities: word scanning, searching, sorting order,
// continuation lines, unquoted-character search, the name hash, interned
// texts and the signal descriptions.
#include "support/text_utils.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "platform/platform.h"

namespace {

// Checks the text helpers by feeding them short literals and comparing the result. Functions that
// edit their argument are checked twice, by the value they return and by the text they leave
// behind. Most tests need only their own locals, but a few reach state shared by the whole
// process: the platform traits, the interned texts and the signal names.
class TextUtilsTest : public run_state_test {};

TEST_F(TextUtilsTest, SkipBlanksAndWordEndStopOnlyAtSpaceAndTab) {
  EXPECT_EQ(skip_blanks(" \t x"), 3u);
  // A newline is white space but not a blank, so the scan stops on it at once.
  EXPECT_EQ(skip_blanks("\nx"), 0u);
  EXPECT_EQ(skip_blanks("   "), 3u);
  // The newline counts as part of the word, which therefore runs over "ab\ncd" and ends at the
  // space at index 5.
  EXPECT_EQ(word_end("ab\ncd e"), 5u);
  EXPECT_EQ(word_end("abc", 1), 3u);
}

TEST_F(TextUtilsTest, NextWordVisitsEachWordThenLeavesCursorAtEnd) {
  std::string_view text = "  a\tbb ";
  std::size_t cursor = 0;
  std::string_view word;
  ASSERT_TRUE(next_word(text, cursor, word));
  EXPECT_EQ(word, "a");
  ASSERT_TRUE(next_word(text, cursor, word));
  EXPECT_EQ(word, "bb");
  // The cursor rests on the blank after the word, not beyond it. The failing call below must leave
  // it at 6, although skipping that last blank would reach 7.
  EXPECT_EQ(cursor, 6u);
  EXPECT_FALSE(next_word(text, cursor, word));
  EXPECT_EQ(cursor, 6u);
}

TEST_F(TextUtilsTest, FindText) {
  EXPECT_EQ(find_text("hello world", "world"), 6u);
  EXPECT_EQ(find_text("hello", "hello"), 0u);
  EXPECT_EQ(find_text("hello", "xyz"), no_position);
  // Differs from std::string_view::find, which reports an empty needle at position 0.
  EXPECT_EQ(find_text("hello", ""), no_position);
  EXPECT_EQ(find_text("ab", "abc"), no_position);
}

TEST_F(TextUtilsTest, CompareWordsUsesSignedFirstCharacters) {
  EXPECT_LT(compare_words("apple", "banana"), 0);
  EXPECT_GT(compare_words("b", "a"), 0);
  EXPECT_EQ(compare_words("same", "same"), 0);
  // Equal first characters pass the decision to strcmp, where a proper prefix sorts first.
  EXPECT_LT(compare_words("ab", "abc"), 0);
  EXPECT_GT(compare_words("abd", "abc"), 0);
  // A byte above 127 is negative as a signed first character, so it sorts first.
  EXPECT_LT(compare_words("\xe9t\xe9", "a"), 0);
  // Later bytes compare as unsigned, like the C library's comparison.
  EXPECT_GT(compare_words("a\xe9", "ab"), 0);
}

TEST_F(TextUtilsTest, PrintIndentWritesSpaces) {
  ::testing::internal::CaptureStdout();
  print_indent(3);
  print_indent(0);
  print_indent(40);
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(43, ' '));
}

struct join_case {
  const char* input;
  const char* expected;
};

TEST_F(TextUtilsTest, JoinContinuedLines) {
  // A run of 2k+1 backslashes before a newline leaves k of them and joins the lines; a run of 2k
  // leaves k and keeps the newline. So three give one backslash and a blank, and four give two and
  // a newline. Blanks on both sides of a join shrink to one, and backslashes elsewhere stay.
  const join_case cases[] = {
      {"no newline \\", "no newline \\"},
      {"a \\\n   b", "a b"},
      {"a\\\\\nb", "a\\\nb"},
      {"a\\\\\\\n b", "a\\ b"},
      {"a\nb", "a\nb"},
      {"x\t \\\n\t y \\\nz", "x y z"},
      {"end \\\n", "end "},
      {"one\\\ntwo\nthree\\\n four", "one two\nthree four"},
      {"a\\b\\\nc", "a\\b c"},
      {"\\\\\\\\\n", "\\\\\n"},
  };
  for (const join_case& c : cases) {
    // The function edits in place, so it gets a copy and the literal stays intact for the failure
    // message.
    std::string line = c.input;
    join_continued_lines(line);
    EXPECT_EQ(line, c.expected) << "input: " << c.input;
  }
}

struct unquoted_case {
  const char* input;
  const char* stops;
  bool blanks_stop;
  // Index in the text after halving, not in the input: a\:b:c becomes a:b:c, and its unquoted
  // colon is at 3.
  std::size_t position;
  const char* after;
};

TEST_F(TextUtilsTest, FindUnquotedCharHalvesBackslashesBeforeStops) {
  // An odd run of backslashes quotes the stop and the search goes on; an even run ends it there.
  // Text after the stop found is left alone, so a%b\%c keeps its backslash. The \xff rows check
  // that bytes above 127 work as stops.
  const unquoted_case cases[] = {
      {"a:b", ":", false, 1, "a:b"},
      {"a\\:b:c", ":", false, 3, "a:b:c"},
      {"a\\\\:b", ":", false, 2, "a\\:b"},
      {"a\\\\\\:b", ":", false, no_position, "a\\:b"},
      {"x\\y#z", "#", false, 3, "x\\y#z"},
      {"a\\ b c", "", true, 3, "a b c"},
      {"abc", "#", false, no_position, "abc"},
      {"c:/src/a.o: b", ":", false, 1, "c:/src/a.o: b"},
      {"a%b\\%c", "%", false, 1, "a%b\\%c"},
      {"ab;c:d", ":;", true, 2, "ab;c:d"},
      {"ab\\;c\\:d\\\\\te", ":;", true, 7, "ab;c:d\\\te"},
      {"a\tb", "=", true, 1, "a\tb"},
      {"na\xef" "ve\xff", "\xff", false, 5, "na\xef" "ve\xff"},
      {"a\\\xff\xff", "\xff", false, 2, "a\xff\xff"},
  };
  for (const unquoted_case& c : cases) {
    std::string text = c.input;
    EXPECT_EQ(find_unquoted_char(text, c.stops, c.blanks_stop), c.position) << c.input;
    EXPECT_EQ(text, c.after) << c.input;
  }
}

TEST_F(TextUtilsTest, FindUnquotedCharStartsAtPosition) {
  std::string text = "a:b\\:c:d";
  // The colon at 1 lies before the start. The one at 4 is quoted, and dropping its backslash moves
  // the last colon from 6 to 5.
  EXPECT_EQ(find_unquoted_char(text, ":", false, 2), 5u);
  EXPECT_EQ(text, "a:b:c:d");
}

TEST_F(TextUtilsTest, ColonBeforeAPathIsANameCharacterWithDriveLetters) {
  // The table test above expects 1 for this same path, so it relies on the trait being off.
  traits.names_have_drive_letters = true;
  std::string text = "c:/src/a.o: b";
  EXPECT_EQ(find_unquoted_char(text, ":", false), 10u);
  std::string double_colon = "a::b";
  // Only a slash after the colon is shown to make it part of a name; a second colon or the end of
  // the text does not.
  EXPECT_EQ(find_unquoted_char(double_colon, ":", false), 1u);
  std::string at_end = "x:";
  EXPECT_EQ(find_unquoted_char(at_end, ":", false), 1u);
}

TEST_F(TextUtilsTest, FindUnquotedPercent) {
  std::string quoted = "a\\%b%c";
  EXPECT_EQ(find_unquoted_percent(quoted), 3u);
  EXPECT_EQ(quoted, "a%b%c");
  std::string none = "abc";
  EXPECT_EQ(find_unquoted_percent(none), no_position);
}

TEST_F(TextUtilsTest, NameHashFoldsLowerCaseAndMixesBytes) {
  EXPECT_EQ(name_hash(""), 0u);
  // One byte: t = 'A' (65); h = (65 << 7) + (65 >> 20) = 8320.
  EXPECT_EQ(name_hash("A"), 8320u);
  EXPECT_EQ(name_hash("a"), 8320u);
  // Two bytes: t = 8320 + 66 = 8386; h = 8386 << 7 = 1073408.
  EXPECT_EQ(name_hash("ab"), 1073408u);
  EXPECT_EQ(name_hash("Makefile"), name_hash("MAKEFILE"));
  // The shift after each byte makes order count: "ba" gives (66 << 7) + 65 = 8513, then 8513 << 7
  // = 1089664, against 1073408 for "ab".
  EXPECT_NE(name_hash("ab"), name_hash("ba"));
  // A byte above 127 counts as negative: t = 0 + (-1) wraps to all ones.
  EXPECT_EQ(name_hash("\xff"), (0xFFFFFFFFu << 7) + (0xFFFFFFFFu >> 20));
}

TEST_F(TextUtilsTest, EqualIgnoringCase) {
  EXPECT_TRUE(equal_ignoring_case("Foo.C", "foo.c"));
  EXPECT_FALSE(equal_ignoring_case("foo", "fob"));
  EXPECT_FALSE(equal_ignoring_case("foo", "foo "));
  // These two differ only in bit 0x20, just as upper and lower case letters do, so folding must be
  // limited to letters.
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
}

// Every length around the word boundaries, a difference at every position
// (the overlapping last word included), and texts of which one is a prefix.
TEST_F(TextUtilsTest, SameTextAtEveryLengthAndPosition) {
  std::string text;
  // Lengths below 8 take the memcmp path. At 12, the loop covers bytes 0 to 7 and the overlapping
  // word bytes 4 to 11; 33 needs four whole words plus the overlap.
  for (int n = 0; n <= 33; ++n) {
    SCOPED_TRACE(n);
    std::string copy = text;
    EXPECT_TRUE(same_text(text, copy));
    for (int k = 0; k < n; ++k) {
      std::string changed = text;
      // Flipping one bit guarantees a different byte, whatever letter stands there.
      changed[k] = static_cast<char>(changed[k] ^ 0x40);
      EXPECT_FALSE(same_text(text, changed)) << k;
    }
    EXPECT_FALSE(same_text(text, text + "x"));
    EXPECT_FALSE(same_text(text + "x", text));
    // Growing the text last keeps its length equal to n at the top of each round.
    text += static_cast<char>('a' + n % 26);
  }
  EXPECT_FALSE(same_text("Foo.c", "foo.c"));
}

TEST_F(TextUtilsTest, InternTextKeepsOneStableCopy) {
  std::string source = "makefile.mk";
  const char* first = intern_text(source);
  // Changing the source shows that the interned text does not share its storage.
  source[0] = 'X';
  const char* second = intern_text("makefile.mk");
  // Compares the pointers themselves, so equal contents at another address would fail.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "makefile.mk");
  // Many further entries make the table grow, which must not move the first text.
  for (int i = 0; i < 1000; ++i) intern_text("filler" + std::to_string(i));
  EXPECT_EQ(intern_text("makefile.mk"), first);
  EXPECT_STREQ(first, "makefile.mk");
}

TEST_F(TextUtilsTest, SignalDescriptions) {
  init_signal_names();
  EXPECT_STREQ(signal_description(SIGKILL), "Killed");
  EXPECT_STREQ(signal_description(SIGHUP), "Hangup");
  EXPECT_STREQ(signal_description(SIGINT), "Interrupt");
  EXPECT_STREQ(signal_description(SIGSEGV), "Segmentation fault");
  EXPECT_STREQ(signal_description(SIGTERM), "Terminated");
  EXPECT_STREQ(signal_description(SIGUSR1), "User defined signal 1");
  EXPECT_STREQ(signal_description(SIGUSR2), "User defined signal 2");
  EXPECT_STREQ(signal_description(SIGCHLD), "Child exited");
  EXPECT_STREQ(signal_description(SIGILL), "Illegal Instruction");
  EXPECT_STREQ(signal_description(SIGSYS), "Bad system call");
  // Signals the program does not name get the C library's text.
  EXPECT_STREQ(signal_description(SIGWINCH), strsignal(SIGWINCH));
  EXPECT_STREQ(signal_description(0), "Signal 0");
  EXPECT_STREQ(signal_description(40), "Signal 40");
  EXPECT_STREQ(signal_description(-2), "Signal -2");
}

}  // namespace
