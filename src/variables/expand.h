// The expansion engine: variable references, computed names, substitution
// references and function calls, and the word-substitution operations.
#pragma once

#include <string>
#include <string_view>

#include "support/text_utils.h"

struct file_record;
struct scope_link;
struct variable_record;

// Appends the expansion of text to out. Re-entrant: the core every other form uses.
void expand_append(std::string& out, std::string_view text);
// Expands into the shared buffer; the view is valid until the next expand_text.
std::string_view expand_text(std::string_view text);
// With a file: in the file's scope chain and at the position of its commands.
std::string_view expand_text_for_file(std::string_view text, file_record* file);
// The same expansion into a new string the caller owns.
std::string expand_to_new_string(std::string_view text, file_record* file = nullptr);
// What the reference $(NAME) gives for the file (in the chain in force without
// one), without parsing a reference: value holds it; false, with value
// empty, when NAME is not defined there.
bool expand_variable_for_file(std::string_view name, file_record* file, std::string& value);
// The expansion of a recursive variable's value, with the self-reference check.
std::string expand_recursive_value(variable_record* variable);
// Appends the value of a variable found in the chain at `where`: the text of
// a simple one, the expansion of a recursive one and, for a target's "+=",
// the value further out, a blank and the expansion of the addition.
void append_variable_value(std::string& out, variable_record* variable, const scope_link* where);

// The closing bracket for an opening "(" or "{".
inline char closing_bracket_for(char opening) { return opening == '(' ? ')' : '}'; }
// Position of the closing bracket that takes the count below zero, scanning
// from pos and counting only brackets of the opening's own kind; no_position
// when there is none.
std::size_t find_closing_bracket(std::string_view text, std::size_t pos, char opening);
// Position just after the reference whose opening bracket ("(" or "{" after
// a "$") stands at open, its end found as find_closing_bracket finds it; the
// end of the text when nothing closes it.
std::size_t after_reference(std::string_view text, std::size_t open);
// The bracket that closes the opening one at text[open], as find_closing_bracket
// finds it from open + 1; no_position when none does. Within a long text being
// expanded the answer comes from an index of all its brackets, so that deeply
// nested references and calls cost linear time.
std::size_t closing_bracket_of(std::string_view text, std::size_t open);

// Appends text with occurrences of from replaced by to (see the flags).
void substitute_text(std::string& out, std::string_view text, std::string_view from,
                     std::string_view to, bool whole_words, bool suffix_only);
// Appends the words of text, those matching pattern rewritten by replacement.
// percent positions may be no_position, in which case they are looked up
// (removing quoting backslashes from the given copies).
void pattern_substitute(std::string& out, std::string_view text, std::string pattern,
                        std::string replacement, std::size_t pattern_percent = no_position,
                        std::size_t replacement_percent = no_position);
// Whether word matches pattern (percent = position of its "%", or no_position).
bool word_matches_pattern(std::string_view pattern, std::size_t percent, std::string_view word);
