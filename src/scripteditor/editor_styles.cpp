/*
 * Gives the text view its fixed look and readies it for each new document. ApplyEditorStyles sets
 * fonts, colours and indicators for the whole view, and PrepareEditorDocument resets text, history
 * and typing settings before a load. SetBraceMatchBackground later changes a single style while
 * the editor is in use.
 */
#include "scripteditor/editor_styles.h"

#include <array>

#include "scripteditor/call_arguments.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"

namespace {

constexpr EditorColour kBlack{0, 0, 0};
constexpr EditorColour kWhite{255, 255, 255};
constexpr EditorColour kBraceGrey{80, 80, 80};

// The program's monospaced font (the renderer draws it as DejaVu Sans Mono).
constexpr const char* kEditorFont = "Menlo";

// Space-separated words for keyword set 0; they cover Python 2's exec and print statements as well
// as async and await.
constexpr const char* kPythonKeywords =
    "and as assert break class continue def del elif else except exec False finally for from global if import in "
    "is lambda None not or pass print raise return True try while with yield async await";

struct StyleRow {
    int style;
    EditorColour fore;
    EditorColour back;
    bool bold;
    bool italic;
};

// The array size must equal the number of rows: a size too large would add zero-filled rows, and
// these would set style 0 again.
constexpr std::array<StyleRow, 23> kStyleRows{{
    {0, {255, 64, 64}, kBlack, false, false},
    {1, {0, 160, 0}, kBlack, true, false},
    {2, {255, 255, 255}, kBlack, false, false},
    {3, {160, 160, 160}, kBlack, false, false},
    {4, {160, 160, 160}, kBlack, false, false},
    {5, {255, 192, 96}, kBlack, false, false},
    {6, {255, 0, 128}, {64, 0, 32}, true, false},
    {7, {255, 255, 160}, {64, 64, 32}, true, false},
    {8, {255, 128, 128}, kBlack, true, false},
    {9, {255, 64, 64}, kBlack, true, false},
    {10, {255, 255, 255}, kBlack, false, false},
    {11, {255, 255, 192}, kBlack, false, false},
    {12, {0, 255, 0}, kBlack, true, false},
    {13, {160, 160, 160}, kBlack, false, false},
    {14, {255, 192, 96}, kBlack, false, false},
    {15, {255, 128, 0}, kBlack, false, true},
    {16, {160, 160, 160}, kBlack, false, false},
    {17, {160, 160, 160}, kBlack, false, false},
    {18, {0, 255, 128}, {0, 64, 32}, true, false},
    {19, {255, 255, 128}, {64, 64, 32}, true, false},
    {kStyleBraceLight, kWhite, kBlack, true, true},
    {kStyleBraceBad, {255, 0, 0}, kBlack, true, false},
    {kStyleIndentGuide, {96, 96, 96}, kBlack, false, false},
}};

void SetRoundBox(EditorTextView& view, int indicator, EditorColour colour, int alpha, int outlineAlpha) {
    view.SetIndicatorStyle(indicator, {IndicatorKind::kRoundBox, colour, alpha, outlineAlpha});
}

}  // namespace

void ApplyEditorStyles(EditorTextView& view) {
    EditorTextStyle base;
    base.font = kEditorFont;
    base.size = 12;
    base.fore = kBlack;
    base.back = kBlack;
    view.SetStyle(kStyleDefault, base);
    view.StyleClearAll();
    for (const StyleRow& row : kStyleRows) {
        // Starting from the base keeps font and size the same in every style. The base is black on
        // black, so a row has to bring its own foreground to be readable.
        EditorTextStyle look = base;
        look.fore = row.fore;
        look.back = row.back;
        look.bold = row.bold;
        look.italic = row.italic;
        view.SetStyle(row.style, look);
    }
    EditorTextStyle annotation = base;
    annotation.fore = {255, 224, 224};
    annotation.back = {128, 0, 0};
    annotation.bold = true;
    annotation.italic = true;
    annotation.eolFilled = true;
    view.SetStyle(kStyleAnnotation, annotation);

    view.SetCaretColour(kWhite);
    view.SetSelectionBackground({69, 97, 121});
    view.SetIndentationGuides(IndentationGuides::kLookForward);
    view.SetCompletionMaxRows(8);
    // The same byte that separates the entries of EditorState's completionList; the two must
    // change together.
    view.SetCompletionSeparator('\x01');
    SetRoundBox(view, kErrorIndicator, {255, 0, 0}, 0x60, 0x80);
    SetRoundBox(view, kWordMarkIndicator, {128, 128, 128}, 0x50, 0x50);
    SetRoundBox(view, kFindIndicator, {255, 160, 0}, 0x50, 0x50);
    SetCallArgumentIndicatorStyles(view);
}

// The order matters: emptying the text is itself an edit, so the history is dropped after it, and
// the save point is set last on the empty history. Undo collection is still off on return, and the
// caller has to switch it on once the text is loaded.
void PrepareEditorDocument(EditorTextView& view) {
    view.Cancel();
    view.ClearAll();
    view.EmptyUndoBuffer();
    view.SetSavePoint();
    view.SetUndoCollection(false);
    view.SetKeywords(0, kPythonKeywords);
    view.SetTabWidth(4);
    view.SetUseTabs(TheEditorState().useTabs);
}

void SetBraceMatchBackground(EditorTextView& view, bool onBracket) {
    EditorTextStyle look = view.Style(kStyleBraceLight);
    look.fore = kWhite;
    look.back = onBracket ? kBraceGrey : kBlack;
    // Sets the style only when the look differs, so repeated calls with the same answer leave the
    // view untouched.
    if (!(look == view.Style(kStyleBraceLight))) view.SetStyle(kStyleBraceLight, look);
}
