// Program entry: hands the arguments and the environment to the driver, which
// runs on a large stack of its own so that deep dependency chains fit.
#include "driver/driver.h"
#include "platform/big_stack.h"

int main(int argc, char** argv, char** envp) {
  return call_on_big_stack(program_stack_bytes, run_main, argc, argv, envp);
}
