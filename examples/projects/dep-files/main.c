/*
 * Sums the three entries of the shared table and prints 6.
 */
#include <stdio.h>
#include "table.h"
int main(void) { printf("%d\n", table[0] + table[1] + table[2]); return 0; }
