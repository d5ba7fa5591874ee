// Start-up variables and the environment handed to children.
#pragma once

#include <string>
#include <vector>

struct file_record;

// Set by a bare "export" or by .EXPORT_ALL_VARIABLES; cleared by "unexport".
extern bool export_everything;

// Defines each NAME=value entry of the environment (origin environment,
// recursive, exported); SHELL is not imported.
void import_environment(char** envp);
// MAKELEVEL, MAKE_VERSION, .FEATURES, .VARIABLES, SHELL, .SHELLFLAGS, MAKEFILES
// and the D/F variables.
void define_startup_variables();
// The NAME=value entries for a child of the file (or of current_scope when
// none), ending with MAKELEVEL=level+1.
std::vector<std::string> build_child_environment(file_record* file);
// The program's version text.
extern const char* const make_version_text;
