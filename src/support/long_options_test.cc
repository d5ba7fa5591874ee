// Unit tests of the long-option parser: bundles, arguments in every form,
// unique prefixes, "--", words returned in place, and the exact complaints.
#include "support/long_options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Feeds argument vectors to the parser and compares the items, positions and error text that come
// back. Most tests go through parse(), which runs the parser to its end with this table and
// flattens each result into a string; two drive the parser directly, to use another table or to
// read argument positions. The table holds names with shared beginnings, some with different codes
// and some with the same one, so that both ambiguous and harmless prefixes occur. Tests that
// depend on POSIXLY_CORRECT set or clear it themselves.
const std::vector<long_option> test_long_options = {
    {"directory", argument_kind::required, 'C'},
    {"debug", argument_kind::none, 'd'},
    {"jobs", argument_kind::optional, 'j'},
    {"no-builtin-rules", argument_kind::none, 'r'},
    {"no-print-directory", argument_kind::none, 2},
    {"assume-old", argument_kind::required, 'o'},
    {"assume-new", argument_kind::required, 'W'},
    {"dry-run", argument_kind::none, 'n'},
    {"recon", argument_kind::none, 'n'},
    {"really-recon", argument_kind::none, 'n'},
};

// Every item the parser hands back, as "code:argument" ("?" for a bad one),
// with the text it printed on standard error.
struct parse_result {
  std::vector<std::string> items;
  std::string errors;
  std::size_t next_index = 0;
};

// Takes args by value, which keeps the vector alive for the parser's reference to it. Standard
// error is captured before the parser runs and collected after the loop, so the text covers the
// whole run.
parse_result parse(std::vector<std::string> args, bool print_errors = true) {
  parse_result result;
  ::testing::internal::CaptureStderr();
  // The leading "-" checks that the constructor drops an ordering mark without disturbing the
  // letters after it.
  option_parser parser(args, "-C:dj::knrso:W:", test_long_options, print_errors);
  for (int code; (code = parser.next_option()) != option_parser::end_of_options;) {
    // The order of the tests matters: non_option is 1 and would otherwise print as a number, like
    // code 2 of no-print-directory, which has no printable character.
    std::string item = code == option_parser::bad_option  ? "?"
                       : code == option_parser::non_option ? "word"
                       : code < ' '                        ? std::to_string(code)
                                                           : std::string(1, static_cast<char>(code));
    if (parser.has_argument) item += "=" + parser.argument;
    result.items.push_back(item);
  }
  result.errors = ::testing::internal::GetCapturedStderr();
  result.next_index = parser.next_index;
  return result;
}

struct parse_case {
  std::vector<std::string> args;
  std::vector<std::string> items;
  std::string errors;
};

TEST(LongOptionsTest, AcceptedForms) {
  // "--re" fits both recon and really-recon, which share code and argument kind and so are not
  // ambiguous. "-C -k" shows a required argument taking a word that looks like an option.
  const parse_case cases[] = {
      {{"make", "-ks"}, {"k", "s"}, ""},
      {{"make", "-j4"}, {"j=4"}, ""},
      {{"make", "-j", "4"}, {"j", "word=4"}, ""},
      {{"make", "-C", "dir", "-Cother"}, {"C=dir", "C=other"}, ""},
      {{"make", "-kCdir"}, {"k", "C=dir"}, ""},
      {{"make", "--jobs=4"}, {"j=4"}, ""},
      {{"make", "--jobs", "4"}, {"j", "word=4"}, ""},
      {{"make", "--dir", "sub"}, {"C=sub"}, ""},
      {{"make", "--directory=a=b"}, {"C=a=b"}, ""},
      {{"make", "--deb"}, {"d"}, ""},
      {{"make", "--no-p"}, {"2"}, ""},
      {{"make", "--rec"}, {"n"}, ""},
      {{"make", "--re"}, {"n"}, ""},
      {{"make", "a", "-k", "b=c", "-", "d"}, {"word=a", "k", "word=b=c", "word=-", "word=d"}, ""},
      {{"make", "-C", "-k"}, {"C=-k"}, ""},
  };
  for (const parse_case& c : cases) {
    parse_result result = parse(c.args);
    EXPECT_EQ(result.items, c.items) << c.args[1];
    EXPECT_EQ(result.errors, c.errors) << c.args[1];
  }
}

TEST(LongOptionsTest, Complaints) {
  // The wording for a bad letter depends on this variable, so it is cleared to make "invalid"
  // certain.
  unsetenv("POSIXLY_CORRECT");
  // "--no" fits two names with codes r and 2, hence ambiguous. A refused argument is reported
  // under the full name, "--debug" for "--deb=1", while a missing one quotes the word as typed,
  // "--dir".
  const parse_case cases[] = {
      {{"./mk", "--no"}, {"?"}, "./mk: option `--no' is ambiguous\n"},
      {{"./mk", "--assume"}, {"?"}, "./mk: option `--assume' is ambiguous\n"},
      {{"make", "--debug=1"}, {"?"}, "make: option `--debug' doesn't allow an argument\n"},
      {{"make", "--deb=1"}, {"?"}, "make: option `--debug' doesn't allow an argument\n"},
      {{"make", "--dir"}, {"?"}, "make: option `--dir' requires an argument\n"},
      {{"make", "--bogus=1"}, {"?"}, "make: unrecognized option `--bogus=1'\n"},
      {{"make", "-x"}, {"?"}, "make: invalid option -- x\n"},
      {{"make", "-kxs"}, {"k", "?", "s"}, "make: invalid option -- x\n"},
      {{"make", "-C"}, {"?"}, "make: option requires an argument -- C\n"},
      {{"make", "-:"}, {"?"}, "make: invalid option -- :\n"},
  };
  for (const parse_case& c : cases) {
    parse_result result = parse(c.args);
    EXPECT_EQ(result.items, c.items) << c.args[1];
    EXPECT_EQ(result.errors, c.errors) << c.args[1];
  }
}

TEST(LongOptionsTest, ExactNameWinsOverEarlierPrefixedNames) {
  // The exact name stands last, so "--stop" has already met two differing prefixes when it is
  // found. "--stopp" is longer than "stop" and fits only the first two, which differ in code.
  const std::vector<long_option> options = {
      {"stopper", argument_kind::none, 'a'},
      {"stopping", argument_kind::none, 'b'},
      {"stop", argument_kind::none, 'S'},
  };
  std::vector<std::string> args = {"make", "--stop", "--stopp"};
  ::testing::internal::CaptureStderr();
  option_parser parser(args, "", options, true);
  EXPECT_EQ(parser.next_option(), 'S');
  EXPECT_EQ(parser.next_option(), option_parser::bad_option);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "make: option `--stopp' is ambiguous\n");
}

TEST(LongOptionsTest, ArgumentsTellWhereTheyStand) {
  const std::vector<std::string> args = {"make", "-Cx", "-kC", "y", "--directory=z", "--dir", "w", "word"};
  option_parser parser(args, "C:k", test_long_options, true);
  std::vector<std::string> places;
  // Options without an argument, such as the k in "-kC", leave no entry; plain words do, at offset
  // 0.
  for (int code; (code = parser.next_option()) != option_parser::end_of_options;)
    if (parser.has_argument)
      places.push_back(std::to_string(parser.argument_index) + "+" +
                       std::to_string(parser.argument_offset) + "=" + parser.argument);
  // "-Cx" has its argument in element 1 after two characters, and "--directory=" is 12 characters
  // long. Arguments in a word of their own start at 0.
  EXPECT_EQ(places, (std::vector<std::string>{"1+2=x", "3+0=y", "4+12=z", "6+0=w", "7+0=word"}));
}

TEST(LongOptionsTest, PosixlyCorrectSaysIllegal) {
  setenv("POSIXLY_CORRECT", "1", 1);
  parse_result result = parse({"make", "-x"});
  // Cleared straight after the run, so that later tests in the same process do not see it.
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(result.errors, "make: illegal option -- x\n");
}

TEST(LongOptionsTest, SilentWhenErrorsAreOff) {
  // One word for each kind of failure: unknown letter, unknown name, ambiguous name and missing
  // argument. "-C" has to come last, or it would take the next word.
  parse_result result = parse({"", "-x", "--bogus", "--no", "-C"}, false);
  EXPECT_EQ(result.items, (std::vector<std::string>{"?", "?", "?", "?"}));
  EXPECT_EQ(result.errors, "");
}

TEST(LongOptionsTest, DoubleDashEndsOptions) {
  parse_result result = parse({"make", "-k", "--", "-s", "x"});
  EXPECT_EQ(result.items, (std::vector<std::string>{"k"}));
  // The "--" at index 2 is consumed but not returned as an item, so next_index points at "-s",
  // left for the caller. Without a "--" it ends at the size of the vector, here 2.
  EXPECT_EQ(result.next_index, 3u);
  parse_result at_end = parse({"make", "a"});
  EXPECT_EQ(at_end.next_index, 2u);
}

}  // namespace
