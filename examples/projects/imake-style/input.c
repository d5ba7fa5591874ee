/*
 * Supplies 20, the second term of the total that xfoo.c prints.
 */
#include "xfoo.h"
int input(void) { return 20; }
