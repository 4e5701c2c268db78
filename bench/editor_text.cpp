// Measures the script editor's time per typed character in the middle of a
// 5,000-line script with Python styling on: ordinary typing (each character
// restyles its own line), and typing that opens and closes a triple-quoted
// string (each quote restyles every line to the end of the script).
//
//   editor_text

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "scripteditor/editor_text_document.h"
#include "scripteditor/editor_text_view.h"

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

double MicrosecondsPerCharacter(EditorTextView& view, const std::string& typed, int rounds) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        view.TypeText(typed);
        for (size_t i = 0; i < typed.size(); ++i) view.KeyBackspace();
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Each character is typed and then taken back: two edits per character.
    return std::chrono::duration<double, std::micro>(elapsed).count() / (2.0 * rounds * static_cast<double>(typed.size()));
}

}  // namespace

int main() {
    EditorTextDocument document;
    EditorTextView view;
    view.SetDocument(&document);
    view.SetKeywords(0, kKeywords);
    view.SetUndoCollection(false);
    view.AppendText(Script());
    view.SetUndoCollection(true);
    view.EmptyUndoBuffer();
    const int middle = view.LineEndPosition(view.LineCount() / 2);
    view.GotoPosition(middle);
    std::printf("script: %d lines, %d bytes; typing at line %d\n", view.LineCount(), view.Length(),
                view.LineFromPosition(middle));
    std::printf("ordinary typing:               %8.2f us per character\n",
                MicrosecondsPerCharacter(view, " + value_1 * 2", 200));
    std::printf("opening a triple-quoted string: %8.2f us per character\n",
                MicrosecondsPerCharacter(view, "\"\"\"", 20));
    return 0;
}
