// Name lists: the lists of file names that rule lines, the built-in rules and
// the wildcard function go through ("./" stripping, archive-member groups, "~"
// and wildcard expansion), and their dependency chains.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct dep_link;

// Splits text from cursor up to stop (0 for none) into names; leaves cursor at
// the stop character or the end.
std::vector<std::string> split_name_list(std::string& text, std::size_t& cursor, char stop,
                                         bool strip_dot_slash);
// Whether the text from `from` on is a plain name list: without a character
// that quotes, a wildcard, an archive member's parentheses, "~" or "|", so
// that splitting it at blanks (and stripping "./") gives the names a general
// split and expansion would give.
bool is_plain_name_text(const std::string& text, std::size_t from);
// split_name_list with stripping, for a plain text.
std::vector<std::string> split_plain_name_list(const std::string& text, std::size_t& cursor,
                                               char stop);
// prerequisite_chain of the names of a plain text from cursor to its end;
// false (and no chain) when the text holds a word ".WAIT".
bool plain_prerequisite_chain(const std::string& text, std::size_t cursor, dep_link*& chain);
// The name without leading "./" pairs and the slashes after them; "./" when
// nothing else remains.
std::string_view strip_dot_slash(std::string_view name);
// Replaces each name by its wildcard (and "~", and member) expansions.
std::vector<std::string> expand_name_wildcards(std::vector<std::string> names);
// Turns names into a dep_link chain in order.
dep_link* names_to_dep_chain(std::vector<std::string> names);
// The chain of a rule's prerequisite names: those after a word "|" are
// order-only, and the first link after a word ".WAIT" is marked to wait for
// those before it (the words themselves give no link); each name is
// wildcard-expanded.
dep_link* prerequisite_chain(std::vector<std::string> names);
// "~" or "~user" expanded; false when no home directory is found.
bool expand_tilde(std::string_view name, std::string& result);
