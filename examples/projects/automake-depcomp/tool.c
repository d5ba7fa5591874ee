/*
 * Prints 42 after passing it as text through parse.
 */
#include <stdio.h>
#include "parse.h"
int main(void) { printf("%d\n", parse("42")); return 0; }
