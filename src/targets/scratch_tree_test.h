// Helpers shared by the unit tests of the directory cache, the search paths
// and the implicit rule search: a fresh temporary working directory, and the
// text that a listing operation prints on standard output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// A temporary directory that the test works in; leaving it goes back to the
// former working directory and removes the tree.
class scratch_directory {
 public:
  // Makes /tmp/<tag>.XXXXXX and enters it.
  void enter(const char* tag) {
    std::string pattern = std::string("/tmp/") + tag + ".XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    path_ = pattern;
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    saved_cwd_ = cwd;
    free(cwd);
    ASSERT_EQ(chdir(path_.c_str()), 0);
  }
  void leave() {
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    [[maybe_unused]] const int removed = std::system(("rm -rf " + path_).c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string saved_cwd_;
};

// What print() writes on standard output.
inline std::string printed_text(void (*print)()) {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* saved = stdout;
  stdout = open_memstream(&text, &size);
  print();
  fclose(stdout);
  stdout = saved;
  std::string result(text, size);
  free(text);
  return result;
}
