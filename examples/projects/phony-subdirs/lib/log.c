/*
 * Prints a line tagged "[log]"; both callers declare this function themselves, so a signature
 * change must reach them.
 */
#include <stdio.h>
void log_line(const char *s) { printf("[log] %s\n", s); }
