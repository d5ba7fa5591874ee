/*
 * Adds two ints for main.c, where add(2, 3) gives 5.
 */
#include "calc.h"
int add(int a, int b) { return a + b; }
