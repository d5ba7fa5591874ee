// Text utilities shared by every module: word scanning over blank-separated
// lists, continuation lines, unquoted-character search, the name hash,
// interned texts and the signal description table.
#include "support/text_utils.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>


std::size_t skip_blanks(std::string_view text, std::size_t pos) {
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  return pos;
}

std::size_t word_end(std::string_view text, std::size_t pos) {
  while (pos < text.size() && !is_blank(text[pos])) ++pos;
  return pos;
}

bool next_word(std::string_view text, std::size_t& cursor, std::string_view& word) {
  std::size_t start = skip_blanks(text, cursor);
  if (start >= text.size()) return false;
  std::size_t end = word_end(text, start);
  word = text.substr(start, end - start);
  cursor = end;
  return true;
}

std::size_t find_text(std::string_view big, std::string_view small) {
  if (small.empty()) return no_position;
  return big.find(small);
}

int compare_words(std::string_view a, std::string_view b) {
  signed char first_a = a.empty() ? 0 : static_cast<signed char>(a[0]);
  signed char first_b = b.empty() ? 0 : static_cast<signed char>(b[0]);
  if (first_a != first_b) return first_a - first_b;
  // The ordinary string comparison: bytes as unsigned, a prefix sorts first.
  std::size_t common = a.size() < b.size() ? a.size() : b.size();
  int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order;
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

void print_indent(unsigned n) {
  static const char spaces[] = "                                ";
  constexpr unsigned chunk = sizeof spaces - 1;
  for (; n > chunk; n -= chunk) std::fwrite(spaces, 1, chunk, stdout);
  std::fwrite(spaces, 1, n, stdout);
}

std::size_t backslashes_before(std::string_view text, std::size_t pos, std::size_t from) {
  std::size_t count = 0;
  while (pos - count > from && text[pos - count - 1] == '\\') ++count;
  return count;
}

// Layout: the text is rewritten over itself from the backslash run in front of
// the first newline. Each pass moves one stretch of plain text (up to the
// backslashes before the next newline) and then settles that newline: n
// backslashes become n / 2, and an odd n turns the newline and the blanks on
// both sides of it into one space.
void join_continued_lines(std::string& line) {
  std::size_t newline = line.find('\n');
  if (newline == std::string::npos) return;
  std::size_t out = newline;
  while (out > 0 && line[out - 1] == '\\') --out;
  std::size_t in = out;
  while (true) {
    newline = line.find('\n', in);
    std::size_t stretch_end = newline == std::string::npos ? line.size() : newline;
    std::size_t run_start = stretch_end;
    while (newline != std::string::npos && run_start > in && line[run_start - 1] == '\\') --run_start;
    if (out != in) line.replace(out, run_start - in, line, in, run_start - in);
    out += run_start - in;
    if (newline == std::string::npos) break;
    std::size_t backslashes = newline - run_start;
    line.replace(out, backslashes / 2, backslashes / 2, '\\');
    out += backslashes / 2;
    in = newline + 1;
    if (backslashes % 2 == 0) {
      line[out++] = '\n';
      continue;
    }
    while (out > 0 && is_blank(line[out - 1])) --out;
    while (in < line.size() && is_blank(line[in])) ++in;
    line[out++] = ' ';
  }
  line.resize(out);
}

namespace {

// A ":" stops only before a blank, the end, ":" or ";" where names may carry
// drive letters ("c:/src"); elsewhere every ":" stops.
bool colon_stops(std::string_view text, std::size_t pos) {
  if (!traits.names_have_drive_letters) return true;
  if (pos + 1 >= text.size()) return true;
  char next = text[pos + 1];
  return is_blank(next) || next == ':' || next == ';';
}

// The stop characters as a 256-bit set: one test per character scanned,
// whatever the number of stop characters.
class stop_set {
 public:
  stop_set(std::string_view stop_chars, bool blanks_stop) {
    for (char c : stop_chars) add(c);
    if (blanks_stop) {
      add(' ');
      add('\t');
    }
  }
  bool contains(char c) const {
    auto byte = static_cast<unsigned char>(c);
    return ((bits_[byte >> 6] >> (byte & 63)) & 1) != 0;
  }

 private:
  void add(char c) {
    auto byte = static_cast<unsigned char>(c);
    bits_[byte >> 6] |= std::uint64_t{1} << (byte & 63);
  }
  std::uint64_t bits_[4] = {};
};

// The next stop character at or after pos, or no_position. A single stop
// character without blanks is searched for with the library's memchr.
std::size_t next_stop(std::string_view text, std::string_view stop_chars, bool blanks_stop,
                      const stop_set& stops, std::size_t pos) {
  if (stop_chars.size() == 1 && !blanks_stop) return text.find(stop_chars[0], pos);
  for (; pos < text.size(); ++pos)
    if (stops.contains(text[pos])) return pos;
  return no_position;
}

}  // namespace

std::size_t find_unquoted_char(std::string& text, std::string_view stop_chars, bool blanks_stop,
                               std::size_t pos) {
  const stop_set stops(stop_chars, blanks_stop);
  std::size_t floor = pos;
  while (true) {
    pos = next_stop(text, stop_chars, blanks_stop, stops, pos);
    if (pos == no_position) return no_position;
    if (text[pos] == ':' && !colon_stops(text, pos)) {
      ++pos;
      continue;
    }
    std::size_t run_start = pos;
    while (run_start > floor && text[run_start - 1] == '\\') --run_start;
    std::size_t backslashes = pos - run_start;
    std::size_t removed = backslashes - backslashes / 2;
    if (removed > 0) text.erase(run_start, removed);
    pos -= removed;
    if (backslashes % 2 == 0) return pos;
    ++pos;
    floor = pos;
  }
}

std::size_t scan_unquoted_char(std::string& text, std::string_view stop_chars, bool blanks_stop,
                               std::size_t pos) {
  // The set strcspn looks for, on the stack: the stop characters, the
  // backslash and the blanks when they stop.
  char interesting[16];
  if (stop_chars.size() + 4 > sizeof interesting)
    return find_unquoted_char(text, stop_chars, blanks_stop, pos);
  std::size_t count = stop_chars.copy(interesting, stop_chars.size());
  interesting[count++] = '\\';
  if (blanks_stop) {
    interesting[count++] = ' ';
    interesting[count++] = '\t';
  }
  interesting[count] = '\0';
  for (std::size_t i = pos; i < text.size(); ++i) {
    i += std::strcspn(text.c_str() + i, interesting);
    if (i >= text.size()) break;
    char c = text[i];
    if (c == '\0') continue;
    if (c == '\\' || (c == ':' && traits.names_have_drive_letters))
      return find_unquoted_char(text, stop_chars, blanks_stop, pos);
    return i;
  }
  return no_position;
}

std::size_t find_unquoted_percent(std::string& text) { return find_unquoted_char(text, "%", false); }

file_name_pattern::file_name_pattern(std::string_view pattern, std::size_t percent)
    : prefix(pattern.substr(0, percent)),
      suffix(pattern.substr(percent + 1)),
      has_slash(pattern.find('/') != std::string_view::npos) {}

bool file_name_pattern::matches(std::string_view name) const {
  if (!has_slash) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  }
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
         same_file_name(name.substr(name.size() - suffix.size()), suffix);
}

namespace {

// What each byte adds to the name hash: its value as a signed character,
// lower-case letters taken as upper case; one load per byte in the loop.
struct hash_byte_table {
  std::uint32_t value[256];
  constexpr hash_byte_table() : value() {
    for (int byte = 0; byte < 256; ++byte) {
      int c = byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte;
      value[byte] = static_cast<std::uint32_t>(c < 128 ? c : c - 256);
    }
  }
};
constexpr hash_byte_table hash_bytes;

}  // namespace

std::uint32_t name_hash(std::string_view name) {
  std::uint32_t h = 0;
  for (char ch : name) {
    std::uint32_t t = h + hash_bytes.value[static_cast<unsigned char>(ch)];
    h = (t << 7) + (t >> 20);
  }
  return h;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x == y) continue;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

struct text_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Node-based, so the characters of every element stay where they are.
std::unordered_set<std::string, text_hash, std::equal_to<>>& interned_texts() {
  static std::unordered_set<std::string, text_hash, std::equal_to<>> texts;
  return texts;
}

}  // namespace

const char* intern_text(std::string_view text) {
  auto& texts = interned_texts();
  auto found = texts.find(text);
  if (found == texts.end()) found = texts.emplace(text).first;
  return found->c_str();
}

namespace {

constexpr int last_described_signal = 31;
const char* signal_names[last_described_signal + 1];
char numbered_signal_text[28];

struct named_signal {
  int number;
  const char* text;
};

// The signals the program names itself; the rest get the C library's text.
constexpr named_signal program_signal_texts[] = {
    {SIGHUP, "Hangup"},
    {SIGINT, "Interrupt"},
    {SIGQUIT, "Quit"},
    {SIGILL, "Illegal Instruction"},
    {SIGTRAP, "Trace/breakpoint trap"},
    {SIGABRT, "Aborted"},
    {SIGFPE, "Floating point exception"},
    {SIGKILL, "Killed"},
    {SIGBUS, "Bus error"},
    {SIGSEGV, "Segmentation fault"},
    {SIGSYS, "Bad system call"},
    {SIGPIPE, "Broken pipe"},
    {SIGALRM, "Alarm clock"},
    {SIGTERM, "Terminated"},
    {SIGUSR1, "User defined signal 1"},
    {SIGUSR2, "User defined signal 2"},
    {SIGCHLD, "Child exited"},
};

}  // namespace

bool is_entry_of_variable(std::string_view entry, std::string_view name) {
  return entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=';
}

namespace {

// A number ended by ":", which is taken off the text with it.
bool take_number(std::string_view& text, std::uint64_t& out) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + colon, out);
  if (error != std::errc() || end != text.data() + colon) return false;
  text.remove_prefix(colon + 1);
  return true;
}

}  // namespace

bool parse_file_identity(std::string_view text, std::uint64_t& device, std::uint64_t& inode,
                         std::string& path) {
  if (!take_number(text, device) || !take_number(text, inode)) return false;
  if (text.empty() || text[0] != '/') return false;
  path = std::string(text);
  return true;
}

void init_signal_names() {
  for (int number = 1; number <= last_described_signal; ++number)
    signal_names[number] = intern_text(strsignal(number));
  for (const named_signal& entry : program_signal_texts) signal_names[entry.number] = entry.text;
}

const char* signal_description(int number) {
  if (number >= 1 && number <= last_described_signal) {
    if (signal_names[number] == nullptr) init_signal_names();
    return signal_names[number];
  }
  std::snprintf(numbered_signal_text, sizeof numbered_signal_text, "Signal %d", number);
  return numbered_signal_text;
}
