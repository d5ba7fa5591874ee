// Pattern rules: the ordered list, suffix-rule conversion, limits, listing.
#include "targets/rule.h"

pattern_rule* pattern_rules = nullptr;
pattern_rule* last_pattern_rule = nullptr;
unsigned num_pattern_rules = 0;
unsigned pattern_target_limit = 0;
unsigned pattern_dep_limit = 0;
unsigned pattern_dep_length_limit = 0;

bool make_pattern_rule(std::vector<std::string>, std::vector<std::size_t>, bool, dep_link*,
                       command_block*, bool) {
  return false;
}
bool add_pattern_rule(pattern_rule*, bool) { return false; }
void install_builtin_pattern_rule(const char*, const char*, const char*, bool) {}
void suffix_rule_to_pattern(const char*, const char*, command_block*) {}
void convert_suffix_rules() {}
void measure_pattern_rules() {}
void print_pattern_rules() {}
void free_pattern_rule(pattern_rule*, pattern_rule*) {}
void reset_pattern_rules() {}
