// The upper layers' side of the seams below them: the job runner as the
// update engine sees it, and the functions that work above the variables
// (the shell function's command runner, the eval function's reader).
#include "execution/hooks.h"

#include "execution/commands.h"
#include "execution/job.h"
#include "execution/shell_command.h"
#include "reader/read.h"
#include "update/remake.h"
#include "variables/functions.h"

namespace {

class running_jobs_runner final : public job_runner {
 public:
  void run_target_commands(file_record* file) override { ::run_target_commands(file); }
  void reap_jobs(bool block, bool err) override { ::reap_jobs(block, err); }
  void start_deferred_jobs() override { ::start_deferred_jobs(); }
  bool jobs_pending() const override { return running_jobs != nullptr || deferred_jobs != nullptr; }
  int lines_started() const override { return ::lines_started; }
};

running_jobs_runner the_runner;

}  // namespace

void install_execution_hooks() {
  install_job_runner(&the_runner);
  install_function_hooks({append_shell_output, read_makefile_text});
}
