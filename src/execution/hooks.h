// The execution layer's side of the seams below it: the update engine's job
// runner and the shell function's command runner.
#pragma once

// Installs the job runner under the update engine and the command runner
// under the shell function (at start-up, and by tests that run either).
void install_execution_hooks();
