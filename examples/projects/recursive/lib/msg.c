/*
 * Joins "v" and VERSION at compile time, so VERSION must be a string literal; callers must not
 * free the result.
 */
#include "version.h"
const char *msg(void) { return "v" VERSION; }
