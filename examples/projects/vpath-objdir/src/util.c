/*
 * Returns the constant 7; including util.h lets the compiler check the signature.
 */
#include "util.h"
int util(void) { return 7; }
