// The fuzzing target: each input is one makefile, read through the library
// and its default goal updated under -n, as a run of the program would. The
// input never runs anything: the platform layer in force starts no process,
// runs no inline program, changes nothing on disk, and opens makefiles (for
// include) and directories only inside the directory the input is read in.
// A fatal error ends the input's run through the driver seam, which throws
// back here; all run-wide state is put back before the next input. The runs
// stay on the thread's own stack (the sanitizer cannot clean up after an
// exception on the program's large stack, whose bounds it does not take
// for a thread's), which tools/fuzz and fuzz_replay make large.
//
// Built with libFuzzer by the "fuzz" preset (tools/fuzz runs it); built with
// fuzz/replay_main.cc into fuzz_replay by the other presets, whose tests run
// every input of fuzz/corpus through it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "driver/run_state.h"

namespace {

// The directory the inputs are read in, and the one name they are read under.
std::string work_directory;
constexpr const char* input_name = "Makefile";

// A name that stays inside the work directory: relative, and no ".." in it.
bool inside_work_directory(std::string_view name) {
  if (name.empty() || name[0] == '/') return false;
  for (std::size_t start = 0; start <= name.size();) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

int refuse() {
  errno = EPERM;
  return -1;
}

// The real platform for reading, and nothing else.
class sealed_platform : public platform_layer {
 public:
  std::FILE* open_text_file(const std::string& name) override {
    if (!inside_work_directory(name)) {
      errno = EACCES;
      return nullptr;
    }
    return platform_layer::open_text_file(name);
  }
  directory_stream* open_directory(const std::string& name) override {
    if (!inside_work_directory(name) && name != ".") {
      errno = EACCES;
      return nullptr;
    }
    return platform_layer::open_directory(name);
  }
  int open_file(const std::string& name, int flags, unsigned mode) override {
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0 ||
        !inside_work_directory(name))
      return refuse();
    return platform_layer::open_file(name, flags, mode);
  }
  int unlink_file(const std::string&) override { return refuse(); }
  int set_time_to_now(const std::string&) override { return refuse(); }
  int change_directory(const std::string&) override { return refuse(); }
  int open_directory_descriptor(const std::string&) override { return refuse(); }
  bool make_private_directory_at(int, std::string&) override { return refuse() == 0; }
  int make_fifo_at(int, const char*) override { return refuse(); }
  int open_file_at(int, const char*, int) override { return refuse(); }
  int unlink_at(int, const char*, bool) override { return refuse(); }
  int keep_from_children(int) override { return refuse(); }
  pid_t spawn_process(const spawn_request&) override { return refuse(); }
  pid_t wait_for_child(int*, bool) override {
    errno = ECHILD;
    return -1;
  }
  int send_signal(pid_t, int) override { return refuse(); }
  bool allows_inline_programs() override { return false; }
};

sealed_platform sealed;

// Thrown by the driver seam when the run would end.
struct run_ended {
  int status;
};

// Where the stack stood when the input's run began.
const char* run_start = nullptr;

// The sanitizer takes its marks off the frames an exception passes over only
// when they span at most 64 MiB; below that (a call nested thousands of
// levels deep, an expansion nested as deep as the program allows) the marks
// would stay and be taken for overflows, by the calls the unwinding itself
// makes on that stack and later. They are taken off before the throw.
void clean_stack_before_deep_end(const char* run_end) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::ptrdiff_t cleaned_by_the_sanitizer = std::ptrdiff_t{32} << 20;
  if (run_start - run_end > cleaned_by_the_sanitizer)
    __asan_unpoison_memory_region(run_end - 4096, static_cast<std::size_t>(run_start - run_end));
#else
  (void)run_end;
#endif
}

[[noreturn]] void end_run(int status) {
  char here = 0;
  clean_stack_before_deep_end(&here);
  throw run_ended{status};
}

void no_directory_line(bool) {}

void start_run() {
  reset_run_state();
  set_platform(&sealed);
  install_driver_hooks({no_directory_line, end_run});
  program_name = "make";
  switches.just_print = 1;
  switches.makefiles = {input_name};
}

// The main sequence of a run, without re-executing when a makefile was
// remade: the run goes on with the goals.
void read_and_update() {
  read_the_makefiles();
  switches.just_print = 1;
  if (makefile_list != nullptr) remake_makefiles();
  set_makeflags(true, false);
  update_the_goals();
}


void remove_work_directory() {
  if (work_directory.empty()) return;
  std::remove((work_directory + "/" + input_name).c_str());
  ::rmdir(work_directory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") +
                        "/makefile_fuzzer_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || ::chdir(pattern.c_str()) != 0) {
    std::perror("makefile_fuzzer: work directory");
    std::exit(2);
  }
  work_directory = pattern;
  std::atexit(remove_work_directory);
  init_signal_names();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* out = std::fopen(input_name, "w");
  if (out == nullptr) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);
  char here = 0;
  run_start = &here;
  start_run();
  try {
    read_and_update();
  } catch (const run_ended&) {
    // A fatal error ended the run, as it ends the program.
  }
  std::fflush(stdout);
  reset_run_state();
  free_retired_file_records();
  name_store::free_all();
  return 0;
}
