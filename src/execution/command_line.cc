// Command lines: an expanded line either splits into plain words and runs
// directly, or goes whole to the shell after "-c"; then the process starts
// (or an inline REXX run happens).
#include "execution/command_line.h"

#include <errno.h>

#include <array>
#include <unordered_set>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/time_prefetch.h"
#include "variables/expand.h"

namespace {

constexpr std::string_view default_shell = "/bin/sh";
// What the shell gets before the command text unless .SHELLFLAGS says otherwise.
constexpr std::string_view default_shell_flags = "-c";

// Any of these characters in a line needs the shell's own parsing.
constexpr std::string_view shell_special_chars = "#;&|<>(){}$`'\"\\*?[]~!^";

constexpr std::array<bool, 256> make_special_table() {
  std::array<bool, 256> table{};
  for (char c : shell_special_chars) table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> special_table = make_special_table();

// Reserved words, and built-ins that work only inside the shell or differ
// from the program of the same name.
bool is_shell_word(std::string_view word) {
  static const std::unordered_set<std::string_view> words = {
      "if", "then", "else", "elif", "fi", "case", "esac", "for", "while", "until",
      "do", "done", "in", "!", "{", "}", "function", "select", ".", ":", "break",
      "continue", "eval", "exec", "exit", "export", "readonly", "return", "set", "shift",
      "times", "trap", "unset", "cd", "umask", "ulimit", "wait", "read", "alias",
      "unalias", "getopts", "command", "hash", "type", "jobs", "fg", "bg", "echo"};
  return words.contains(word);
}

// IFS holding anything but blanks, tabs and newlines changes the shell's
// word splitting, so such lines cannot be split here.
bool ifs_is_plain(const std::string* ifs) {
  if (ifs == nullptr) return true;
  for (char c : *ifs)
    if (c != ' ' && c != '\t' && c != '\n') return false;
  return true;
}

bool starts_with_rexx_word(std::string_view text) {
  return text.size() > 4 && equal_ignoring_case(text.substr(0, 4), "rexx") && is_white(text[4]);
}

// The shell to use when none is given: MAKESHELL unless for a REXX line.
std::string_view choose_shell(bool for_rexx) {
  if (!for_rexx) {
    const char* make_shell = environment_value("MAKESHELL");
    if (make_shell != nullptr && *make_shell != '\0') return make_shell;
  }
  return default_shell;
}

// Outcome of the direct split: either settled (a vector or nothing to run)
// or the line needs the shell.
struct direct_split {
  bool needs_shell = false;
  std::optional<argument_vector> argv;
  std::size_t rest = no_position;
};

direct_split split_directly(std::string_view line, std::size_t start, bool want_rest) {
  direct_split result;
  std::size_t end = line.find('\n', start);
  if (end != no_position && !want_rest) {
    // A newline separates commands for the shell.
    result.needs_shell = true;
    return result;
  }
  std::string_view part = line.substr(start, end == no_position ? no_position : end - start);
  for (char c : part)
    if (special_table[static_cast<unsigned char>(c)]) {
      result.needs_shell = true;
      return result;
    }
  argument_vector words;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(part, cursor, word)) {
    if (words.empty() && (word.find('=') != no_position || is_shell_word(word))) {
      result.needs_shell = true;
      return result;
    }
    words.emplace_back(word);
  }
  result.rest = end;
  if (!words.empty()) result.argv = std::move(words);
  return result;
}

// How the shell reads a line at some point of it, for finding its end.
enum class shell_quoting { none, single_quote, double_quote, comment };

// Whether the shell starts a new word after c, outside quotes: a "#" there
// starts a comment.
bool ends_shell_word(char c) {
  return is_white(c) || std::string_view(";&|()<>").find(c) != no_position;
}

// Whether the newline at pos is escaped: right after a backslash, it joins
// two lines into one for the shell.
bool escaped_newline(std::string_view text, std::size_t pos, std::size_t start) {
  return pos > start && text[pos - 1] == '\\';
}

// Where the shell's line that starts at start ends: at the first newline that
// is neither escaped nor inside quotes, where a quote inside a comment opens
// nothing. A quote still open at the end of the text ends the line at its
// first unescaped newline, for the shell to report; no_position when the
// rest of the text is one line.
std::size_t shell_line_end(std::string_view line, std::size_t start) {
  shell_quoting quoting = shell_quoting::none;
  bool word_start = true;
  std::size_t first_newline = no_position;
  for (std::size_t i = start; i < line.size(); ++i) {
    char c = line[i];
    if (c == '\n' && !escaped_newline(line, i, start)) {
      if (quoting == shell_quoting::none || quoting == shell_quoting::comment) return i;
      if (first_newline == no_position) first_newline = i;
      continue;
    }
    switch (quoting) {
      case shell_quoting::single_quote:
        if (c == '\'') quoting = shell_quoting::none;
        break;
      case shell_quoting::double_quote:
        if (c == '\\') ++i;
        else if (c == '"') quoting = shell_quoting::none;
        break;
      case shell_quoting::comment: break;
      case shell_quoting::none:
        if (c == '\\') {
          // A backslash-newline becomes a blank, after which a word starts.
          word_start = ++i < line.size() && line[i] == '\n';
          continue;
        }
        if (c == '\'') quoting = shell_quoting::single_quote;
        else if (c == '"') quoting = shell_quoting::double_quote;
        else if (c == '#' && word_start) quoting = shell_quoting::comment;
        break;
    }
    word_start = quoting == shell_quoting::none && ends_shell_word(c);
  }
  bool quote_open = quoting == shell_quoting::single_quote ||
                    quoting == shell_quoting::double_quote;
  return quote_open ? first_newline : no_position;
}

// The line as the shell gets it: when rest is wanted it ends where
// shell_line_end says, and a backslash-newline with the tab and the blanks
// after it becomes one blank.
std::string shell_command_text(std::string_view line, std::size_t start, std::size_t* rest) {
  std::size_t end = rest != nullptr ? shell_line_end(line, start) : no_position;
  if (end != no_position) *rest = end;
  std::string_view text = line.substr(start, end == no_position ? no_position : end - start);
  std::string command;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t newline = text.find('\n', i);
    if (newline == no_position) {
      command.append(text.substr(i));
      break;
    }
    // A newline that is not escaped is the shell's own (inside quotes, or
    // when no end of line is wanted).
    if (!escaped_newline(text, newline, i)) {
      command.append(text.substr(i, newline + 1 - i));
      i = newline + 1;
      continue;
    }
    command.append(text.substr(i, newline - 1 - i));
    i = newline + 1;
    if (i < text.size() && text[i] == '\t') ++i;
    i = skip_blanks(text, i);
    command += ' ';
  }
  return command;
}

void append_words(argument_vector& argv, std::string_view text) {
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(text, cursor, word)) argv.emplace_back(word);
}

// The shell's words, the flags' words, then the line as one argument.
std::optional<argument_vector> shell_argv(std::string_view line, std::size_t start,
                                          std::size_t* rest, std::string_view shell,
                                          std::string_view flags) {
  std::string command = shell_command_text(line, start, rest);
  if (command.empty()) return std::nullopt;
  argument_vector argv;
  argv.reserve(4);  // mostly the shell, one flag and the line
  append_words(argv, shell);
  append_words(argv, flags);
  argv.push_back(std::move(command));
  return argv;
}

// The first executable regular file of that name in the directory list
// dirs; the name itself when there is none.
std::string find_in_directories(const std::string& name, std::string_view dirs) {
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? name : std::string(dir) + "/" + name;
    if (platform().is_executable(candidate) && platform().stat_file(candidate).is_regular)
      return candidate;
    if (colon == std::string_view::npos) return name;
    dirs.remove_prefix(colon + 1);
  }
}

// The file posix_spawnp found for a name without "/": the first executable
// regular file of that name along PATH.
std::string find_on_path(const std::string& name) {
  const char* path = environment_value("PATH");
  if (name.find('/') != std::string::npos || path == nullptr) return name;
  return find_in_directories(name, path);
}

// A program named without "/" is looked for along the PATH its process
// gets, as the shell would look for it, when a makefile has changed that
// PATH (posix_spawnp searches the program's own).
void find_on_child_path(spawn_request& request) {
  if (request.environment == nullptr || request.argv[0].find('/') != std::string::npos) return;
  constexpr std::string_view prefix = "PATH=";
  for (const std::string& entry : *request.environment) {
    if (entry.compare(0, prefix.size(), prefix) != 0) continue;
    std::string_view child_path = std::string_view(entry).substr(prefix.size());
    const char* own_path = environment_value("PATH");
    if (own_path == nullptr || child_path != own_path)
      request.argv[0] = find_in_directories(request.argv[0], child_path);
    return;
  }
}

// A file without an executable format runs as a shell script with its
// arguments.
pid_t spawn_as_script(const spawn_request& failed) {
  spawn_request request = failed;
  request.argv.insert(request.argv.begin(), std::string(default_shell));
  request.argv[1] = find_on_path(failed.argv[0]);
  pid_t pid = platform().spawn_process(request);
  if (pid < 0) report_system_error("spawnvp: ", request.argv[0].c_str());
  return pid;
}

pid_t start_program(const argument_vector& argv, const std::vector<std::string>* environment,
                    int input, int output, int kept = -1, int error_output = 2) {
  if (argv.empty()) return -1;
  files_may_change();  // the program may change any file
  if (equal_ignoring_case(argv[0], "rexx")) return run_rexx_inline(argv, input, output);
  spawn_request request{argv, environment, input, output, kept, error_output};
  find_on_child_path(request);
  pid_t pid = platform().spawn_process(request);
  if (pid >= 0) return pid;
  int error = errno;
  if (error == ENOENT) {
    report_error("%s: Command not found", argv[0].c_str());
  } else if (error == ENOEXEC) {
    return spawn_as_script(request);
  } else {
    // Say why instead of failing the target without a word.
    report_system_error("", argv[0].c_str());
  }
  return -1;
}

// A shell that reads the POSIX shell language, known by its program's name
// ending in "sh" (sh, bash, dash, ksh, zsh, ...); a prefix at the start of a
// line would be a command for it, not a character to pass on.
bool is_posix_shell(std::string_view shell) {
  std::size_t cursor = 0;
  std::string_view program;
  if (!next_word(shell, cursor, program)) return true;  // the default shell
  return program.substr(program.rfind('/') + 1).ends_with("sh");
}

// A later line of a one-shell script as the shell gets it.
std::string_view script_line_text(std::string_view line, bool posix_shell, std::string& scratch) {
  if (line.starts_with('\t')) line.remove_prefix(1);
  std::size_t end = 0;
  while (end < line.size() && (is_blank(line[end]) || line[end] == '@' || line[end] == '-' ||
                               line[end] == '+'))
    ++end;
  if (!posix_shell || end == 0) return line;
  scratch.clear();
  for (char c : line.substr(0, end))
    if (is_blank(c)) scratch += c;
  scratch.append(line.substr(end));
  return scratch;
}

bool is_blank_text(std::string_view text) { return skip_blanks(text) == text.size(); }

// What $(NAME) gives for the file, with no warning about undefined variables:
// the program asks, not the makefile. False when NAME is not defined.
bool expand_quietly(std::string_view name, file_record* file, std::string& value) {
  int saved_warning = switches.warn_undefined_variables;
  switches.warn_undefined_variables = 0;
  bool defined = expand_variable_for_file(name, file, value);
  switches.warn_undefined_variables = saved_warning;
  return defined;
}

}  // namespace

std::string one_shell_script(const std::vector<std::string>& lines, file_record* file) {
  std::string shell;
  expand_quietly("SHELL", file, shell);
  bool posix_shell = is_posix_shell(shell);
  std::string script;
  std::size_t text_end = 0;  // the end of the last line that holds something
  std::string scratch;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view text = i == 0 ? std::string_view(lines[0])
                                   : script_line_text(lines[i], posix_shell, scratch);
    // Empty lines between others stay (a here-document may hold them).
    if (script.empty() && is_blank_text(text)) continue;
    if (!script.empty()) script += '\n';
    script.append(text);
    if (!is_blank_text(text)) text_end = script.size();
  }
  script.resize(text_end);
  return script;
}

std::optional<argument_vector> split_command_line(std::string_view line, std::size_t* rest,
                                                  const std::string* shell,
                                                  const std::string* ifs,
                                                  const std::string* shell_flags) {
  if (rest != nullptr) *rest = no_position;
  std::size_t start = skip_blanks(line);
  if (start == line.size()) return std::nullopt;
  std::string_view shell_text =
      shell != nullptr && !shell->empty() ? std::string_view(*shell) : choose_shell(false);
  std::string_view flags = shell_flags != nullptr ? *shell_flags : default_shell_flags;
  // A REXX line is judged, and given to a shell, as with the default shell.
  if (starts_with_rexx_word(line.substr(start))) {
    shell_text = choose_shell(true);
    flags = default_shell_flags;
  }
  if (shell_text == default_shell && flags == default_shell_flags && ifs_is_plain(ifs)) {
    direct_split direct = split_directly(line, start, rest != nullptr);
    if (!direct.needs_shell) {
      if (rest != nullptr) *rest = direct.rest;
      return std::move(direct.argv);
    }
  }
  return shell_argv(line, start, rest, shell_text, flags);
}

std::optional<argument_vector> build_command_argv(std::string_view line, std::size_t* rest,
                                                  file_record* file) {
  std::string shell;
  std::string ifs;
  std::string flags;
  expand_quietly("SHELL", file, shell);
  expand_quietly("IFS", file, ifs);
  bool flags_defined = expand_quietly(".SHELLFLAGS", file, flags);
  return split_command_line(line, rest, &shell, &ifs, flags_defined ? &flags : nullptr);
}

pid_t spawn_with_io(int input, int output, const argument_vector& argv,
                    const std::vector<std::string>* environment) {
  pid_t pid = start_program(argv, environment, input, output);
  if (input > 1) platform().close_file(input);
  if (output > 1 && output != input) platform().close_file(output);
  return pid;
}

pid_t spawn_with_input(int input, int output, const argument_vector& argv,
                       const std::vector<std::string>* environment, int kept) {
  return start_program(argv, environment, input, output, kept, output == 1 ? 2 : output);
}

pid_t spawn_program(const argument_vector& argv, const std::vector<std::string>* environment,
                    int kept) {
  return start_program(argv, environment, 0, 1, kept);
}
