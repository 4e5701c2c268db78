#pragma once
// The interpreter does not free everything when it is finalised, and
// fontconfig (under Tk's fonts) keeps its caches to the end: only their own
// allocations are exempt from the leak check, everything the program
// allocates is still checked. One definition for every test that starts
// the interpreter, however many of the shared fixtures it includes.

extern "C" __attribute__((used)) inline const char* __lsan_default_suppressions() {
    return "leak:libpython3\nleak:libfontconfig\n";
}
