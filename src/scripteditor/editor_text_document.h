#pragma once
// One document of the script editor's text view: a script file's bytes with
// their line index, Python styles, indicator ranges, line annotations, undo
// history and save point.
//
// The bytes are kept exactly as they were loaded and changed only where an
// edit says: LF, CR and CR LF all end lines, bytes that are not UTF-8 stay
// as they are (each is a character of its own, editor_utf8.h), NUL bytes
// are text like any other. Positions count bytes from 0; lines count from 0.
// A position outside the text is clamped to it, and one inside a character
// is moved to the nearest character boundary (ties go to the start).
//
// Every change reports itself to the document's one observer (the view that
// shows it) after the document is consistent again: lines, styles,
// indicators and annotations already follow the change.
//
// Main thread only.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scripteditor/python_styler.h"

class EditorTextDocument;

// One insertion or deletion, as the document reports it.
struct EditorTextChange {
    enum Kind { kInsert = 1, kDelete = 2 };
    Kind kind = kInsert;
    int position = 0;
    int length = 0;          // bytes inserted or deleted
    int linesAdded = 0;      // negative for lines removed
    std::string text;        // the bytes inserted or deleted
    int firstStyledLine = 0; // the lines restyled after the change, first to last
    int lastStyledLine = 0;
};

// How a change may join the undo step before it: typed characters join
// typed characters, Backspace joins Backspace, Delete joins Delete, as long
// as each continues where the one before ended and nothing moved the caret
// in between (EndUndoMerge).
enum class UndoMerge { kNone, kTyping, kBackspace, kForwardDelete };

// The view state a document keeps while another document is shown.
struct EditorViewState {
    int firstVisibleLine = 0;
    int xOffset = 0;
    int anchor = 0;
    int currentPos = 0;
};

// An indicator's marked bytes, start inclusive, end exclusive.
struct EditorIndicatorRange {
    int start = 0;
    int end = 0;
    friend bool operator==(const EditorIndicatorRange&, const EditorIndicatorRange&) = default;
};

class EditorTextDocumentObserver {
public:
    virtual ~EditorTextDocumentObserver() = default;
    virtual void TextChanged(EditorTextDocument& document, const EditorTextChange& change) = 0;
    // Styles changed without a text change (new keywords).
    virtual void StylesChanged(EditorTextDocument& document, int firstLine, int lastLine) = 0;
    virtual void IndicatorChanged(EditorTextDocument& document, int indicator, int from, int to) = 0;
    virtual void AnnotationsChanged(EditorTextDocument& document) = 0;
    // The document reached its save point (true) or left it (false).
    virtual void SavePointChanged(EditorTextDocument& document, bool reached) = 0;
    // A change was refused because the document is read-only.
    virtual void ModifyAttemptRefused(EditorTextDocument& document) = 0;
    virtual void DocumentDestroyed(EditorTextDocument& document) = 0;
};

class EditorTextDocument {
public:
    static constexpr int kIndicatorCount = 32;

    EditorTextDocument();
    ~EditorTextDocument();
    EditorTextDocument(const EditorTextDocument&) = delete;
    EditorTextDocument& operator=(const EditorTextDocument&) = delete;

    // The view that shows the document (or none). The document tells it of
    // every change and of its own destruction.
    void SetObserver(EditorTextDocumentObserver* observer) { observer_ = observer; }
    EditorTextDocumentObserver* Observer() const { return observer_; }

    // Text.
    int Length() const { return static_cast<int>(text_.size()); }
    std::string_view Bytes() const { return text_; }
    // The bytes from..to, both clamped to the text (empty when to <= from).
    std::string Text(int from, int to) const;
    // The byte at the position (0 to 255), 0 outside the text.
    int CharAt(int position) const;
    int LineCount() const { return static_cast<int>(lineStarts_.size()); }
    int LineFromPosition(int position) const;
    // The line's first byte: -1 for a negative line, the text's length for a
    // line past the last.
    int PositionFromLine(int line) const;
    // The position before the line's end (LF, CR or CR LF).
    int LineEndPosition(int line) const;

    // Character boundaries (editor_utf8.h); CR LF counts as one character
    // for the caret, which never stands between the two.
    int ClampPosition(int position) const;          // nearest character boundary
    int ClampCaretPosition(int position) const;     // and never inside CR LF
    int NextCaretPosition(int position) const;
    int PreviousCaretPosition(int position) const;

    // Edits. Each answers false and changes nothing when the document is
    // read-only (the observer hears of the attempt) or there is nothing to
    // change.
    bool InsertText(int position, std::string_view text, UndoMerge merge = UndoMerge::kNone);
    bool DeleteRange(int position, int length, UndoMerge merge = UndoMerge::kNone);

    // Undo. Groups nest; everything between the outermost begin and end is
    // one step. With collection off changes are not recorded, and the first
    // such change drops the history (its positions would no longer fit).
    void SetUndoCollection(bool collect);
    bool UndoCollection() const { return collectUndo_; }
    void EmptyUndoBuffer();
    void BeginUndoGroup();
    void EndUndoGroup();
    // The next typed character starts an undo step of its own.
    void EndUndoMerge() { mergeOpen_ = false; }
    bool CanUndo() const;
    bool CanRedo() const;
    // Undo or redo one step; answers where the caret goes (after re-inserted
    // text, at removed text), or -1 when nothing was done.
    int Undo();
    int Redo();
    // The current state is the saved one (the observer hears it reached).
    void SetSavePoint();
    bool IsModified() const { return savePoint_ != current_; }

    void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
    bool IsReadOnly() const { return readOnly_; }

    // Styles and the settings they follow.
    int StyleAt(int position) const;
    const std::vector<uint8_t>& Styles() const { return styles_; }
    void SetKeywords(int set, std::string_view words);
    void SetTabWidth(int width) { tabWidth_ = width < 1 ? 1 : width; }
    int TabWidth() const { return tabWidth_; }
    void SetUseTabs(bool useTabs) { useTabs_ = useTabs; }
    bool UseTabs() const { return useTabs_; }

    // Indicators 0 to kIndicatorCount - 1: ranges that move with the text;
    // text inserted strictly inside a range joins it, text inserted at its
    // ends does not. Out-of-range numbers are ignored.
    void FillIndicator(int indicator, int position, int length);
    void ClearIndicator(int indicator, int position, int length);
    // 1 inside a range (its start included, its end not), else 0.
    int IndicatorValueAt(int indicator, int position) const;
    const std::vector<EditorIndicatorRange>& IndicatorRanges(int indicator) const;

    // Annotations: text shown below a line (lines separated by LF), which
    // follows its line through edits. An empty text removes it.
    void SetAnnotation(int line, std::string_view text);
    void ClearAnnotations();
    std::string_view Annotation(int line) const;
    const std::map<int, std::string>& Annotations() const { return annotations_; }

    // Where the view stood when it last showed another document.
    EditorViewState& SavedViewState() { return savedViewState_; }

private:
    struct UndoAction {
        bool insert = true;
        int position = 0;
        std::string text;
    };
    struct UndoStep {
        std::vector<UndoAction> actions;
        UndoMerge merge = UndoMerge::kNone;
    };

    bool Refuse();
    void Replace(int position, int removed, std::string_view inserted, UndoMerge merge);
    void Record(bool insert, int position, std::string_view text, UndoMerge merge);
    bool Joins(const UndoStep& step, bool insert, int position, std::string_view text, UndoMerge merge) const;
    void DropRedo();
    void UpdateLineStarts(int position, int removed, int inserted);
    bool IsLineStartAt(int position) const;
    void MoveIndicators(int position, int removed, int inserted);
    void MoveAnnotations(int line, bool atLineStart, int linesAdded);
    std::pair<int, int> Restyle(int firstLine, int lastChangedLine);
    void NotifySavePoint(bool wasModified);
    void ApplyStep(const UndoStep& step, bool undo);

    std::string text_;
    std::vector<uint8_t> styles_;
    std::vector<int> lineStarts_{0};
    std::vector<uint64_t> lineEndStates_{0};
    PythonStyler styler_;
    int tabWidth_ = 8;
    bool useTabs_ = true;
    bool readOnly_ = false;

    std::vector<std::vector<EditorIndicatorRange>> indicators_;
    std::map<int, std::string> annotations_;

    std::vector<UndoStep> steps_;
    int current_ = 0;      // steps applied
    int savePoint_ = 0;    // steps applied at the save point; -1 when it cannot be reached
    int groupDepth_ = 0;
    bool groupStarted_ = false;
    bool mergeOpen_ = false;
    bool collectUndo_ = true;
    bool applyingHistory_ = false;

    EditorViewState savedViewState_;
    EditorTextDocumentObserver* observer_ = nullptr;
};
