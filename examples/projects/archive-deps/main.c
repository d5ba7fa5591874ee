/*
 * Prints a sum, 5, and a product, 6; OP_ADD and OP_MUL must be strings for %s.
 */
#include <stdio.h>
#include "calc.h"
#include "ops.h"
int main(void) { printf("2 %s 3 = %d, 2 %s 3 = %d\n", OP_ADD, add(2, 3), OP_MUL, mul(2, 3)); return 0; }
