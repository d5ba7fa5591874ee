// The built-in rule base: suffix list, suffix rules, pattern rules, variables.
#pragma once

struct file_record;

// The record of ".SUFFIXES", whose dependencies are the suffix list.
extern file_record* suffixes_file;

void install_suffix_list();
void install_builtin_suffix_rules();
void install_builtin_pattern_rules();
void define_builtin_variables();
