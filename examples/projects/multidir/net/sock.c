/*
 * Derives the port from BASE, so 21 gives 22; changing BASE changes main.c's output too.
 */
#include "config.h"
#include "sock.h"
int port(void) { return BASE + 1; }
