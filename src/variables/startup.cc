// Start-up variables and the environment handed to child processes.
#include "variables/startup.h"

bool export_everything = false;
const char* const make_version_text = MAKE_VERSION_TEXT;

void import_environment(char**) {}
void define_startup_variables() {}
std::vector<std::string> build_child_environment(file_record*) { return {}; }
