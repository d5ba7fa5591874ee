/*
 * Defines the one shared table; including its header lets the compiler check type and size.
 */
#include "table.h"
const int table[3] = {1, 2, 3};
