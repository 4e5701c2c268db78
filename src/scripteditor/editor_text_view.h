#pragma once
// The script editor's text view: one view that shows one document at a time
// (editor_text_document.h), with its caret and selection, scrolling, style
// table, indicator styles, brace highlights, search, auto-completion list and
// clipboard, and the notifications the editor reacts to. Every edit the user
// makes reaches the document through this view, so the document is the one
// truth and a renderer only shows it.
//
// A renderer (EditorTextRenderer) answers the geometry and draws; the
// HeadlessRenderer (headless_renderer.h) answers with fixed metrics and
// draws nothing, for the editor's tests; the Tk renderer draws in a Tk text
// widget (tk_editor_text_view.h).
//
// Positions are byte offsets into the document's text, lines count from 0;
// positions given to the view are clamped to the text and moved to the
// nearest character boundary, and the caret never stands inside CR LF.
//
// Notifications. A handler (SetNotificationHandler) receives, in this order
// for a typed character: Modified (one per insertion or deletion), CharAdded,
// then, once the input has been handled, one UpdateUi for everything that
// changed the text, the caret, the selection or the scrolling. The handler
// may change the view and the document while it handles one; the view is
// consistent whenever it sends one. Undo and redo report each change of
// their step as it is made; while they do, the document takes no other
// change (it answers false).
//
// Main thread only.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scripteditor/editor_text_document.h"

struct EditorColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    friend bool operator==(const EditorColour&, const EditorColour&) = default;
};

// Style numbers beyond the Python styles 0-19.
constexpr int kStyleDefault = 32;
constexpr int kStyleBraceLight = 34;
constexpr int kStyleBraceBad = 35;
constexpr int kStyleIndentGuide = 37;
constexpr int kStyleAnnotation = 256;  // the style of every annotation
constexpr int kStyleCount = 257;

struct EditorTextStyle {
    std::string font = "Menlo";  // a font name of the program (Menlo is the monospaced one)
    int size = 12;               // points
    EditorColour fore{0, 0, 0};
    EditorColour back{255, 255, 255};
    bool bold = false;
    bool italic = false;
    bool eolFilled = false;  // the background runs on to the right edge after the line's end
    friend bool operator==(const EditorTextStyle&, const EditorTextStyle&) = default;
};

enum class IndicatorKind { kPlain, kRoundBox, kStraightBox, kDots };

struct EditorIndicatorStyle {
    IndicatorKind kind = IndicatorKind::kPlain;
    EditorColour colour{0, 0, 0};
    int alpha = 30;          // of the fill, 0 to 255
    int outlineAlpha = 50;   // of the outline, 0 to 255
    friend bool operator==(const EditorIndicatorStyle&, const EditorIndicatorStyle&) = default;
};

enum class WhitespaceView { kInvisible, kInIndentation };
enum class IndentationGuides { kNone, kLookForward };

struct EditorWhitespace {
    WhitespaceView mode = WhitespaceView::kInvisible;
    bool tabsStruckOut = false;
    int dotSize = 1;
};

// Search flags; combine with |.
enum EditorSearchFlags : int { kSearchWholeWord = 2, kSearchMatchCase = 4 };

enum class EditorEvent {
    kCharAdded,
    kSavePointReached,
    kSavePointLeft,
    kModifyAttemptReadOnly,
    kUpdateUi,
    kModified,
    kCompletionSelection,
    kCompletionCancelled,
    kCompletionCharDeleted,
    kCompletionCompleted,
    kCompletionSelectionChange,
};

constexpr int kModificationInsert = 1;
constexpr int kModificationDelete = 2;

struct EditorNotification {
    EditorEvent event = EditorEvent::kUpdateUi;
    int character = 0;         // CharAdded: the code point (a byte that is not UTF-8: its value)
    int position = 0;          // Modified: where; completion events: the start of the completed word
    int length = 0;            // Modified: bytes inserted or deleted
    int linesAdded = 0;        // Modified
    std::string text;          // Modified: the bytes; completion events: the entry
    int modificationType = 0;  // Modified: kModificationInsert or kModificationDelete
    int listType = 0;          // completion events: 0, the auto-completion list
};

struct EditorPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const EditorPoint&, const EditorPoint&) = default;
};

// Caret moves from keys; with a list open, line up and down, page up and
// down, line start and end move in the list instead.
enum class CaretMove {
    kCharLeft,
    kCharRight,
    kWordLeft,
    kWordRight,
    kLineUp,
    kLineDown,
    kLineStart,  // the first non-blank, then column 0
    kLineEnd,
    kPageUp,
    kPageDown,
    kDocumentStart,
    kDocumentEnd,
};

// The text that cut, copy and paste exchange.
class EditorClipboard {
public:
    virtual ~EditorClipboard() = default;
    virtual bool HasText() const = 0;
    virtual std::string Text() const = 0;
    virtual void SetText(std::string_view text) = 0;
};

class MemoryClipboard : public EditorClipboard {
public:
    bool HasText() const override { return hasText_; }
    std::string Text() const override { return text_; }
    void SetText(std::string_view text) override {
        text_ = std::string(text);
        hasText_ = true;
    }

private:
    std::string text_;
    bool hasText_ = false;
};

class EditorTextView;

// What draws the view and measures it. Geometry is in pixels: x from the
// text area's left edge (the widget's x less MarginLeft), y from the view's
// top edge; both follow the scrolling.
class EditorTextRenderer {
public:
    virtual ~EditorTextRenderer() = default;

    // Called once by the view that owns the renderer.
    void AttachTo(EditorTextView* view) { view_ = view; }

    virtual EditorPoint PointFromPosition(int position) const = 0;
    // The position of the character whose box holds the point; -1 when
    // no character's box does.
    virtual int PositionFromPointClose(int x, int y) const = 0;
    // The character boundary nearest the point (for pointer presses).
    virtual int PositionFromPoint(int x, int y) const = 0;
    virtual int TextHeight(int line) const = 0;
    virtual int TextWidth(int style, std::string_view text) const = 0;
    // Pixels from the start of the position's line to it, without scrolling.
    virtual int XFromLineStart(int position) const = 0;
    // The character boundary of the line nearest that many pixels from its start.
    virtual int PositionAtX(int line, int x) const = 0;
    virtual int MarginLeft() const = 0;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual int LinesOnScreen() const = 0;
    // The pitch of the completion list's rows.
    virtual int CompletionRowHeight() const = 0;
    virtual bool HasTextFocus() const = 0;
    // Where the view's top left corner (the widget's, not the text area's)
    // stands on the screen.
    virtual EditorPoint ScreenOrigin() const { return {}; }

    // What changed, to be shown. The view is consistent when each comes.
    virtual void DocumentShown() {}
    virtual void TextChanged(const EditorTextChange&) {}
    virtual void StylesChanged(int /*firstLine*/, int /*lastLine*/) {}
    virtual void IndicatorChanged(int /*indicator*/, int /*from*/, int /*to*/) {}
    virtual void AnnotationsChanged() {}
    virtual void SelectionChanged() {}
    virtual void ScrollChanged() {}
    virtual void BracesChanged() {}
    // Styles, colours, indicator styles, tab width, guides, whitespace.
    virtual void AppearanceChanged() {}
    virtual void CompletionListChanged() {}

    // A change waits for its UpdateUi: the renderer calls the view's
    // SendPendingUpdateUi once the loop has shown it. afterInput: the input
    // that caused it has been handled.
    virtual void UpdateUiDue(bool afterInput) = 0;

protected:
    EditorTextView* view_ = nullptr;
};

class EditorTextView : private EditorTextDocumentObserver {
public:
    using NotificationHandler = std::function<void(const EditorNotification&)>;

    // Without a renderer the view measures with a HeadlessRenderer.
    explicit EditorTextView(std::unique_ptr<EditorTextRenderer> renderer = nullptr);
    ~EditorTextView() override;
    EditorTextView(const EditorTextView&) = delete;
    EditorTextView& operator=(const EditorTextView&) = delete;

    EditorTextRenderer& Renderer() const { return *renderer_; }
    void SetClipboard(std::unique_ptr<EditorClipboard> clipboard);
    void SetNotificationHandler(NotificationHandler handler) { handler_ = std::move(handler); }

    // Marks an input from the user (a key, the pointer, a change the
    // renderer's widget asked for): its UpdateUi comes once it is handled.
    class InputScope {
    public:
        explicit InputScope(EditorTextView& view);
        ~InputScope();
        InputScope(const InputScope&) = delete;
        InputScope& operator=(const InputScope&) = delete;

    private:
        EditorTextView& view_;
    };

    // Documents. The caller owns them; the view shows one. Showing another
    // closes the completion list, keeps the first's view state in it and
    // restores the second's. Null shows an empty read-only document. A shown
    // document that is destroyed is replaced by the empty one.
    void SetDocument(EditorTextDocument* document);
    EditorTextDocument* Document() const;
    EditorTextDocument& Shown() const { return *shown_; }

    // Text.
    int Length() const { return shown_->Length(); }
    std::string Text(int from, int to) const { return shown_->Text(from, to); }
    int CharAt(int position) const { return shown_->CharAt(position); }
    int LineCount() const { return shown_->LineCount(); }
    int LineFromPosition(int position) const { return shown_->LineFromPosition(position); }
    int PositionFromLine(int line) const { return shown_->PositionFromLine(line); }
    int LineEndPosition(int line) const { return shown_->LineEndPosition(line); }
    // The start and end of the run of word characters (editor_utf8.h) that
    // reaches the position from the left and from the right.
    int WordStartPosition(int position) const;
    int WordEndPosition(int position) const;
    // Edits; the caret and selection move with the text around them.
    void AppendText(std::string_view text);
    void ClearAll();
    // At the position (-1: the caret); a caret at that position stays before
    // the new text.
    void InsertText(int position, std::string_view text);
    void DeleteRange(int position, int length);
    // The selection replaced by the text, the caret after it (one undo step).
    void ReplaceSelection(std::string_view text);
    // Text the renderer's widget inserted (a paste, a drop), as an input: a
    // caret at the position moves after the text, as the widget's own
    // insertion cursor does.
    void InsertInput(int position, std::string_view text);

    // Undo and the save point.
    void SetUndoCollection(bool collect) { shown_->SetUndoCollection(collect); }
    void EmptyUndoBuffer() { shown_->EmptyUndoBuffer(); }
    void BeginUndoGroup() { shown_->BeginUndoGroup(); }
    void EndUndoGroup() { shown_->EndUndoGroup(); }
    void Undo();
    void Redo();
    bool CanUndo() const { return shown_->CanUndo(); }
    bool CanRedo() const { return shown_->CanRedo(); }
    void SetSavePoint() { shown_->SetSavePoint(); }
    bool IsModified() const { return shown_->IsModified(); }

    // Caret, selection and scrolling.
    int CurrentPos() const { return caret_; }
    int Anchor() const { return anchor_; }
    void SetCurrentPos(int position);
    void SetAnchor(int position);
    void SetSelection(int anchor, int caret);
    int SelectionStart() const { return std::min(anchor_, caret_); }
    int SelectionEnd() const { return std::max(anchor_, caret_); }
    bool SelectionEmpty() const { return anchor_ == caret_; }
    void SelectAll();
    // Caret and anchor to the position, scrolled into view.
    void GotoPosition(int position);
    void ScrollCaret();
    int FirstVisibleLine() const { return firstVisibleLine_; }
    void SetFirstVisibleLine(int line);
    int XOffset() const { return xOffset_; }
    void SetXOffset(int pixels);

    // Read-only: every change is refused (typed, pasted, programmatic) with
    // the notification ModifyAttemptReadOnly.
    void SetReadOnly(bool readOnly) { shown_->SetReadOnly(readOnly); }
    bool IsReadOnly() const { return shown_->IsReadOnly(); }

    void Cut();
    void Copy();
    void Paste();
    bool CanPaste() const;

    // Styles and appearance.
    void SetStyle(int style, const EditorTextStyle& look);
    const EditorTextStyle& Style(int style) const;
    // Every style becomes the default style (32).
    void StyleClearAll();
    void SetKeywords(int set, std::string_view words) { shown_->SetKeywords(set, words); }
    void SetTabWidth(int width);
    int TabWidth() const { return shown_->TabWidth(); }
    void SetUseTabs(bool useTabs) { shown_->SetUseTabs(useTabs); }
    bool UseTabs() const { return shown_->UseTabs(); }
    void SetCaretColour(EditorColour colour);
    EditorColour CaretColour() const { return caretColour_; }
    void SetSelectionBackground(EditorColour colour);
    EditorColour SelectionBackground() const { return selectionBackground_; }
    void SetIndentationGuides(IndentationGuides guides);
    IndentationGuides IndentationGuidesShown() const { return indentationGuides_; }
    void SetWhitespaceView(WhitespaceView mode, bool tabsStruckOut, int dotSize);
    const EditorWhitespace& Whitespace() const { return whitespace_; }
    int StyleAt(int position) const { return shown_->StyleAt(position); }

    // Indicators: styles belong to the view, ranges to the document.
    void SetIndicatorStyle(int indicator, const EditorIndicatorStyle& style);
    const EditorIndicatorStyle& IndicatorStyle(int indicator) const;
    void FillIndicator(int indicator, int position, int length) { shown_->FillIndicator(indicator, position, length); }
    void ClearIndicator(int indicator, int position, int length) {
        shown_->ClearIndicator(indicator, position, length);
    }
    int IndicatorValueAt(int indicator, int position) const { return shown_->IndicatorValueAt(indicator, position); }

    // Annotations, in the annotation style.
    void SetAnnotation(int line, std::string_view text) { shown_->SetAnnotation(line, text); }
    void ClearAnnotations() { shown_->ClearAnnotations(); }
    void SetAnnotationsVisible(bool visible);
    bool AnnotationsVisible() const { return annotationsVisible_; }

    // Braces: a highlighted pair (style 34) or one bad brace (style 35).
    void BraceHighlight(int first, int second);
    // -1 removes every brace highlight.
    void BraceBadLight(int position);
    int BraceHighlightFirst() const { return braceFirst_; }
    int BraceHighlightSecond() const { return braceSecond_; }
    bool BraceHighlightBad() const { return braceBad_; }
    // The partner of the bracket at the position among ( ) [ ] { } < >,
    // counting only brackets of the same style as that one; -1 when none.
    int BraceMatch(int position) const;

    // Search over the whole text: from > to searches backwards. The match
    // lies within from..to; answers its start (and in *end its end) or -1.
    int FindText(std::string_view text, int flags, int from, int to, int* end = nullptr) const;
    // The selection start becomes where the next searches start.
    void SearchAnchor() { searchAnchor_ = SelectionStart(); }
    // Select the next match at or after the search anchor, or the last one
    // that ends before it; answer its start or -1 (the selection stays).
    int SearchNext(int flags, std::string_view text);
    int SearchPrevious(int flags, std::string_view text);

    // The auto-completion list. Entries are separated by the separator byte.
    // Shown with its start typedLength bytes before the caret, highlighting
    // the first entry that begins with the typed text; not shown (an open
    // list closed) when none does or the list is empty.
    void ShowCompletionList(int typedLength, std::string_view entries);
    void CancelCompletionList();
    bool CompletionListActive() const { return completionActive_; }
    void SetCompletionSeparator(char separator) { completionSeparator_ = separator; }
    void SetCompletionDropRestOfWord(bool drop) { completionDropRestOfWord_ = drop; }
    void SetCompletionMaxRows(int rows) { completionMaxRows_ = rows < 1 ? 1 : rows; }
    int CompletionMaxRows() const { return completionMaxRows_; }
    int CompletionSelectedIndex() const { return completionActive_ ? completionSelected_ : -1; }
    int CompletionStart() const { return completionStart_; }
    const std::vector<std::string>& CompletionEntries() const { return completionEntries_; }

    // Geometry, answered by the renderer.
    EditorPoint PointFromPosition(int position) const { return renderer_->PointFromPosition(position); }
    int PositionFromPointClose(int x, int y) const { return renderer_->PositionFromPointClose(x, y); }
    int TextHeight(int line) const { return renderer_->TextHeight(line); }
    int TextWidth(int style, std::string_view text) const { return renderer_->TextWidth(style, text); }
    int MarginLeft() const { return renderer_->MarginLeft(); }
    // The widths of the margins beside the text: the view has none.
    int MarginWidths() const { return 0; }
    int ViewWidth() const { return renderer_->Width(); }
    int ViewHeight() const { return renderer_->Height(); }
    int CompletionRowHeight() const { return renderer_->CompletionRowHeight(); }
    EditorPoint ScreenOrigin() const { return renderer_->ScreenOrigin(); }
    bool HasTextFocus() const { return renderer_->HasTextFocus(); }

    // Closes the completion list; ends nothing else.
    void Cancel() { CancelCompletionList(); }

    // Input from the user. A typed text enters character by character, each
    // with its CharAdded.
    void TypeText(std::string_view utf8);
    void KeyBackspace();
    void KeyDelete();
    // A line end (LF), with CharAdded '\n'; with a list open, accepts.
    void KeyReturn();
    // A tab (spaces when tabs are off); a selection over several lines is
    // indented; with shift the lines lose one level; with a list open, Tab
    // accepts.
    void KeyTab(bool shift);
    // With a list open, closes it.
    void KeyEscape();
    void MoveCaret(CaretMove move, bool extend);
    void PointerPress(int x, int y, bool extend);
    void PointerDrag(int x, int y);
    // The completion list's own input: highlight an entry, accept the
    // highlighted one.
    void SelectCompletionEntry(int index);
    void AcceptCompletion();

    // Sends the waiting UpdateUi, if any (the renderer's idle call).
    void SendPendingUpdateUi();

private:
    // The document observer.
    void TextChanged(EditorTextDocument& document, const EditorTextChange& change) override;
    void StylesChanged(EditorTextDocument& document, int firstLine, int lastLine) override;
    void IndicatorChanged(EditorTextDocument& document, int indicator, int from, int to) override;
    void AnnotationsChanged(EditorTextDocument& document) override;
    void SavePointChanged(EditorTextDocument& document, bool reached) override;
    void ModifyAttemptRefused(EditorTextDocument& document) override;
    void DocumentDestroyed(EditorTextDocument& document) override;

    void Notify(const EditorNotification& notification);
    void Notify(EditorEvent event);
    void NotifyCharAdded(int character);
    void NotifyCompletion(EditorEvent event, int start, const std::string& entry);
    void MarkUiChanged();
    bool EditAllowed();
    void ReplaceRange(int from, int to, std::string_view text, UndoMerge merge);
    void MoveCaretTo(int caret, bool extend);
    void SetCaretAndAnchor(int anchor, int caret);
    int LineStartMove(int position) const;
    int WordMove(int position, bool forward) const;
    int VerticalMove(int lines);
    void IndentLines(bool outdent);
    void CloseCompletionList(bool notify);
    bool MoveInCompletionList(CaretMove move);
    void SelectCompletion(int index);
    void FilterCompletionList();
    void ShowDocument(EditorTextDocument* document, bool keepState);

    std::unique_ptr<EditorTextRenderer> renderer_;
    std::unique_ptr<EditorClipboard> clipboard_;
    NotificationHandler handler_;
    EditorTextDocument emptyDocument_;
    EditorTextDocument* shown_ = &emptyDocument_;

    int caret_ = 0;
    int anchor_ = 0;
    int desiredX_ = -1;  // the x that vertical moves keep, -1 when none
    int firstVisibleLine_ = 0;
    int xOffset_ = 0;
    int searchAnchor_ = 0;
    bool insertingAtCaret_ = false;  // an insertion at the caret carries the caret along

    std::array<EditorTextStyle, kStyleCount> styles_{};
    std::array<EditorIndicatorStyle, EditorTextDocument::kIndicatorCount> indicatorStyles_{};
    EditorColour caretColour_{0, 0, 0};
    EditorColour selectionBackground_{192, 192, 192};
    IndentationGuides indentationGuides_ = IndentationGuides::kNone;
    EditorWhitespace whitespace_;
    bool annotationsVisible_ = false;

    int braceFirst_ = -1;
    int braceSecond_ = -1;
    bool braceBad_ = false;

    bool completionActive_ = false;
    std::vector<std::string> completionEntries_;
    int completionStart_ = 0;
    int completionSelected_ = -1;
    char completionSeparator_ = ' ';
    bool completionDropRestOfWord_ = false;
    int completionMaxRows_ = 8;

    int inputDepth_ = 0;
    bool uiPending_ = false;
};
