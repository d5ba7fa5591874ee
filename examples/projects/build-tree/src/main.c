/*
 * Squares 4 and emits 16; a "debug: " prefix depends on how emit.c was compiled.
 */
#include <stdio.h>
#include "core/core.h"
#include "io/io.h"
int main(void) { emit(compute(4)); return 0; }
