/*
 * Prints a banner from VERSION and PREFIX, which must both be strings for %s.
 */
#include <stdio.h>
#include "config.h"
int main(void) { printf("banner %s in %s\n", VERSION, PREFIX); return 0; }
