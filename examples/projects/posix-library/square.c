/*
 * Multiplies a side by itself in double, so 2 gives 4.
 */
#include "shapes.h"
double square(double a) { return a * a; }
