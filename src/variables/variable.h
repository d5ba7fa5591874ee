// The variable store: variable records in hash tables, scope chains, origins
// and precedence, assignment lines and the "# Variables" listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct file_record;

// The number is the precedence: a higher origin wins.
enum variable_origin : std::uint8_t {
  origin_default = 0,
  origin_environment = 1,
  origin_file = 2,
  origin_env_override = 3,
  origin_command_line = 4,
  origin_override = 5,
  origin_automatic = 6,
};

enum export_state_value : std::uint8_t {
  export_yes = 0,
  export_no = 1,
  export_if_set = 2,
  export_default = 3,
};

struct variable_record {
  variable_record* hash_next = nullptr;
  std::string name;   // case-sensitive
  std::string value;
  variable_origin origin = origin_default;
  bool recursive = false;
  bool expanding = false;
  // The record this one replaced while that one's value was being expanded
  // (an eval in the expansion redefined the name); none otherwise.
  const variable_record* replaced = nullptr;
  // Only in a target's or a pattern's own table: a "+=" of a name the table
  // did not hold. The value is added, when used, to the value the name has
  // further out along the chain.
  bool append = false;
  // The record of .VARIABLES defined at start-up: while it keeps its default
  // origin, each lookup that finds it gives it the names of the global
  // variables as its value, so that it costs nothing unless referenced.
  bool lists_variable_names = false;
  // Only in a target's or a pattern's own table: defined with "private", so
  // that it is seen by that target alone, never by the targets it causes to
  // be made (see hidden_private).
  bool is_private = false;
  export_state_value export_state = export_default;
};

// A fixed-size hash table (523 global, 23 per file, 13 per pushed scope).
struct variable_table {
  std::vector<variable_record*> buckets;
  explicit variable_table(unsigned bucket_count);
  ~variable_table();
  variable_table(const variable_table&) = delete;
  variable_table& operator=(const variable_table&) = delete;
  // Optional secondary index for constant-time lookups in large tables.
  struct index;
  index* lookup_index = nullptr;
  // True while every record was defined with origin automatic, as in a
  // target's own table and a foreach scope. Such records keep the export
  // state they were made with (only the global table's records are exported
  // or unexported by directives), so they never reach a child's environment
  // and building one passes these tables over: a deep chain of targets costs
  // a hop per table instead of a walk of its buckets.
  bool only_automatic = true;
  // True while every record bears the name of an automatic variable
  // ("@", "%", "<", "?", "^", "+", "*", "|"), as in a target's own table.
  bool only_automatic_names = true;
};

// One table of a scope chain. `next` is only changed by the variable store,
// which remembers facts about each chain and must see every change.
struct scope_link {
  scope_link* next = nullptr;
  variable_table table;
  explicit scope_link(unsigned bucket_count) : table(bucket_count) {}

  // What the store last worked out about the chain from here outwards,
  // valid while `known_as_of` matches its count of chain changes.
  mutable std::uint64_t known_as_of = 0;
  mutable const scope_link* first_searched = nullptr;  // see first_searched_link
  mutable std::size_t length = 0;                      // links from here to the end
  // Whether another link's `next` has ever pointed here. A link no other
  // refers to lies on no other chain, so changing it changes what no other
  // link knows.
  bool referred = false;

  // A file's own link only: the values the file takes from pattern
  // variables (and a double-colon entry from its chain's head), in a link of
  // its own between this one and the outer chain; worked out once.
  scope_link* inherited = nullptr;
  bool inherited_known = false;
  // Whether init_file_scopes has linked this file's link outwards.
  bool outward_linked = false;
  // A scope pushed by foreach, call or let (push_scope). Its names are found
  // through an index of the names such scopes bind, never by walking them, so
  // that a lookup costs the same however deeply calls nest; below them the
  // chain is walked from first_unpushed_link on.
  bool pushed = false;
  ~scope_link() { delete inherited; }
};

extern scope_link global_scope;
extern scope_link* current_scope;

variable_record* set_variable_in_table(std::string_view name, std::string_view value,
                                       variable_origin origin, bool recursive,
                                       variable_table& table);
// Defines in the innermost table of current_scope; in a pushed scope the
// name is bound there for lookups until the scope is popped.
variable_record* set_variable(std::string_view name, std::string_view value,
                              variable_origin origin, bool recursive);
// Defines in the file's own table (init_file_scopes has run for it).
variable_record* set_variable_for_file(std::string_view name, std::string_view value,
                                       variable_origin origin, bool recursive,
                                       file_record* file);
// Looks the name up along current_scope, innermost first; nullptr if absent.
// A target's or pattern's definition yields to a global one from the command
// line (see yields_to_global), as a makefile assignment would.
variable_record* find_variable(std::string_view name);
// The same along the chain from `from` outwards; the link that holds the
// record goes to *where.
variable_record* find_variable_from(std::string_view name, const scope_link* from,
                                    const scope_link** where);
// The first link of the chain from `link` (itself included) that is not a
// pushed scope: where a lookup goes on when the pushed scopes do not bind
// the name, and the link whose private variables it sees.
const scope_link* first_unpushed_link(const scope_link* link);
// Whether a record found at `link` is out of sight of a lookup for the chain
// whose first unpushed link is `owner`: a private variable is seen in its
// target's own table and in the values that target takes from patterns
// (the link after it), nowhere further in along needed_by.
bool hidden_private(const variable_record* record, const scope_link* link,
                    const scope_link* owner);
// Whether a record found at `link` gives way to the global record of its
// name: a target's or pattern's definition without override, when the global
// one comes from the command line (or under -e from the environment); a
// makefile's override of the global one does not stop it.
bool yields_to_global(const variable_record* record, const scope_link* link);
// The record of the name in one table, or nullptr.
variable_record* find_in_variable_table(const variable_table& table, std::string_view name);
// The file's own table, made (linked to the global scope) when missing;
// init_file_scopes links it further when the file's commands are prepared.
variable_table& own_variable_table(file_record* file);
// A "+=" in a target's or a pattern's own table: added to the table's record
// of the name when it has one (expanded first when that one is simple),
// otherwise kept as an addition to the value further out.
variable_record* append_in_own_table(std::string_view name, std::string_view text,
                                     variable_origin origin, variable_table& table);
// Looks the name up in the global table only.
variable_record* find_global_variable(std::string_view name);
// Takes the name out of the global table (a record being expanded is kept
// until the run ends, as a redefined one is); nothing when it is not there.
void remove_global_variable(std::string_view name);
// Adds a word, after one blank, to a simple variable of the global table
// where its value stands (defining it when absent or empty); a definition of
// higher origin is left alone.
variable_record* append_global_word(std::string_view name, std::string_view word,
                                    variable_origin origin);
// The first link from `link` outwards (itself included) that can hold
// anything but automatic variables of automatic origin: the global scope, a
// pushed scope, or a target's table holding other variables; nullptr if none.
// Only such links can hold a variable of another name or one that is
// exported, and a deep chain of targets is passed over in constant time.
const scope_link* first_searched_link(const scope_link* link);
void init_file_scopes(file_record* file);
// Frees the file's own link once its commands have ended, when it holds only
// the automatic variables they were given and no other link refers to it:
// every chain that could pass through it has its own automatic variables in
// front, so nothing can look its records up any more.
void release_file_scope(file_record* file);
// A scope of its own in front of current_scope, for the variables of one
// foreach, call or let (which set_variable then defines there); pop_scope
// drops the innermost one and its variables, and does nothing when
// current_scope is no pushed scope.
void push_scope();
void pop_scope();
void merge_scope_chains(file_record* destination, scope_link* source);
// Removes the name's record from the global table, unless it has an origin a
// definition of `origin` could not replace (a command-line value, unless
// origin is override). False when nothing was removed. The record itself is
// kept until the run ends, since an expansion may still be reading it.
bool undefine_variable(std::string_view name, variable_origin origin);
// The operators: "=", ":=" and "::=", "+=", "?=", "!=".
enum class assignment_kind : std::uint8_t { recursive, simple, append, conditional, shell };

// An assignment line split at its operator; the name is not expanded yet.
struct assignment_parts {
  assignment_kind kind = assignment_kind::recursive;
  std::string_view name_text;   // blanks around it removed
  std::string_view value_text;  // from the first non-blank after the operator
};
// Splits an assignment line; false when the text is not one.
bool split_assignment(std::string_view text, assignment_parts& parts);
// The expanded name of an assignment; an empty one is fatal (at makefile:line
// when makefile is given).
std::string assignment_name(const char* makefile, unsigned line, std::string_view name_text);
// The value a "!=" assigns: the command text expanded and run through the
// shell now, its output converted as the shell function converts it.
std::string shell_assignment_value(std::string_view command_text);
// Performs one assignment in the innermost table of current_scope. A "?=" of
// a defined variable changes nothing and returns the variable.
variable_record* perform_assignment(std::string_view name, assignment_kind kind,
                                    std::string_view value_text, variable_origin origin);
// The words that may come before a global assignment, in any order.
inline bool is_assignment_prefix_word(std::string_view word) {
  return word == "override" || word == "export" || word == "private";
}
// "private" among the prefix words of a global assignment changes nothing:
// takes each such word out of the line from `start` on; true when one was. The word stays where no
// assignment with a name follows it ("private = 1", "export private").
bool drop_private_prefix(std::string& line, std::size_t start);
// Performs an assignment line; nullptr when not one. makefile is nullptr
// outside makefiles (command line).
variable_record* parse_assignment(const char* makefile, unsigned line, std::string_view text,
                                  variable_origin origin);
void print_variables_section();
// One record as the listings show it, each line after the first behind prefix.
void print_variable_entry(const variable_record* record, const char* prefix);
void print_target_variables(const file_record* file);
// The words of the `origin` function ("file", "command line", ...).
const char* origin_function_word(variable_origin origin);
// Empties the global table and resets current_scope (unit tests).
void reset_variables();

// The global variables the reader follows as it reads: each definition or
// change of one (and the emptying of the table) moves its count, so that
// what the reader found out about it is looked up again only when its count
// has moved. The counts start at 1.
enum class followed_variable : std::uint8_t { recipe_prefix, default_goal, count };
// The counts, by followed_variable; read at every line, hence inline.
extern std::uint64_t followed_variable_counts[static_cast<std::size_t>(followed_variable::count)];
inline std::uint64_t followed_variable_changes(followed_variable which) {
  return followed_variable_counts[static_cast<std::size_t>(which)];
}
