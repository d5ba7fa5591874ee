/*
 * Adds 10, 20 and the length of "abc", 3, and prints "xfoo 33".
 */
#include <stdio.h>
#include "xfoo.h"
int main(void) { printf("xfoo %d\n", draw() + input() + util_len("abc")); return 0; }
