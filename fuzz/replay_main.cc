// Runs inputs through the fuzzing target without libFuzzer: each argument is
// a file, or a directory whose files are taken in name order. The tests run
// the seed corpus through it, so every input that once failed keeps being
// tried; a crash or a sanitizer report fails the run.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> files_of(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return {};
  if (!S_ISDIR(status.st_mode)) return {path};
  std::vector<std::string> files;
  if (DIR* dir = opendir(path.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') files.push_back(path + "/" + entry->d_name);
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Calls nested as deep as the program allows need more than the usual stack:
// the program runs on a large stack of its own, and the inputs here run on
// the main thread's, which grows as far as its limit. The limit is raised
// and the program started again, since the room for the stack is set aside
// when a program starts.
void run_with_large_stack(char** argv) {
  constexpr rlim_t wanted = rlim_t{1} << 30;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= wanted)
    return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted : limit.rlim_max;
  if (limit.rlim_cur <= rlim_t{8} << 20 || setrlimit(RLIMIT_STACK, &limit) != 0) return;
  execv("/proc/self/exe", argv);
}

}  // namespace

int main(int argc, char** argv) {
  run_with_large_stack(argv);
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::string> found = files_of(argv[i]);
    if (found.empty()) {
      std::fprintf(stderr, "fuzz_replay: no input at %s\n", argv[i]);
      return 2;
    }
    inputs.insert(inputs.end(), found.begin(), found.end());
  }
  // Read first: the target changes into a directory of its own.
  std::vector<std::string> contents;
  for (const std::string& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  LLVMFuzzerInitialize(&argc, &argv);
  for (const std::string& data : contents)
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  std::fprintf(stderr, "fuzz_replay: %zu inputs run\n", inputs.size());
  return 0;
}
