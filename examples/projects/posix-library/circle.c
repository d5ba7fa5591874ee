/*
 * Computes 3 * r * r in double, so a radius of 1 gives 3.
 */
#include "shapes.h"
double circle(double r) { return 3 * r * r; }
