// The update engine: decides which files are out of date and starts the
// commands that remake them, pass after pass while jobs run.
#pragma once

#include "targets/file.h"

// The nonzero status of the first goal that failed or needs remaking; else 0
// when something was remade; else -1.
int update_goals(dep_link* goals, bool remaking_makefiles);
int update_target(file_record* file, unsigned depth);
int consider_target(file_record* file, unsigned depth);
// A target's time as its dependencies are compared with it; an archive
// member's date has whole seconds only, and so has every comparison with it.
struct target_time {
  file_time time = time_unknown;
  bool whole_seconds = false;
};
int check_dependency(file_record* dep, unsigned depth, target_time target, bool* must_remake);
void remake_target(file_record* file);
// Records that a file's commands are done (called by the job runner too).
void finish_target(file_record* file);

// Seam 2, the job runner: the engine starts a target's commands and collects
// ended jobs through this interface. The job runner in the execution layer,
// which sits above the engine (it calls finish_target), implements it and
// installs it at start-up; a test may install a fake that records the targets.
class job_runner {
 public:
  virtual ~job_runner() = default;
  // Starts the target's commands, or finishes the target at once; under
  // -j 1 it returns when they have ended.
  virtual void run_target_commands(file_record* file) = 0;
  // Collects ended processes and starts each job's next line; with block it
  // waits for one when any runs (err: the run is stopping after an error).
  virtual void reap_jobs(bool block, bool err) = 0;
  // Retries the jobs deferred by the load limit.
  virtual void start_deferred_jobs() = 0;
  // Whether any job is running or deferred.
  virtual bool jobs_pending() const = 0;
  // Lines started so far (or echoed under -n): the engine counts a goal's work.
  virtual int lines_started() const = 0;
};
// Installs the runner the engine uses (nullptr: none).
void install_job_runner(job_runner* runner);
