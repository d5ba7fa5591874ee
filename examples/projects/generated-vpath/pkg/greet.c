/*
 * Prints a greeting ending in shout(20), which is 21; the local prototype must match lib/shout.c.
 */
#include <stdio.h>
#include "greet.h"
int shout(int);
void greet(const char *s) { printf("hello from %s, %d\n", s, shout(20)); }
