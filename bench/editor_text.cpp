// Measures the script editor's time per typed character in the middle of a
// 5,000-line script with Python styling on: ordinary typing (each character
// restyles its own line), and typing that opens and closes a triple-quoted
// string (each quote restyles every line to the end of the script); first for
// the text model alone, then for the view on Tk's text widget with its tags,
// each character shown (Tk's idle tasks run) before the next.
//
//   xvfb-run -a bench/editor_text
//
// Without a display only the model's figures are printed. The widget's part
// starts the script runtime in a temporary home, as the program does.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "os/tcl_event_loop_timers.h"
#include "platform/timers.h"
#include "scripteditor/editor_text_document.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/tk_editor_text_view.h"
#include "scripting/script_runtime.h"
#include "shell/modal_window.h"
#include "shell/tk_host.h"
#include "temporary_home.h"

// The interpreter does not free everything when it is finalised, and
// fontconfig (under Tk's fonts) keeps its caches to the end: in a sanitizer
// build only their own allocations are exempt from the leak check.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return "leak:libpython3\nleak:libfontconfig\n";
}

namespace {

constexpr int kLines = 5000;
constexpr const char* kKeywords =
    "and as assert break class continue def del elif else except exec False finally for from global if import in "
    "is lambda None not or pass print raise return True try while with yield async await";

// A script of kLines lines in the shape of the RipScripts people write.
std::string Script() {
    std::string script;
    for (int block = 0; std::count(script.begin(), script.end(), '\n') < kLines; ++block) {
        const std::string n = std::to_string(block);
        script += "class Voice" + n + "(Base):\n";
        script += "    \"\"\"Moves the notes of voice " + n + ".\"\"\"\n";
        script += "    def move_" + n + "(self, notes, by=0.5):\n";
        script += "        # shift every note by a fraction of a beat\n";
        script += "        for note in notes:\n";
        script += "            note.start += by * 1_000.0e-3  ## keep in the bar\n";
        script += "            print(f'{note.name} moved by {by:.2f}', note.pitch)\n";
        script += "        return [n for n in notes if n.velocity > 0x40]\n";
        script += "\n";
    }
    return script;
}

// Each character is typed and then taken back: two edits per character.
// `shown` runs after each edit (the widget's redisplay, or nothing).
double MicrosecondsPerCharacter(EditorTextView& view, const std::string& typed, int rounds,
                                const std::function<void()>& shown) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (char c : typed) {
            view.TypeText(std::string(1, c));
            shown();
        }
        for (size_t i = 0; i < typed.size(); ++i) {
            view.KeyBackspace();
            shown();
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::micro>(elapsed).count() / (2.0 * rounds * static_cast<double>(typed.size()));
}

void Measure(const char* label, EditorTextView& view, int rounds, const std::function<void()>& shown) {
    view.SetKeywords(0, kKeywords);
    view.SetUndoCollection(false);
    view.AppendText(Script());
    view.SetUndoCollection(true);
    view.EmptyUndoBuffer();
    const int middle = view.LineEndPosition(view.LineCount() / 2);
    view.GotoPosition(middle);
    shown();
    std::printf("%s: script of %d lines, %d bytes; typing at line %d\n", label, view.LineCount(), view.Length(),
                view.LineFromPosition(middle));
    std::printf("  ordinary typing:                %8.2f us per character\n",
                MicrosecondsPerCharacter(view, " + value_1 * 2", rounds, shown));
    std::printf("  opening a triple-quoted string: %8.2f us per character\n",
                MicrosecondsPerCharacter(view, "\"\"\"", std::max(1, rounds / 10), shown));
}

// The view on Tk's text widget in a toplevel of its own.
bool MeasureWidget() {
    const bench::TemporaryHome home;
    TclEventLoopTimers timers;
    InstallEventLoopTimers(&timers);
    const bool ready = StartScriptRuntime() && InitTkRoot();
    if (ready) {
        TkCall({"toplevel", ".bench"});
        TkCall({"wm", "geometry", ".bench", "800x600+0+0"});
        TkCall({"frame", ".bench.view"});
        TkCall({"pack", ".bench.view", "-fill", "both", "-expand", "1"});
        TkCall({"update"});
        {
            EditorTextDocument document;
            TkEditorTextView view(".bench.view");
            view.SetDocument(&document);
            Measure("view on Tk's text widget", view, 20, [] { UpdateTkIdleTasks(); });
        }
        TkCall({"destroy", ".bench"});
    } else {
        std::printf("view on Tk's text widget: no display\n");
    }
    ReleaseTkinter();
    InstallEventLoopTimers(nullptr);
    StopScriptRuntime();
    return ready;
}

}  // namespace

int main() {
    {
        EditorTextDocument document;
        EditorTextView view;
        view.SetDocument(&document);
        Measure("text model", view, 200, [] {});
    }
    if (std::getenv("DISPLAY") != nullptr) MeasureWidget();
    return 0;
}
