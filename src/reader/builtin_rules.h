// The built-in rule base: suffix list, suffix rules, pattern rules, variables.
#pragma once

struct file_record;


void install_suffix_list();
void install_builtin_suffix_rules();
void install_builtin_pattern_rules();
// The variables naming the usual tools; none under -R.
void define_builtin_variables();
// For a -r that a makefile's MAKEFLAGS gave: takes the built-in suffixes out
// of the suffix list and the built-in commands off the suffix rules that no
// makefile gave commands of its own, before suffix rules are converted.
void drop_builtin_rules();
// For such a -R: takes out the built-in variables no makefile or command
// line has set.
void drop_builtin_variables();
