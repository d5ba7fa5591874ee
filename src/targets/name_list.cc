// Name lists: splitting a text into file names, grouping "lib(a.o b.o)"
// written as several words into one name per member, and expanding "~",
// wildcards and member wildcards in each name.
#include "targets/name_list.h"


#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/traits.h"
#include "support/name_index.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/archive.h"
#include "targets/dir_cache.h"
#include "targets/file.h"
#include "variables/expand.h"

namespace {

// Turns the words from open (which holds the "(") to close (which ends with
// ")") into one word per member; a part left empty is marked removed.
void make_member_group(std::vector<std::string>& words, std::vector<bool>& removed,
                       std::size_t open, std::size_t close) {
  std::size_t paren = words[open].find('(');
  std::string prefix = words[open].substr(0, paren + 1);
  if (paren + 1 == words[open].size())
    removed[open] = true;
  else
    words[open] += ')';
  for (std::size_t i = open + 1; i < close; ++i) words[i] = prefix + words[i] + ")";
  if (words[close] == ")")
    removed[close] = true;
  else
    words[close] = prefix + words[close];
}

void drop_removed_words(std::vector<std::string>& words, const std::vector<bool>& removed) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < words.size(); ++i)
    if (!removed[i]) {
      if (kept != i) words[kept] = std::move(words[i]);
      ++kept;
    }
  words.resize(kept);
}

// "lib(a.o b.o)" written as several words becomes one word per member. A word
// ending with ")" and holding no "(" closes a group opened by the nearest
// earlier word that holds a "(" (as the words read after earlier groups were
// made), unless that word begins with "(".
void group_archive_members(std::vector<std::string>& words) {
  std::vector<bool> removed(words.size(), false);
  std::size_t last_open = no_position;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].find('(') != std::string::npos) {
      last_open = i;
      continue;
    }
    if (words[i].back() != ')' || last_open == no_position || words[last_open].front() == '(')
      continue;
    make_member_group(words, removed, last_open, i);
    // Every word of the group now holds a "(", the removed ")" alone excepted.
    last_open = removed[i] ? i - 1 : i;
  }
  drop_removed_words(words, removed);
}

bool has_wildcard(std::string_view name) {
  for (char c : name)
    if (c == '*' || c == '?' || c == '[') return true;
  return false;
}

// Whether expansion could change the name: a "~" in front, a wildcard, or a
// member name ("lib(a.o)", whose parts may hold wildcards).
bool may_expand(const std::string& name) {
  if (name.empty()) return false;
  if (name[0] == '~' || name.back() == ')') return true;
  // strcspn stops at a NUL byte too, after which the name is read plainly.
  const std::size_t plain = std::strcspn(name.c_str(), "*?[");
  return plain < name.size() && (name[plain] != '\0' || has_wildcard(name));
}

// One name's expansions, appended to out in the matcher's order.
void expand_one_name(std::string name, std::vector<std::string>& out) {
  if (!name.empty() && name[0] == '~') {
    std::string home;
    if (expand_tilde(name, home)) name = std::move(home);
  }
  if (is_archive_member_name(name)) {
    std::string archive, member;
    split_archive_member_name(name, &archive, &member);
    std::vector<std::string> archives =
        has_wildcard(archive) ? expand_wildcard(archive) : std::vector<std::string>{archive};
    for (std::string& match : archives) {
      std::vector<std::string> members;
      if (has_wildcard(member)) members = expand_member_pattern(match, member);
      if (members.empty())
        out.push_back(match + "(" + member + ")");
      else
        for (std::string& m : members) out.push_back(std::move(m));
    }
    return;
  }
  if (!has_wildcard(name)) {
    out.push_back(std::move(name));
    return;
  }
  for (std::string& match : expand_wildcard(name)) out.push_back(std::move(match));
}

std::string user_home(const std::string& user) {
  std::string home;
  return platform().user_home_directory(user, home) ? home : std::string();
}

// The home directory of "~": $(HOME), the environment's HOME, then the user
// database entry of the user running the program.
std::string own_home() {
  int saved_warn = switches.warn_undefined_variables;
  switches.warn_undefined_variables = 0;
  std::string home = expand_to_new_string("$(HOME)");
  switches.warn_undefined_variables = saved_warn;
  if (!home.empty()) return home;
  const char* env = environment_value("HOME");
  if (env != nullptr && *env != '\0') return env;
  return user_home("");
}

recent_stored_names& dependency_names() {
  static recent_stored_names* names = new recent_stored_names;
  return *names;
}

bool is_wait_word(std::string_view name) { return name.size() == 5 && name == ".WAIT"; }

// The next word of a plain text between blanks, up to the stop character (0
// for none), with its leading "./" pairs stripped; false at the stop or the
// end. The text is a string's, ended by a NUL, and holds no other NUL.
bool next_plain_name(std::string_view text, std::size_t& cursor, char stop, std::string_view& word) {
  cursor = skip_blanks(text, cursor);
  if (cursor >= text.size() || (stop != '\0' && text[cursor] == stop)) return false;
  const char ends[] = {' ', '\t', stop, '\0'};
  const std::size_t end = cursor + std::strcspn(text.data() + cursor, ends);
  word = strip_dot_slash(text.substr(cursor, end - cursor));
  cursor = end;
  return true;
}

}  // namespace

std::vector<std::string> split_name_list(std::string& text, std::size_t& cursor, char stop,
                                         bool strip) {
  std::vector<std::string> words;
  words.reserve(8);  // most lists are short: one allocation instead of four
  std::string_view stops(&stop, stop == '\0' ? 0 : 1);
  bool maybe_group = false;
  while (true) {
    cursor = skip_blanks(text, cursor);
    if (cursor >= text.size() || (stop != '\0' && text[cursor] == stop)) break;
    std::size_t end = scan_unquoted_char(text, stops, true, cursor);
    if (end == no_position) end = text.size();
    std::string_view word(text.data() + cursor, end - cursor);
    if (strip) word = strip_dot_slash(word);
    words.emplace_back(word);
    if (word.back() == ')') maybe_group = true;
    cursor = end;
  }
  if (maybe_group) group_archive_members(words);
  return words;
}

bool is_plain_name_text(const std::string& text, std::size_t from) {
  if (traits.names_have_drive_letters) return false;
  if (from >= text.size()) return true;
  // strcspn stops at a NUL byte too: such a text goes the general way.
  return from + std::strcspn(text.c_str() + from, "\\*?[()~|") == text.size();
}

std::vector<std::string> split_plain_name_list(const std::string& text, std::size_t& cursor,
                                               char stop) {
  std::vector<std::string> words;
  words.reserve(8);
  std::string_view word;
  while (next_plain_name(text, cursor, stop, word)) words.emplace_back(word);
  return words;
}

bool plain_prerequisite_chain(const std::string& text, std::size_t cursor, dep_link*& chain) {
  dep_link* head = nullptr;
  dep_link** tail = &head;
  std::string_view word;
  while (next_plain_name(text, cursor, '\0', word)) {
    if (is_wait_word(word)) {
      free_dep_chain(head);
      return false;
    }
    *tail = new_dep_link(dependency_names().lookup(word));
    tail = &(*tail)->next;
  }
  chain = head;
  return true;
}

std::vector<std::string> expand_name_wildcards(std::vector<std::string> names) {
  if (std::none_of(names.begin(), names.end(), may_expand)) return names;
  std::vector<std::string> out;
  out.reserve(names.size());
  for (std::string& name : names) expand_one_name(std::move(name), out);
  return out;
}

std::string_view strip_dot_slash(std::string_view name) {
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') {
    std::size_t i = 2;
    while (i < name.size() && name[i] == '/') ++i;
    name.remove_prefix(i);
  }
  return name.empty() ? std::string_view("./") : name;
}


dep_link* names_to_dep_chain(std::vector<std::string> names) {
  dep_link* head = nullptr;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    dep_link* link = new_dep_link(dependency_names().lookup(*it));
    link->next = head;
    head = link;
  }
  return head;
}

namespace {

bool is_bar_word(std::string_view name) { return name.size() == 1 && name[0] == '|'; }

// The chain of a list holding a "|" or a ".WAIT", built name by name: each
// mark goes on the links the names after it give.
dep_link* marked_prerequisite_chain(std::vector<std::string> names) {
  dep_link* head = nullptr;
  dep_link** tail = &head;
  bool order_only = false;
  bool wait_before = false;
  for (std::string& name : names) {
    if (is_bar_word(name) || is_wait_word(name)) {
      (is_bar_word(name) ? order_only : wait_before) = true;
      continue;
    }
    std::vector<std::string> one;
    one.push_back(std::move(name));
    for (*tail = names_to_dep_chain(expand_name_wildcards(std::move(one))); *tail != nullptr;
         tail = &(*tail)->next) {
      (*tail)->order_only = order_only;
      (*tail)->wait_before = wait_before;
      wait_before = false;
    }
  }
  return head;
}

}  // namespace

dep_link* prerequisite_chain(std::vector<std::string> names) {
  // Most lists have neither mark: one pass over the words tells.
  if (std::none_of(names.begin(), names.end(),
                   [](const std::string& name) { return is_bar_word(name) || is_wait_word(name); }))
    return names_to_dep_chain(expand_name_wildcards(std::move(names)));
  return marked_prerequisite_chain(std::move(names));
}

bool expand_tilde(std::string_view name, std::string& result) {
  name.remove_prefix(1);
  std::size_t slash = name.find('/');
  std::string_view user = name.substr(0, slash);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : name.substr(slash);
  std::string home = user.empty() ? own_home() : user_home(std::string(user));
  if (home.empty()) return false;
  result = home;
  result += rest;
  return true;
}
