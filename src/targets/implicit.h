// Implicit rule search: finds a pattern rule for a file without commands.
#pragma once

struct file_record;

// Whether a rule was found; on success the file has its dependencies,
// commands and stem.
bool find_implicit_rule(file_record* file, unsigned depth);
