/*
 * Prints one int per line, prefixed on that same line with "debug: " when DEBUG is defined at
 * compile time.
 */
#include <stdio.h>
#include "io/io.h"
void emit(int v) {
#ifdef DEBUG
  printf("debug: ");
#endif
  printf("%d\n", v);
}
