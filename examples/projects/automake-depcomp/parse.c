/*
 * Turns decimal text into an int through atoi, so text without a leading number gives 0.
 */
#include <stdlib.h>
#include "parse.h"
int parse(const char *s) { return atoi(s); }
