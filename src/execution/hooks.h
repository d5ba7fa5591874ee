// The upper layers' side of the seams below the execution layer: the update
// engine's job runner and the functions' hooks.
#pragma once

// Installs the job runner under the update engine, and the shell function's
// command runner and the eval function's reader under the functions (at
// start-up, and by tests that run either).
void install_execution_hooks();
