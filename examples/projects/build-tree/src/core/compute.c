/*
 * Squares an int: 4 gives 16; the product must fit in int.
 */
#include "core/core.h"
int compute(int x) { return x * x; }
