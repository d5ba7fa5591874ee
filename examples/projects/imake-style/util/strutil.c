/*
 * Returns a string's length as int; the text must be non-null and null-terminated.
 */
#include <string.h>
#include "xfoo.h"
int util_len(const char *s) { return (int)strlen(s); }
