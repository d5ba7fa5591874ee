// The one instance of the run's settings.
#include "support/settings.h"

switch_values switches;
bool posix_mode = false;
bool jobs_one_at_a_time = false;
bool commands_in_one_shell = false;
