// The variable store: fixed-size hash tables of variable records, scope chains
// walked innermost first, the precedence of origins, assignment lines and the
// "# Variables" listing.
//
// The buckets keep the listing order (newest record at the head of its
// bucket). Large tables also carry an exact-name index so that a lookup stays
// constant-time however many variables a makefile defines.
#include "variables/variable.h"

#include <cstdio>
#include <iterator>
#include <memory>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/file.h"
#include "variables/expand.h"
#include "variables/functions.h"
#include "variables/target_variables.h"

namespace {

constexpr unsigned global_buckets = 523;
constexpr unsigned file_buckets = 23;
constexpr unsigned pushed_buckets = 13;
// Tables at least this large get the secondary index.
constexpr unsigned indexed_table_minimum = 100;

// Deletes every record of the buckets and leaves them empty.
void delete_records(std::vector<variable_record*>& buckets) {
  for (variable_record*& head : buckets) {
    while (head != nullptr) {
      variable_record* next = head->hash_next;
      delete head;
      head = next;
    }
  }
}

}  // namespace

struct variable_table::index {
  name_index<variable_record> by_name{false};
};

variable_table::variable_table(unsigned bucket_count) : buckets(bucket_count, nullptr) {
  if (bucket_count >= indexed_table_minimum) lookup_index = new index;
}

variable_table::~variable_table() {
  delete_records(buckets);
  delete lookup_index;
}

scope_link global_scope(global_buckets);
scope_link* current_scope = &global_scope;

namespace {

// The names of the followed variables, in the order of followed_variable.
constexpr std::string_view followed_names[] = {".RECIPEPREFIX", ".DEFAULT_GOAL"};
static_assert(std::size(followed_names) == std::size(followed_variable_counts));

// A definition or change of the name in the table: a followed variable's
// count moves. Other names cost one comparison of their first character.
void note_change(const variable_table& table, std::string_view name) {
  if (name.empty() || name[0] != '.' || &table != &global_scope.table) return;
  for (std::size_t i = 0; i < std::size(followed_names); ++i)
    if (name == followed_names[i]) ++followed_variable_counts[i];
}

}  // namespace

std::uint64_t followed_variable_counts[] = {1, 1};

namespace {

variable_record* find_in_bucket(variable_record* head, std::string_view name) {
  for (; head != nullptr; head = head->hash_next)
    if (head->name == name) return head;
  return nullptr;
}

// The two hashes of a name, each computed once and only when needed: the
// bucket hash for tables without an index and for the listing order, the
// index's own hash for indexed tables.
class lazy_hash {
 public:
  explicit lazy_hash(std::string_view name) : name_(name) {}
  std::uint32_t bucket() {
    if (!bucket_known_) bucket_ = name_hash(name_), bucket_known_ = true;
    return bucket_;
  }
  std::uint64_t index() {
    if (!index_known_) index_ = name_index_base::hash_of(name_), index_known_ = true;
    return index_;
  }

 private:
  std::string_view name_;
  std::uint32_t bucket_ = 0;
  std::uint64_t index_ = 0;
  bool bucket_known_ = false;
  bool index_known_ = false;
};

// The value of .VARIABLES: the names of the global variables in listing
// order, made afresh, unless a makefile has given the name a value of its own.
void list_variable_names(variable_record* record) {
  if (record->origin != origin_default) return;
  record->value.clear();
  for (const variable_record* head : global_scope.table.buckets) {
    for (const variable_record* r = head; r != nullptr; r = r->hash_next) {
      if (!record->value.empty()) record->value.push_back(' ');
      record->value.append(r->name);
    }
  }
}

// Every lookup ends here, so that a found .VARIABLES holds the names now defined.
variable_record* as_found(variable_record* record) {
  if (record != nullptr && record->lists_variable_names) [[unlikely]]
    list_variable_names(record);
  return record;
}

variable_record* find_in_table(const variable_table& table, std::string_view name,
                               lazy_hash& hash) {
  if (table.lookup_index != nullptr)
    return as_found(table.lookup_index->by_name.find(name, hash.index()));
  return as_found(find_in_bucket(table.buckets[hash.bucket() % table.buckets.size()], name));
}

// Puts a record at the head of its bucket and into the index.
void insert_record(variable_table& table, variable_record* record, lazy_hash& hash) {
  variable_record*& head = table.buckets[hash.bucket() % table.buckets.size()];
  record->hash_next = head;
  head = record;
  if (table.lookup_index != nullptr)
    table.lookup_index->by_name.insert(record->name, hash.index(), record);
}

void empty_table(variable_table& table) {
  delete_records(table.buckets);
  if (table.lookup_index != nullptr) table.lookup_index->by_name.clear();
}

// Merged file tables compare names as file names are compared.
bool find_same_name(const variable_record* head, std::string_view name) {
  for (; head != nullptr; head = head->hash_next)
    if (same_file_name(head->name, name)) return true;
  return false;
}

// --- What the store remembers about chains -----------------------------------

// Counts the changes that can alter what a link knows about its chain: a
// link's `next`, or a table coming to hold other than automatic variables.
std::uint64_t chain_changes = 1;

bool is_automatic_variable_name(std::string_view name) {
  return name.size() == 1 && std::string_view("@%<?^+*|").find(name[0]) != std::string_view::npos;
}

bool passed_over(const scope_link* link) {
  return link != &global_scope && link->table.only_automatic && link->table.only_automatic_names;
}

// Notes the kind of a record entering a table.
void note_record(variable_table& table, std::string_view name, variable_origin origin) {
  bool was_automatic = table.only_automatic && table.only_automatic_names;
  if (origin != origin_automatic) table.only_automatic = false;
  if (!is_automatic_variable_name(name)) table.only_automatic_names = false;
  if (was_automatic && !(table.only_automatic && table.only_automatic_names)) ++chain_changes;
}

void relink(scope_link* link, scope_link* next) {
  if (link->next == next) return;
  link->next = next;
  if (next != nullptr) next->referred = true;
  if (link->referred)
    ++chain_changes;
  else
    link->known_as_of = 0;
}

// Works out, from the outermost stale link inwards, the length and the first
// searched link of every link from `link` on whose facts are stale.
void learn_chain(const scope_link* link) {
  std::vector<const scope_link*> stale;
  const scope_link* known = link;
  for (; known != nullptr && known->known_as_of != chain_changes; known = known->next)
    stale.push_back(known);
  const scope_link* searched = known != nullptr ? known->first_searched : nullptr;
  std::size_t length = known != nullptr ? known->length : 0;
  for (auto at = stale.rbegin(); at != stale.rend(); ++at) {
    const scope_link* l = *at;
    if (!passed_over(l)) searched = l;
    l->first_searched = searched;
    l->length = ++length;
    l->known_as_of = chain_changes;
  }
}

// The link, its facts brought up to date.
const scope_link* known(const scope_link* link) {
  if (link->known_as_of != chain_changes) learn_chain(link);
  return link;
}

std::size_t chain_length(const scope_link* link) { return known(link)->length; }

// Whether the chain starting at `from` passes through `target`. It can only
// if the target is referred to and the chain is longer, by as many links as
// lie between them.
bool chain_contains(const scope_link* from, const scope_link* target) {
  if (from == nullptr || !target->referred) return from == target;
  std::size_t from_length = chain_length(from);
  std::size_t target_length = chain_length(target);
  if (from_length < target_length) return false;
  for (std::size_t k = from_length - target_length; k > 0; --k) from = from->next;
  return from == target;
}

}  // namespace

const scope_link* first_searched_link(const scope_link* link) {
  return link != nullptr ? known(link)->first_searched : nullptr;
}

// --- Pushed scopes and the names they bind --------------------------------------

namespace {

// A scope pushed in front of the chain in force. Scopes are pushed and
// popped in nesting order, and a run of pushed scopes stacked on each other
// is a segment, known by the serial of its lowest scope. A chain switched to
// in the middle of a run (an eval reads in the global scope) starts a
// segment of its own, so that the scopes of the run below it stay out of
// sight.
struct pushed_scope : scope_link {
  using scope_link::scope_link;
  std::uint64_t serial = 0;           // the order of pushing, from 1
  std::uint64_t segment = 0;          // the serial of the segment's lowest scope
  const scope_link* below = nullptr;  // the first link under the segment
  std::size_t bindings_before = 0;    // the length of binding_log when pushed
};

std::uint64_t scopes_pushed = 0;

const pushed_scope* as_pushed(const scope_link* link) {
  return static_cast<const pushed_scope*>(link);
}

// Every name a pushed scope has bound, with its bindings in the order made
// (oldest first); a name's entry stays, empty, once its scopes are popped.
struct scope_binding {
  variable_record* record;
  const pushed_scope* scope;
};
struct bound_name {
  std::vector<scope_binding> bindings;
};
name_index<bound_name> bound_names{false};
std::vector<std::unique_ptr<bound_name>> bound_name_entries;
// The names of every binding in force, in the order made, so that popping a
// scope ends its bindings without looking its names up.
std::vector<bound_name*> binding_log;

// Binds the record's name in the scope, or, when the scope binds the name
// already, to this record (the one that now holds its value there).
void bind_name(variable_record* record, const pushed_scope* scope, lazy_hash& hash) {
  bound_name* entry = bound_names.find(record->name, hash.index());
  if (entry == nullptr) {
    entry = bound_name_entries.emplace_back(std::make_unique<bound_name>()).get();
    bound_names.insert(record->name, hash.index(), entry);
  } else if (!entry->bindings.empty() && entry->bindings.back().scope == scope) {
    entry->bindings.back().record = record;
    return;
  }
  entry->bindings.push_back({record, scope});
  binding_log.push_back(entry);
}

// The binding of the name that the chain from `from` sees: the newest one
// made no later than `from`, when it lies in from's segment. Looked up from
// the innermost scope, the name's newest binding decides at once.
variable_record* find_bound(std::string_view name, lazy_hash& hash, const pushed_scope* from,
                            const scope_link** where) {
  const bound_name* entry = bound_names.find(name, hash.index());
  if (entry == nullptr) return nullptr;
  for (auto b = entry->bindings.rbegin(); b != entry->bindings.rend(); ++b) {
    if (b->scope->serial > from->serial) continue;
    if (b->scope->segment != from->segment) return nullptr;
    *where = b->scope;
    return b->record;
  }
  return nullptr;
}

// The bindings of the scope end with it (they are the newest).
void unbind_scope(const pushed_scope* scope) {
  while (binding_log.size() > scope->bindings_before) {
    binding_log.back()->bindings.pop_back();
    binding_log.pop_back();
  }
}

void forget_bindings() {
  bound_names.clear();
  bound_name_entries.clear();
  binding_log.clear();
}

}  // namespace

const scope_link* first_unpushed_link(const scope_link* link) {
  return link->pushed ? as_pushed(link)->below : link;
}

bool hidden_private(const variable_record* record, const scope_link* link,
                    const scope_link* owner) {
  return record->is_private && link != owner && link != owner->inherited;
}

namespace {

// The origin a definition takes: under -e the environment's count as overriding.
variable_origin effective_origin(variable_origin origin) {
  bool overrides = switches.environment_overrides != 0;
  return overrides && origin == origin_environment ? origin_env_override : origin;
}

// Whether a definition of the (effective) origin replaces the record. Under
// -e a record from the environment first becomes overriding.
bool replaces(variable_record* record, variable_origin origin) {
  if (switches.environment_overrides != 0 && record->origin == origin_environment)
    record->origin = origin_env_override;
  return origin >= record->origin;
}

// Records whose value was being expanded when they were redefined (by an
// eval in that very expansion), and records taken out by undefine: kept,
// with their old text, until the run ends, since an expansion and its caller
// may still read them.
std::vector<std::unique_ptr<variable_record>> replaced_records;

// A record that is to get a new value while its old one is being expanded
// hands its place in the table to a copy, which gets the new value.
variable_record* record_for_new_value(variable_table& table, variable_record* record,
                                      lazy_hash& hash) {
  if (!record->expanding) return record;
  auto* copy = new variable_record(*record);
  copy->expanding = false;
  copy->replaced = record;
  variable_record** link = &table.buckets[hash.bucket() % table.buckets.size()];
  while (*link != record) link = &(*link)->hash_next;
  *link = copy;
  if (table.lookup_index != nullptr) {
    table.lookup_index->by_name.erase(record->name, record);
    table.lookup_index->by_name.insert(copy->name, hash.index(), copy);
  }
  record->hash_next = nullptr;
  replaced_records.emplace_back(record);
  return copy;
}

}  // namespace

variable_record* set_variable_in_table(std::string_view name, std::string_view value,
                                       variable_origin origin, bool recursive,
                                       variable_table& table) {
  lazy_hash hash(name);
  variable_record* record = find_in_table(table, name, hash);
  origin = effective_origin(origin);
  note_record(table, name, origin);
  note_change(table, name);
  if (record != nullptr) {
    if (!replaces(record, origin)) return record;
    record = record_for_new_value(table, record, hash);
    record->value.assign(value);
    record->origin = origin;
    record->recursive = recursive;
    record->append = false;
    return record;
  }
  record = new variable_record;
  record->name.assign(name);
  record->value.assign(value);
  record->origin = origin;
  record->recursive = recursive;
  insert_record(table, record, hash);
  return record;
}

variable_record* set_variable(std::string_view name, std::string_view value,
                              variable_origin origin, bool recursive) {
  variable_table& table = current_scope->table;
  variable_record* record = set_variable_in_table(name, value, origin, recursive, table);
  if (current_scope->pushed) {
    lazy_hash hash(name);
    bind_name(record, as_pushed(current_scope), hash);
  }
  return record;
}

variable_record* set_variable_for_file(std::string_view name, std::string_view value,
                                       variable_origin origin, bool recursive,
                                       file_record* file) {
  if (file->variables == nullptr) init_file_scopes(file);
  return set_variable_in_table(name, value, origin, recursive, file->variables->table);
}

variable_record* find_variable(std::string_view name) {
  // Outside foreach loops and target commands only the global table is in force.
  if (current_scope == &global_scope) return find_global_variable(name);
  const scope_link* where = nullptr;
  return find_variable_from(name, current_scope, &where);
}

bool yields_to_global(const variable_record* record, const scope_link* link) {
  if (link == &global_scope || record->origin == origin_automatic) return false;
  const variable_record* global = find_global_variable(record->name);
  if (global == nullptr) return false;
  // Only a definition from outside the makefiles wins: the command line's,
  // and under -e the environment's, as if a definition had met it. An
  // override in a makefile leaves the targets' own values in force.
  variable_origin origin = effective_origin(global->origin);
  bool from_outside = origin == origin_command_line || origin == origin_env_override;
  return from_outside && origin > record->origin;
}

variable_record* find_variable_from(std::string_view name, const scope_link* from,
                                    const scope_link** where) {
  if (from == &global_scope) {
    *where = from;
    return find_global_variable(name);
  }
  lazy_hash hash(name);
  if (from->pushed) {
    if (variable_record* bound = find_bound(name, hash, as_pushed(from), where)) return bound;
    from = first_unpushed_link(from);
  }
  const scope_link* owner = first_unpushed_link(current_scope);
  // Other names than the automatic ones pass over the tables that hold only those.
  bool automatic = is_automatic_variable_name(name);
  auto step = [automatic](const scope_link* link) {
    return automatic ? link : first_searched_link(link);
  };
  for (const scope_link* link = step(from); link != nullptr; link = step(link->next)) {
    variable_record* record = find_in_table(link->table, name, hash);
    if (record == nullptr || hidden_private(record, link, owner) ||
        yields_to_global(record, link))
      continue;
    *where = link;
    return record;
  }
  return nullptr;
}

variable_record* find_in_variable_table(const variable_table& table, std::string_view name) {
  lazy_hash hash(name);
  return find_in_table(table, name, hash);
}

variable_table& own_variable_table(file_record* file) {
  if (file->variables == nullptr) {
    file->variables = new scope_link(file_buckets);
    relink(file->variables, &global_scope);
  }
  return file->variables->table;
}

variable_record* append_in_own_table(std::string_view name, std::string_view text,
                                     variable_origin origin, variable_table& table) {
  variable_record* record = find_in_variable_table(table, name);
  if (record == nullptr) {
    record = set_variable_in_table(name, text, origin, true, table);
    record->append = true;
    return record;
  }
  variable_origin effective = effective_origin(origin);
  if (!replaces(record, effective)) return record;
  std::string addition =
      record->recursive ? std::string(text) : expand_to_new_string(text);
  record->value.append(1, ' ').append(addition);
  record->origin = effective;
  return record;
}

variable_record* find_global_variable(std::string_view name) {
  return as_found(global_scope.table.lookup_index->by_name.find(name));
}

namespace {

// Takes the record, found under the hash, out of the global table's bucket
// and index.
void unlink_global_record(variable_record* record, lazy_hash& hash) {
  variable_table& table = global_scope.table;
  variable_record** link = &table.buckets[hash.bucket() % table.buckets.size()];
  while (*link != record) link = &(*link)->hash_next;
  *link = record->hash_next;
  table.lookup_index->by_name.erase(record->name, hash.index(), record);
  record->hash_next = nullptr;
}

}  // namespace

void remove_global_variable(std::string_view name) {
  lazy_hash hash(name);
  variable_record* record = global_scope.table.lookup_index->by_name.find(name, hash.index());
  if (record == nullptr) return;
  unlink_global_record(record, hash);
  if (record->expanding)
    replaced_records.emplace_back(record);
  else
    delete record;
}

variable_record* append_global_word(std::string_view name, std::string_view word,
                                    variable_origin origin) {
  variable_record* record = find_global_variable(name);
  if (record == nullptr || record->value.empty())
    return set_variable_in_table(name, word, origin, false, global_scope.table);
  variable_origin effective = effective_origin(origin);
  if (!replaces(record, effective)) return record;
  note_change(global_scope.table, name);
  record->value.append(1, ' ').append(word);
  record->origin = effective;
  record->recursive = false;
  return record;
}

bool undefine_variable(std::string_view name, variable_origin origin) {
  lazy_hash hash(name);
  variable_record* record = global_scope.table.lookup_index->by_name.find(name, hash.index());
  if (record == nullptr || !replaces(record, effective_origin(origin))) return false;
  note_change(global_scope.table, name);
  unlink_global_record(record, hash);
  // Kept whether or not it is being expanded: an assignment that reads it
  // ("X += $(eval undefine X)") may still hold it.
  replaced_records.emplace_back(record);
  return true;
}

namespace {

// The outer link of a file's chain: its needed_by's chain, or the global
// scope, with the file's inherited values in between when it has any.
// A chain that came back to the file would make lookups loop for ever.
void link_outwards(file_record* file) {
  scope_link* own = file->variables;
  if (!own->inherited_known) {
    own->inherited_known = true;
    own->inherited = inherited_scope_link(file);
  }
  file_record* parent = file->needed_by;
  bool usable = parent != nullptr && !chain_contains(parent->variables, own);
  scope_link* outer = usable ? parent->variables : &global_scope;
  // The inherited link is linked outwards first, while no other refers to it.
  if (own->inherited != nullptr) {
    relink(own->inherited, outer);
    outer = own->inherited;
  }
  relink(own, outer);
  own->outward_linked = true;
}

bool linked_outwards(const file_record* file) {
  return file->variables != nullptr && file->variables->outward_linked;
}

}  // namespace

void init_file_scopes(file_record* file) {
  if (file->variables == nullptr) file->variables = new scope_link(file_buckets);
  // The targets above whose chain is not linked yet (most have none; those
  // with variables of their own have one from reading) are linked first,
  // walking up the needed_by links rather than recursing along them. Each
  // link met is marked at once, so that a walk round a cycle stops.
  file->variables->outward_linked = true;
  file_record* top = file;
  while (top->needed_by != nullptr && !linked_outwards(top->needed_by)) {
    top = top->needed_by;
    if (top->variables == nullptr) top->variables = new scope_link(file_buckets);
    top->variables->outward_linked = true;
  }
  // Linked from the bottom up, each loop test only meets the links made so far.
  if (top != file) {
    for (file_record* f = file->needed_by; f != top; f = f->needed_by) link_outwards(f);
    link_outwards(top);
  }
  link_outwards(file);
}

void release_file_scope(file_record* file) {
  scope_link* own = file->variables;
  if (own == nullptr || own->referred || !passed_over(own)) return;
  file->variables = nullptr;
  delete own;
}

void push_scope() {
  auto* link = new pushed_scope(pushed_buckets);
  link->pushed = true;
  link->serial = ++scopes_pushed;
  bool on_pushed = current_scope->pushed;
  link->segment = on_pushed ? as_pushed(current_scope)->segment : link->serial;
  link->below = on_pushed ? as_pushed(current_scope)->below : current_scope;
  link->bindings_before = binding_log.size();
  // A new link that no other refers to: nothing remembered changes. Its
  // variable is set once it is in place, so it counts as holding other names
  // from the start rather than changing what the chains below it know.
  link->next = current_scope;
  current_scope->referred = true;
  link->table.only_automatic_names = false;
  current_scope = link;
}

void pop_scope() {
  scope_link* link = current_scope;
  if (!link->pushed) return;
  auto* pushed = static_cast<pushed_scope*>(link);
  unbind_scope(pushed);
  current_scope = link->next;
  delete pushed;
}

void merge_scope_chains(file_record* destination, scope_link* source) {
  if (source == nullptr) return;
  if (destination->variables == nullptr) {
    destination->variables = source;
    return;
  }
  if (destination->variables == source) return;
  variable_table& into = destination->variables->table;
  for (variable_record*& head : source->table.buckets) {
    while (head != nullptr) {
      variable_record* record = head;
      head = record->hash_next;
      lazy_hash hash(record->name);
      if (find_same_name(into.buckets[hash.bucket() % into.buckets.size()], record->name)) {
        delete record;
      } else {
        note_record(into, record->name, record->origin);
        insert_record(into, record, hash);
      }
    }
  }
  if (source->table.lookup_index != nullptr) source->table.lookup_index->by_name.clear();
}

// --- Assignment lines -------------------------------------------------------

namespace {

// Position just after the bracket that closes the one at open, counting nested
// pairs of the same kind; the end of the text when nothing closes it.
std::size_t skip_reference(std::string_view text, std::size_t open) {
  char opening = text[open];
  char closing = opening == '(' ? ')' : '}';
  unsigned depth = 0;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == opening) {
      ++depth;
    } else if (text[i] == closing) {
      if (depth == 0) return i + 1;
      --depth;
    }
  }
  return text.size();
}

struct assignment_operator {
  assignment_kind kind;
  std::size_t start;   // position of the operator
  std::size_t length;  // 1 for "=", 3 for "::=", 2 for the others
};

// The characters the operator search stops at; the others are passed over
// in bulk.
struct operator_stops {
  bool stop[256] = {};
  constexpr operator_stops() {
    for (unsigned char c : std::string_view("=:#$")) stop[c] = true;
  }
};
constexpr operator_stops assignment_stops;

// Finds the operator at the first "=" outside references, provided no "#"
// and no rule colon comes before it; the characters right before that "="
// (":", "::", "+", "?", "!") belong to the operator. False when there is
// none. A "+", "?" or "!" is only looked at once its "=" is met, and only
// when it is not the character a "$" took.
bool find_assignment_operator(std::string_view text, assignment_operator& op) {
  std::size_t i = 0;
  std::size_t plain_from = 0;  // the first character no "$" took
  while (i < text.size()) {
    char c = text[i];
    if (!assignment_stops.stop[static_cast<unsigned char>(c)]) {
      ++i;
      continue;
    }
    char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (c == '#') return false;
    if (c == '=') {
      char before = i > plain_from ? text[i - 1] : '\0';
      if (before == '+')
        op = {assignment_kind::append, i - 1, 2};
      else if (before == '?')
        op = {assignment_kind::conditional, i - 1, 2};
      else if (before == '!')
        op = {assignment_kind::shell, i - 1, 2};
      else
        op = {assignment_kind::recursive, i, 1};
      return true;
    }
    if (c == ':') {
      if (next == ':' && i + 2 < text.size() && text[i + 2] == '=') {
        op = {assignment_kind::simple, i, 3};
        return true;
      }
      if (next != '=') return false;
      op = {assignment_kind::simple, i, 2};
      return true;
    }
    i = next == '(' || next == '{' ? skip_reference(text, i + 1) : i + 2;
    plain_from = i;
  }
  return false;
}

// The value stored by "+=": the old value, one space, the new text (expanded
// first when the variable is simple).
variable_record* append_to_variable(std::string_view name, std::string_view value_text,
                                    variable_origin origin) {
  variable_record* old = find_variable(name);
  if (old == nullptr) return set_variable(name, value_text, origin, true);
  bool recursive = old->recursive;
  std::string addition = recursive ? std::string(value_text) : expand_to_new_string(value_text);
  // Usually the definition replaces the very record it extends: the text is
  // then added where it stands, so that a long run of "+=" lines does not
  // copy the growing value each time.
  variable_table& table = current_scope->table;
  lazy_hash hash(name);
  variable_origin effective = effective_origin(origin);
  if (find_in_table(table, name, hash) == old && !old->expanding && replaces(old, effective)) {
    note_record(table, name, effective);
    note_change(table, name);
    old->value.append(1, ' ').append(addition);
    old->origin = effective;
    old->recursive = recursive;
    return old;
  }
  std::string value = old->value;
  value.append(1, ' ').append(addition);
  return set_variable(name, value, origin, recursive);
}

}  // namespace

bool split_assignment(std::string_view text, assignment_parts& parts) {
  assignment_operator op{};
  if (!find_assignment_operator(text, op)) return false;
  std::string_view name_text = text.substr(0, op.start);
  parts.kind = op.kind;
  parts.name_text = trim_trailing_blanks(name_text.substr(skip_blanks(name_text)));
  parts.value_text = text.substr(skip_blanks(text, op.start + op.length));
  return true;
}

bool drop_private_prefix(std::string& line, std::size_t start) {
  bool dropped = false;
  for (std::size_t pos = start;;) {
    std::string_view text = std::string_view(line).substr(pos);
    std::size_t end = 0;
    while (end < text.size() && !is_white(text[end])) ++end;
    std::string_view word = text.substr(0, end);
    std::size_t next = skip_blanks(text, end);
    if (!is_assignment_prefix_word(word) || next == end) return dropped;
    assignment_parts parts;
    if (word == "private" && split_assignment(text.substr(next), parts) &&
        !parts.name_text.empty()) {
      line.erase(pos, next);
      dropped = true;
    } else {
      pos += next;
    }
  }
}

std::string assignment_name(const char* makefile, unsigned line, std::string_view name_text) {
  std::string name = expand_to_new_string(name_text);
  if (name.empty()) {
    if (makefile != nullptr) report_fatal_at(makefile, line, "empty variable name");
    report_fatal("empty variable name");
  }
  return name;
}

std::string shell_assignment_value(std::string_view command_text) {
  std::string output;
  run_shell_function(output, expand_to_new_string(command_text));
  return output;
}

variable_record* perform_assignment(std::string_view name, assignment_kind kind,
                                    std::string_view value_text, variable_origin origin) {
  switch (kind) {
    case assignment_kind::recursive:
      return set_variable(name, value_text, origin, true);
    case assignment_kind::simple:
      return set_variable(name, expand_to_new_string(value_text), origin, false);
    case assignment_kind::append:
      return append_to_variable(name, value_text, origin);
    case assignment_kind::conditional:
      // Defined at all, even empty and whatever its origin: nothing to do,
      // yet the line counts as an assignment of that variable.
      if (variable_record* defined = find_variable(name)) return defined;
      return set_variable(name, value_text, origin, true);
    case assignment_kind::shell:
      // The output is stored as it came, to be expanded where it is used.
      return set_variable(name, shell_assignment_value(value_text), origin, true);
  }
  return nullptr;
}

variable_record* parse_assignment(const char* makefile, unsigned line, std::string_view text,
                                  variable_origin origin) {
  assignment_parts parts;
  if (!split_assignment(text, parts)) return nullptr;
  std::string name = assignment_name(makefile, line, parts.name_text);
  return perform_assignment(name, parts.kind, parts.value_text, origin);
}

// --- The listing --------------------------------------------------------------

namespace {

const char* origin_database_word(variable_origin origin) {
  switch (origin) {
    case origin_default: return "default";
    case origin_environment: return "environment";
    case origin_file: return "makefile";
    case origin_env_override: return "environment under -e";
    case origin_command_line: return "command line";
    case origin_override: return "`override' directive";
    case origin_automatic: return "automatic";
  }
  return "undefined";
}

bool only_blanks(std::string_view text) {
  for (char c : text)
    if (!is_blank(c)) return false;
  return true;
}

// A simple value is shown with every "$" doubled so that it reads back the same.
void print_doubling_dollars(std::string_view value) {
  for (std::size_t pos = 0; pos < value.size();) {
    std::size_t dollar = value.find('$', pos);
    std::size_t end = dollar == std::string_view::npos ? value.size() : dollar + 1;
    std::fwrite(value.data() + pos, 1, end - pos, stdout);
    if (dollar != std::string_view::npos) std::fputc('$', stdout);
    pos = end;
  }
}

}  // namespace

void print_variable_entry(const variable_record* record, const char* prefix) {
  std::printf("# %s\n%s", origin_database_word(record->origin), prefix);
  if (record->recursive && record->value.find('\n') != std::string::npos) {
    std::printf("define %s\n%s\nendef\n", record->name.c_str(), record->value.c_str());
    return;
  }
  const char* kind = record->append ? "+" : record->recursive ? "" : ":";
  std::printf("%s %s= ", record->name.c_str(), kind);
  if (!record->value.empty() && only_blanks(record->value))
    std::printf("$(subst ,,%s)", record->value.c_str());
  else if (record->recursive)
    std::fwrite(record->value.data(), 1, record->value.size(), stdout);
  else
    print_doubling_dollars(record->value);
  std::fputc('\n', stdout);
}

namespace {

void print_variable_table(const variable_table& table, const char* prefix) {
  unsigned count = 0;
  unsigned longest = 0;
  for (const variable_record* head : table.buckets) {
    unsigned in_bucket = 0;
    for (const variable_record* r = head; r != nullptr; r = r->hash_next, ++in_bucket)
      print_variable_entry(r, prefix);
    count += in_bucket;
    if (in_bucket > longest) longest = in_bucket;
  }
  if (count == 0) {
    std::fputs("# No variables.\n", stdout);
    return;
  }
  auto buckets = static_cast<unsigned>(table.buckets.size());
  std::printf("# %u variables in %u hash buckets.\n", count, buckets);
  std::printf("# average of %.1f variables per bucket, max %u in one bucket.\n",
              static_cast<double>(count) / buckets, longest);
}

}  // namespace

void print_variables_section() {
  std::fputs("\n# Variables\n\n", stdout);
  find_global_variable(".VARIABLES");  // its value lists the names printed
  print_variable_table(global_scope.table, "");
}

void print_target_variables(const file_record* file) {
  if (file->variables != nullptr) print_variable_table(file->variables->table, "# ");
}

const char* origin_function_word(variable_origin origin) {
  switch (origin) {
    case origin_default: return "default";
    case origin_environment: return "environment";
    case origin_file: return "file";
    case origin_env_override: return "environment override";
    case origin_command_line: return "command line";
    case origin_override: return "override";
    case origin_automatic: return "automatic";
  }
  return "undefined";
}

void reset_variables() {
  current_scope = &global_scope;
  global_scope.next = nullptr;
  ++chain_changes;
  empty_table(global_scope.table);
  replaced_records.clear();
  forget_bindings();
  reset_pattern_variables();
  for (std::uint64_t& changes : followed_variable_counts) ++changes;
}
