/*
 * Greets with PACKAGE_STRING, which must be usable as a C string.
 */
#include <stdio.h>
#include "config.h"
#include "greet.h"
int main(void) { greet(PACKAGE_STRING); return 0; }
