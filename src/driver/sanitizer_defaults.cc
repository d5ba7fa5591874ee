// Sanitizer settings compiled into the program, so that a run under the
// sanitizer build needs no extra environment variables (which would otherwise
// show up among the program's variables). Leak checking is off: records live
// until the process ends by design.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "detect_leaks=0:abort_on_error=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif
