// Unit tests of the platform layer's non-process side: descriptors (all
// close-on-exec), pipes, the user database, temporary files, signal sets and
// the handler that keeps an ignored signal ignored.
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

// Meaningful only for an open descriptor, which is why the tests assert that a call succeeded
// before they ask about its result.
bool close_on_exec(int fd) { return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A fresh file name in the test's temporary directory.
std::string scratch_name(const char* leaf) {
  const char* dir = std::getenv("TMPDIR");
  // An unset, empty or relative TMPDIR falls back to /tmp, so the result is an absolute path. The
  // process id keeps test processes running at the same time from sharing files.
  return std::string(dir != nullptr && dir[0] == '/' ? dir : "/tmp") + "/platform_test_" +
         std::to_string(getpid()) + "_" + leaf;
}

TEST(PlatformTest, FileDescriptorRoundTrip) {
  platform_layer& p = platform();
  std::string name = scratch_name("round_trip");
  int fd = p.open_file(name, O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(close_on_exec(fd));
  EXPECT_EQ(p.write_file(fd, "hello world", 11), 11);
  file_status status = p.stat_descriptor(fd);
  EXPECT_TRUE(status.exists);
  EXPECT_TRUE(status.is_regular);
  EXPECT_EQ(status.size, 11u);
  // Offset 6 skips "hello " in the 11 bytes written, leaving the five of "world".
  EXPECT_EQ(p.seek_file(fd, 6, SEEK_SET), 6);
  char buffer[8] = {};
  // The buffer has room for 8 bytes but only 5 remain, so this also checks that a short read
  // reports the true count.
  EXPECT_EQ(p.read_file(fd, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(p.close_file(fd), 0);
  EXPECT_EQ(p.unlink_file(name), 0);
  EXPECT_FALSE(p.stat_file(name).exists);
}

TEST(PlatformTest, FailuresFollowTheSystemCalls) {
  platform_layer& p = platform();
  errno = 0;
  // The directory in this name is never created, so the open must fail with ENOENT. Clearing errno
  // first shows that the value comes from this call.
  EXPECT_EQ(p.open_file(scratch_name("missing/none"), O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(p.close_file(-1), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(p.stat_descriptor(-1).exists);
}

TEST(PlatformTest, PipesAndCopiesAreCloseOnExecButRedirectionIsNot) {
  platform_layer& p = platform();
  int ends[2];
  ASSERT_EQ(p.make_pipe(ends), 0);
  EXPECT_TRUE(close_on_exec(ends[0]));
  EXPECT_TRUE(close_on_exec(ends[1]));
  int copy = p.duplicate_descriptor(ends[1]);
  ASSERT_GE(copy, 0);
  EXPECT_TRUE(close_on_exec(copy));
  // Writing through the copy and later reading through the redirected descriptor shows that both
  // refer to the same pipe.
  EXPECT_EQ(p.write_file(copy, "ab", 2), 2);
  // The redirection needs a target number that is already open. The spare supplies one without
  // touching the descriptors of the test program itself.
  int spare = p.duplicate_descriptor(ends[0]);
  ASSERT_GE(spare, 0);
  // The target of a redirection is what a child inherits.
  ASSERT_EQ(p.redirect_descriptor(ends[0], spare), spare);
  EXPECT_FALSE(close_on_exec(spare));
  char buffer[2];
  EXPECT_EQ(p.read_file(spare, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "ab");
  // Duplicates share the pipe but are separate descriptors, so all four need a close of their own.
  for (int fd : {ends[0], ends[1], copy, spare}) EXPECT_EQ(p.close_file(fd), 0);
}

TEST(PlatformTest, UserHomeDirectories) {
  std::string home;
  EXPECT_TRUE(platform().user_home_directory("root", home));
  // Relies on a system whose user database gives root the home directory /root, as is usual on
  // Linux.
  EXPECT_EQ(home, "/root");
  std::string own;
  EXPECT_TRUE(platform().user_home_directory("", own));
  EXPECT_FALSE(own.empty());
  // Starts non-empty to show that a failed lookup leaves the caller's string as it was.
  std::string none = "unchanged";
  EXPECT_FALSE(platform().user_home_directory("no-such-user-here", none));
  EXPECT_EQ(none, "unchanged");
}

TEST(PlatformTest, TemporaryFilesAreNewAndCloseOnExec) {
  std::string pattern = scratch_name("tmpXXXXXX");
  std::FILE* file = create_temporary_file(pattern);
  ASSERT_NE(file, nullptr);
  // The name is filled in within the caller's string, which is how the caller learns which file to
  // remove.
  EXPECT_EQ(pattern.find("XXXXXX"), std::string::npos);
  EXPECT_TRUE(close_on_exec(fileno(file)));
  std::fclose(file);
  // Closing the stream does not delete the file; it stays until the unlink below.
  EXPECT_TRUE(platform().stat_file(pattern).is_regular);
  platform().unlink_file(pattern);
  std::string bad = scratch_name("missing/tmpXXXXXX");
  errno = 0;
  EXPECT_EQ(create_temporary_file(bad), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST(PlatformTest, SignalSets) {
  sigset_t set;
  // Starting from a full set proves that the clearing does something; an uninitialised set might
  // happen to look empty.
  sigfillset(&set);
  clear_signal_set(set);
  EXPECT_EQ(sigismember(&set, SIGINT), 0);
  add_signal_to_set(set, SIGINT);
  EXPECT_EQ(sigismember(&set, SIGINT), 1);
  EXPECT_EQ(sigismember(&set, SIGTERM), 0);
}

// Written from a signal handler, so it has the type the language allows for that.
volatile sig_atomic_t caught = 0;
void note_signal(int) { caught = 1; }

TEST(PlatformTest, AnIgnoredSignalStaysIgnored) {
  // Keeps the present action of SIGUSR2 so that the last line can put it back for the tests that
  // follow.
  struct sigaction saved {};
  sigaction(SIGUSR2, nullptr, &saved);
  std::signal(SIGUSR2, SIG_IGN);
  EXPECT_FALSE(install_signal_handler(SIGUSR2, note_signal));
  std::signal(SIGUSR2, SIG_DFL);
  EXPECT_TRUE(install_signal_handler(SIGUSR2, note_signal));
  caught = 0;
  // raise returns only after the handler has run, so the flag can be tested at once.
  raise(SIGUSR2);
  EXPECT_EQ(caught, 1);
  sigaction(SIGUSR2, &saved, nullptr);
}

TEST(PlatformTest, EnvironmentValues) {
  // The value contains "=" itself, so the lookup has to split an entry at the first one only.
  setenv("PLATFORM_TEST_VALUE", "a=b", 1);
  ASSERT_NE(environment_value("PLATFORM_TEST_VALUE"), nullptr);
  EXPECT_STREQ(environment_value("PLATFORM_TEST_VALUE"), "a=b");
  bool listed = false;
  for (const std::string& entry : process_environment())
    listed = listed || entry == "PLATFORM_TEST_VALUE=a=b";
  EXPECT_TRUE(listed);
  unsetenv("PLATFORM_TEST_VALUE");
  EXPECT_EQ(environment_value("PLATFORM_TEST_VALUE"), nullptr);
}

}  // namespace

namespace {

// Size is not compared, so two answers that differ only there count as the same.
bool same_status(const file_status& a, const file_status& b) {
  return a.exists == b.exists && a.is_directory == b.is_directory && a.is_regular == b.is_regular &&
         a.mtime == b.mtime && a.inode == b.inode && a.device == b.device;
}

// A cursor answers as stat_path does for names in one directory after
// another, back again, with no directory part, ending in "/", absolute, in a
// directory that is missing or a file, and through a directory link.
TEST(PlatformTest, StatusCursorAnswersAsTheWholeNameDoes) {
  const std::string top = scratch_name("cursor");
  // Builds a/x, b/y and a link l to a, after removing leftovers. The commands are joined by &&, so
  // a zero result means every step worked.
  ASSERT_EQ(system(("rm -rf " + top + " && mkdir -p " + top + "/a " + top + "/b && touch " + top +
                    "/a/x " + top + "/b/y && ln -s a " + top + "/l")
                       .c_str()),
            0);
  char* before = getcwd(nullptr, 0);
  ASSERT_NE(before, nullptr);
  ASSERT_EQ(chdir(top.c_str()), 0);
  // The order matters because one cursor serves the whole list: the second "a/x" comes after names
  // in b, so an answer still tied to the earlier directory would show.
  const std::string names[] = {"a/x",    "a/missing", "b/y",      "a/x",       "a/",  "b",
                               "b/y/z",  "none/x",    "l/x",      top + "/a/x", "/",   top + "/b/",
                               "a//x",   "./a/x",     "a/../b/y", "b/y/"};
  status_cursor cursor;
  for (const std::string& name : names) {
    const file_status expected = stat_path(name.c_str());
    EXPECT_TRUE(same_status(cursor.stat(name.c_str()), expected)) << name;
  }
  // The loop proves only that both ways agree. These two checks fix what the answers are, as two
  // equal failures would also pass above.
  EXPECT_TRUE(cursor.stat("a/x").exists);
  EXPECT_FALSE(cursor.stat("a/missing").exists);
  // Relative names needed the scratch directory as the working directory; it is left again before
  // it is removed.
  ASSERT_EQ(chdir(before), 0);
  std::free(before);
  ASSERT_EQ(system(("rm -rf " + top).c_str()), 0);
}

// A listing gives the names readdir gives, in its order, "." and ".." too.
TEST(PlatformTest, ListingGivesTheNamesOfTheDirectory) {
  const std::string top = scratch_name("listing");
  ASSERT_EQ(system(("rm -rf " + top + " && mkdir -p " + top + "/d && touch " + top + "/f1 " + top +
                    "/f2")
                       .c_str()),
            0);
  std::string names;
  ASSERT_TRUE(list_directory(top.c_str(), names));
  std::string expected;
  platform_layer& p = platform();
  directory_stream* stream = p.open_directory(top);
  ASSERT_NE(stream, nullptr);
  // Builds the layout list_directory uses: the names run together, each ended by a NUL.
  for (std::string name; p.read_directory(stream, name);) expected.append(name).push_back('\0');
  p.close_directory(stream);
  EXPECT_EQ(names, expected);
  // Five names: ".", "..", "d", "f1" and "f2".
  EXPECT_EQ(std::count(names.begin(), names.end(), '\0'), 5);
  std::string none;
  EXPECT_FALSE(list_directory((top + "/missing").c_str(), none));
  EXPECT_FALSE(list_directory((top + "/f1").c_str(), none));
  EXPECT_TRUE(none.empty());
  ASSERT_EQ(system(("rm -rf " + top).c_str()), 0);
}

}  // namespace
