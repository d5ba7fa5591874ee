// Rule lines and name lists.
#include "reader/rule_line.h"

#include "targets/file.h"

void parse_rule_line(std::string, pending_rule&, const char*, unsigned) {}
void store_rule(pending_rule& rule, const char*, unsigned, bool) { rule = pending_rule{}; }
std::vector<std::string> split_name_list(std::string&, std::size_t&, char, bool) { return {}; }
std::vector<std::string> expand_name_wildcards(std::vector<std::string> names) { return names; }
dep_link* names_to_dep_chain(const std::vector<std::string>&) { return nullptr; }
bool expand_tilde(std::string_view, std::string&) { return false; }
