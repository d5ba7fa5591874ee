/*
 * Prints "3 4", since %g drops the trailing zeros of both doubles.
 */
#include <stdio.h>
#include "shapes.h"
int main(void) { printf("%g %g\n", circle(1), square(2)); return 0; }
