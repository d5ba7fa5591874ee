/*
 * Prints "util says 7", taking the number from util.c.
 */
#include <stdio.h>
#include "util.h"
int main(void) { printf("util says %d\n", util()); return 0; }
