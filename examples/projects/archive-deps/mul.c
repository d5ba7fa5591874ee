/*
 * Multiplies two ints for main.c, where mul(2, 3) gives 6.
 */
#include "calc.h"
int mul(int a, int b) { return a * b; }
