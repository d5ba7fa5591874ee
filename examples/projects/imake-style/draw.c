/*
 * Supplies 10, the first term of the total that xfoo.c prints.
 */
#include "xfoo.h"
int draw(void) { return 10; }
