// Traits of the file system the program was first written for (names that
// ignore letter case, drive letters and backslashes). Each is one run-time
// setting, fixed to its POSIX value at start-up and still switchable for unit
// tests, so the old behaviour stays one switch away.
#pragma once

struct platform_traits {
  bool file_names_ignore_case = false;    // file names compare without case
  bool names_have_drive_letters = false;  // "c:" prefixes and "\" separators
};
extern platform_traits traits;
