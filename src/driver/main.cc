// Program entry: hands the arguments and the environment to the driver.
#include "driver/driver.h"

int main(int argc, char** argv, char** envp) { return run_main(argc, argv, envp); }
