/*
 * Doubles an int: 21 gives 42; the result must fit in int.
 */
#include "util.h"
int twice(int x) { return 2 * x; }
