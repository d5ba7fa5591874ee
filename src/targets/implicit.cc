// Implicit rule search (being written).
#include "targets/implicit.h"

bool find_implicit_rule(file_record*, unsigned) { return false; }
