// Sanitizer options built into the robustness test programs, so that they
// hold however the tests are started (ignored by builds without the
// sanitizer in question): reports stop the program and say where.
//
// ThreadSanitizer: glibc's time zone set-up (tzset_internal, reached through
// libzip's conversion of member times) runs under glibc's own tzset lock,
// which ThreadSanitizer does not see: the frees and strdups it reports there
// are ordered by that lock.
extern "C" const char* __asan_default_options() { return "detect_leaks=1:halt_on_error=1"; }
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
extern "C" const char* __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }
extern "C" const char* __tsan_default_suppressions() { return "race:tzset_internal\n"; }
