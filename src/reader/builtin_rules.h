// The built-in rule base: suffix list, suffix rules, pattern rules, variables.
#pragma once

struct file_record;


void install_suffix_list();
void install_builtin_suffix_rules();
void install_builtin_pattern_rules();
void define_builtin_variables();
