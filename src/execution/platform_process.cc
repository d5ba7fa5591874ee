// The process services of the platform layer: starting, waiting for and
// signalling children, the program's own pid and the load average.
#include "execution/platform.h"

pid_t platform_layer::spawn_process(const spawn_request&) { return -1; }
pid_t platform_layer::wait_for_child(int*, bool) { return -1; }
int platform_layer::send_signal(pid_t, int) { return -1; }
pid_t platform_layer::own_pid() { return 0; }
bool platform_layer::load_average(double&) { return false; }
