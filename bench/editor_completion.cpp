// The time of one completion query, as the script editor makes it at each
// qualifying keystroke: the whole text of a script of 200 and of 2,000
// lines goes to the script side, which completes at its last line.
// Starts the program's interpreter with the completion engine from the
// source tree's resources.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "scripting/install_scripting_hooks.h"
#include "scripting/script_autocomplete.h"
#include "scripting/script_runtime.h"
#include "temporary_home.h"

namespace {

// A script of that many lines of ordinary code, ending in a half-typed
// member of the host object.
std::string MakeScript(int lines) {
    std::string text = "def ripscript():\n";
    for (int line = 1; line < lines - 1; ++line) {
        text += "    value_" + std::to_string(line) + " = [note.pitch for note in sonabelle.riplist.rips]  # " +
                std::to_string(line) + "\n";
    }
    return text + "    sonabelle.ri";
}

double QueryMilliseconds(const std::string& text, int line, int column) {
    int32_t typed = 0;
    const char* details = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const char* list = ScriptAutoComplete(text.c_str(), line, column, &typed, &details);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (!list) std::fprintf(stderr, "no candidates\n");
    return std::chrono::duration<double, std::milli>(elapsed).count();
}

}  // namespace

int main() {
    bench::TemporaryHome home;
    InstallScriptingHooks();
    if (!StartScriptRuntime()) {
        std::fprintf(stderr, "the interpreter did not start\n");
        return 1;
    }
    for (int lines : {200, 2000}) {
        const std::string text = MakeScript(lines);
        const int column = static_cast<int>(std::string("    sonabelle.ri").size());
        QueryMilliseconds(text, lines, column);  // warms the engine's caches
        std::vector<double> times;
        for (int run = 0; run < 9; ++run) times.push_back(QueryMilliseconds(text, lines, column));
        std::sort(times.begin(), times.end());
        std::printf("%5d lines: median %.1f ms, best %.1f ms per query\n", lines, times[times.size() / 2], times[0]);
    }
    StopScriptRuntime();
    return 0;
}
