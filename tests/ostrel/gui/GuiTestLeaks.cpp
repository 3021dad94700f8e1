// The font configuration library keeps its caches to the end of the process by design; they are not
// leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
