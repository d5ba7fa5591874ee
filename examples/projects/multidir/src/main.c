/*
 * Prints "42 22", both derived from BASE; port is declared here because sock.h is not included.
 */
#include <stdio.h>
#include "config.h"
#include "util.h"
int port(void);
int main(void) { printf("%d %d\n", twice(BASE), port()); return 0; }
