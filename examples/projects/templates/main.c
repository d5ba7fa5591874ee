/*
 * Calls alpha, then beta, and exits with 0 whatever they return.
 */
#include "plugins.h"
int main(void) { alpha(); beta(); return 0; }
