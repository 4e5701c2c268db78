/*
 * Keeps caret, selection, scrolling, brace marks and completion list in step with the one document
 * shown, and turns user input into edits of it. Input methods edit through ReplaceRange or the
 * document's own calls; the document reports each change back to TextChanged, which moves the
 * stored positions, then tells the renderer, then the handler. Caret changes meet in
 * SetCaretAndAnchor, which clamps them and ends undo merging. Both paths call MarkUiChanged, and
 * an InputScope gathers what one input causes into a single UpdateUi. Handlers run in the middle
 * of these methods and may change the view, so state is set before a notification goes out.
 */
#include "scripteditor/editor_text_view.h"

#include <cctype>

#include "scripteditor/editor_utf8.h"
#include "scripteditor/headless_renderer.h"

namespace {

// Positions outside the text answer false, so callers may ask about position - 1 at 0 or the byte
// past the end, and a loop such as the one in WordEndPosition needs no bound of its own.
bool IsWordAt(std::string_view text, int position) {
    return position >= 0 && position < static_cast<int>(text.size()) &&
           IsEditorWordByte(static_cast<unsigned char>(text[static_cast<size_t>(position)]));
}

bool IsBlank(int byte) { return byte == ' ' || byte == '\t'; }

// Where an insertion or deletion leaves a position: positions after an
// insertion point move with the text (one at the point too, when the text
// was inserted at the caret as typing); positions inside a deletion go to
// its start.
int MovedPosition(int position, const EditorTextChange& change, bool carriedAlong) {
    // With 3 bytes inserted at 5, position 7 becomes 10 and 4 stays; 5 itself becomes 8 when
    // carried along and stays 5 otherwise.
    if (change.kind == EditorTextChange::kInsert) {
        return position > change.position || (position == change.position && carriedAlong)
                   ? position + change.length
                   : position;
    }
    // With 4 bytes deleted at 10, position 10 and those before it stay, 12 falls inside and
    // becomes 10, and 20 becomes 16.
    if (position <= change.position) return position;
    return position >= change.position + change.length ? position - change.length : change.position;
}

// Compares single bytes, so it is no Unicode case folding. The casts matter: tolower is undefined
// for negative values, which bytes from 128 up can be where char is signed.
bool SameByteIgnoringCase(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

}  // namespace

EditorTextView::InputScope::InputScope(EditorTextView& view) : view_(view) { ++view_.inputDepth_; }

// Scopes nest, as when KeyReturn calls AcceptCompletion, so the depth is counted and the renderer
// hears of the pending update only when the outermost scope ends.
EditorTextView::InputScope::~InputScope() {
    if (--view_.inputDepth_ == 0 && view_.uiPending_) view_.renderer_->UpdateUiDue(true);
}

// A null renderer is replaced here, so the other methods use renderer_ without a check.
EditorTextView::EditorTextView(std::unique_ptr<EditorTextRenderer> renderer)
    : renderer_(renderer ? std::move(renderer) : std::make_unique<HeadlessRenderer>()),
      clipboard_(std::make_unique<MemoryClipboard>()) {
    renderer_->AttachTo(this);
    // With no document set, this one is shown; being read-only, it makes EditAllowed refuse input
    // instead of collecting text that belongs to no document.
    emptyDocument_.SetReadOnly(true);
    emptyDocument_.SetObserver(this);
}

// Callers own their documents, so the shown one may outlive the view; it must not go on reporting
// to a destroyed observer.
EditorTextView::~EditorTextView() { shown_->SetObserver(nullptr); }

// Null keeps the present clipboard, so clipboard_ is never null and Copy and Paste need no check.
void EditorTextView::SetClipboard(std::unique_ptr<EditorClipboard> clipboard) {
    if (clipboard) clipboard_ = std::move(clipboard);
}

void EditorTextView::Notify(const EditorNotification& notification) {
    if (handler_) handler_(notification);
}

void EditorTextView::Notify(EditorEvent event) {
    EditorNotification notification;
    notification.event = event;
    Notify(notification);
}

void EditorTextView::NotifyCharAdded(int character) {
    EditorNotification notification;
    notification.event = EditorEvent::kCharAdded;
    notification.character = character;
    Notify(notification);
}

// The entry is copied into the notification before the handler runs, so a handler that replaces
// the completion entries does not pull the text away from under itself.
void EditorTextView::NotifyCompletion(EditorEvent event, int start, const std::string& entry) {
    EditorNotification notification;
    notification.event = event;
    notification.position = start;
    notification.text = entry;
    notification.listType = 0;
    Notify(notification);
}

// Inside an input the flag alone is set and the end of the scope reports it; outside one, the
// renderer is told at once.
void EditorTextView::MarkUiChanged() {
    uiPending_ = true;
    if (inputDepth_ == 0) renderer_->UpdateUiDue(false);
}

void EditorTextView::SendPendingUpdateUi() {
    if (!uiPending_) return;
    // Cleared before the handler runs, so that a change the handler makes marks a new update
    // instead of being wiped out with this one.
    uiPending_ = false;
    Notify(EditorEvent::kUpdateUi);
}

// ---- Documents

EditorTextDocument* EditorTextView::Document() const { return shown_ == &emptyDocument_ ? nullptr : shown_; }

void EditorTextView::SetDocument(EditorTextDocument* document) { ShowDocument(document, true); }

// keepState is false when the old document is being destroyed, as there is then no use in storing
// a view state in it.
void EditorTextView::ShowDocument(EditorTextDocument* document, bool keepState) {
    EditorTextDocument* target = document != nullptr ? document : &emptyDocument_;
    if (target == shown_) return;
    // Closed while shown_ is still the old document, so that a handler of the cancellation sees
    // the document the list belonged to.
    CloseCompletionList(true);
    if (keepState) shown_->SavedViewState() = {firstVisibleLine_, xOffset_, anchor_, caret_};
    shown_->SetObserver(nullptr);
    shown_ = target;
    shown_->SetObserver(this);
    const EditorViewState& state = shown_->SavedViewState();
    // The saved state is clamped because the document may have become shorter while it was not
    // shown. With 50 lines left, a saved first line of 80 becomes 49.
    firstVisibleLine_ = std::max(0, std::min(state.firstVisibleLine, LineCount() - 1));
    xOffset_ = std::max(0, state.xOffset);
    anchor_ = shown_->ClampCaretPosition(state.anchor);
    caret_ = shown_->ClampCaretPosition(state.currentPos);
    // These hold a pixel column and positions of the old document, which mean nothing in the new
    // one; they are not part of the saved state.
    desiredX_ = -1;
    searchAnchor_ = 0;
    braceFirst_ = braceSecond_ = -1;
    braceBad_ = false;
    renderer_->DocumentShown();
    MarkUiChanged();
}

void EditorTextView::DocumentDestroyed(EditorTextDocument& document) {
    // The view observes one document at a time, and a report from another is ignored.
    if (&document == shown_) ShowDocument(nullptr, false);
}

// ---- The document's reports

void EditorTextView::TextChanged(EditorTextDocument& /*document*/, const EditorTextChange& change) {
    // Kept to tell afterwards whether the change really moved the selection; an edit behind both
    // ends leaves it alone and the renderer hears no SelectionChanged.
    const int caret = caret_;
    const int anchor = anchor_;
    // insertingAtCaret_ is set by ReplaceRange and InsertInput around their insertion. It applies
    // to caret and anchor alike, so an empty selection at the insertion point stays empty after
    // typing.
    caret_ = shown_->ClampCaretPosition(MovedPosition(caret_, change, insertingAtCaret_));
    anchor_ = shown_->ClampCaretPosition(MovedPosition(anchor_, change, insertingAtCaret_));
    // The search anchor, the braces and the list's start are not carried along by text inserted
    // exactly at them. For the list this matters: text typed at its start must lie after
    // completionStart_ to count as typed.
    searchAnchor_ = MovedPosition(searchAnchor_, change, false);
    if (braceFirst_ >= 0) braceFirst_ = MovedPosition(braceFirst_, change, false);
    if (braceSecond_ >= 0) braceSecond_ = MovedPosition(braceSecond_, change, false);
    if (completionActive_) completionStart_ = MovedPosition(completionStart_, change, false);
    // All positions are up to date by now, so the renderer, and after it the handler, can query
    // the view freely.
    renderer_->TextChanged(change);
    if (caret != caret_ || anchor != anchor_) renderer_->SelectionChanged();
    MarkUiChanged();
    EditorNotification modified;
    modified.event = EditorEvent::kModified;
    modified.position = change.position;
    modified.length = change.length;
    modified.linesAdded = change.linesAdded;
    modified.text = change.text;
    modified.modificationType = change.kind == EditorTextChange::kInsert ? kModificationInsert : kModificationDelete;
    Notify(modified);
}

void EditorTextView::StylesChanged(EditorTextDocument& /*document*/, int firstLine, int lastLine) {
    // Passed to the renderer alone: restyling moves no position, so it sends no notification and
    // marks no UpdateUi.
    renderer_->StylesChanged(firstLine, lastLine);
}

void EditorTextView::IndicatorChanged(EditorTextDocument& /*document*/, int indicator, int from, int to) {
    renderer_->IndicatorChanged(indicator, from, to);
}

void EditorTextView::AnnotationsChanged(EditorTextDocument& /*document*/) { renderer_->AnnotationsChanged(); }

void EditorTextView::SavePointChanged(EditorTextDocument& /*document*/, bool reached) {
    Notify(reached ? EditorEvent::kSavePointReached : EditorEvent::kSavePointLeft);
}

void EditorTextView::ModifyAttemptRefused(EditorTextDocument& /*document*/) {
    Notify(EditorEvent::kModifyAttemptReadOnly);
}

// ---- Text

int EditorTextView::WordStartPosition(int position) const {
    const std::string_view text = shown_->Bytes();
    position = shown_->ClampPosition(position);
    while (position > 0 && IsWordAt(text, position - 1)) --position;
    return position;
}

int EditorTextView::WordEndPosition(int position) const {
    const std::string_view text = shown_->Bytes();
    position = shown_->ClampPosition(position);
    while (IsWordAt(text, position)) ++position;
    return position;
}

// Sends the refusal itself, so a caller that gets false just returns. Edits that skip this check
// and go straight to the document, such as AppendText, are reported through ModifyAttemptRefused.
bool EditorTextView::EditAllowed() {
    if (!shown_->IsReadOnly()) return true;
    Notify(EditorEvent::kModifyAttemptReadOnly);
    return false;
}

void EditorTextView::AppendText(std::string_view text) { shown_->InsertText(Length(), text); }

void EditorTextView::ClearAll() {
    // Checked first so that a refused clear leaves the caret where it is instead of moving it to
    // 0.
    if (!EditAllowed()) return;
    shown_->DeleteRange(0, Length());
    SetCaretAndAnchor(0, 0);
}

void EditorTextView::InsertText(int position, std::string_view text) {
    // Does not set insertingAtCaret_, which is why a caret at the insertion point stays in front
    // of the new text, unlike in InsertInput.
    shown_->InsertText(position < 0 ? caret_ : position, text);
}

void EditorTextView::DeleteRange(int position, int length) { shown_->DeleteRange(position, length); }

// from..to replaced by the text as one undo step, the caret after it.
void EditorTextView::ReplaceRange(int from, int to, std::string_view text, UndoMerge merge) {
    // A group is needed only when there is both a deletion and an insertion; a single change is an
    // undo step by itself and can still merge with its neighbours as merge says.
    const bool grouped = to > from && !text.empty();
    if (grouped) shown_->BeginUndoGroup();
    if (to > from) {
        shown_->DeleteRange(from, to - from, merge);
        // When the deleted range held the caret and anchor, TextChanged has already put both at
        // from, and this call returns early without ending the undo merge. Otherwise it brings the
        // caret to where the text goes.
        SetCaretAndAnchor(from, from);
    }
    if (!text.empty()) {
        // Read from caret_ instead of from, because SetCaretAndAnchor may have clamped it.
        const int at = caret_;
        insertingAtCaret_ = true;
        shown_->InsertText(at, text, merge);
        insertingAtCaret_ = false;
    }
    if (grouped) shown_->EndUndoGroup();
    // An edit ends a run of vertical moves, so the next one measures the column afresh.
    desiredX_ = -1;
}

void EditorTextView::ReplaceSelection(std::string_view text) {
    if (!EditAllowed()) return;
    ReplaceRange(SelectionStart(), SelectionEnd(), text, UndoMerge::kNone);
}

void EditorTextView::InsertInput(int position, std::string_view text) {
    InputScope input(*this);
    if (text.empty() || !EditAllowed()) return;
    position = shown_->ClampPosition(position);
    // Only an insertion right at the caret takes it along; one elsewhere shifts the caret by the
    // usual rule in MovedPosition.
    insertingAtCaret_ = position == caret_;
    shown_->InsertText(position, text);
    insertingAtCaret_ = false;
}

void EditorTextView::Undo() {
    const int caret = shown_->Undo();
    // A negative answer from the document means there is no caret to restore, and the selection
    // stays.
    if (caret >= 0) SetCaretAndAnchor(caret, caret);
}

void EditorTextView::Redo() {
    const int caret = shown_->Redo();
    if (caret >= 0) SetCaretAndAnchor(caret, caret);
}

// ---- Caret, selection, scrolling

void EditorTextView::SetCaretAndAnchor(int anchor, int caret) {
    // Both ends are clamped before the comparison, so a request that ends up at the present
    // selection changes nothing: no notification, and the undo merge goes on.
    anchor = shown_->ClampCaretPosition(anchor);
    caret = shown_->ClampCaretPosition(caret);
    if (anchor == anchor_ && caret == caret_) return;
    anchor_ = anchor;
    caret_ = caret;
    // Typing after a caret move must not join the undo step of the typing before it.
    shown_->EndUndoMerge();
    // The typed text runs from completionStart_ to the caret, so a caret in front of the start
    // leaves the list without a word to complete.
    if (completionActive_ && caret_ < completionStart_) CloseCompletionList(true);
    renderer_->SelectionChanged();
    MarkUiChanged();
}

void EditorTextView::SetCurrentPos(int position) { SetCaretAndAnchor(anchor_, position); }

void EditorTextView::SetAnchor(int position) { SetCaretAndAnchor(position, caret_); }

void EditorTextView::SetSelection(int anchor, int caret) { SetCaretAndAnchor(anchor, caret); }

void EditorTextView::SelectAll() { SetCaretAndAnchor(0, Length()); }

void EditorTextView::GotoPosition(int position) {
    SetCaretAndAnchor(position, position);
    ScrollCaret();
}

void EditorTextView::ScrollCaret() {
    const int line = LineFromPosition(caret_);
    // At least 1, so that a view with no room yet still gives a usable range below.
    const int lines = std::max(renderer_->LinesOnScreen(), 1);
    if (line < firstVisibleLine_) {
        SetFirstVisibleLine(line);
    } else if (line >= firstVisibleLine_ + lines) {
        SetFirstVisibleLine(line - lines + 1);
    }
    const int x = renderer_->XFromLineStart(caret_);
    const int width = renderer_->Width() - renderer_->MarginLeft();
    // Scrolled sideways by a quarter of the width, so that the caret does
    // not sit on the edge.
    const int slop = std::max(width / 4, 1);
    // With a width of 400 the slop is 100. At offset 0 a caret at x 450 gives offset 150 and is
    // shown at 300; going back to x 120 then gives offset 20 and shows it at 100.
    if (x < xOffset_) {
        SetXOffset(std::max(0, x - slop));
    } else if (x >= xOffset_ + width) {
        SetXOffset(x - width + slop);
    }
}

void EditorTextView::SetFirstVisibleLine(int line) {
    // Clamped so that at least the last line stays in view. The early return below keeps a
    // repeated request from causing another redraw and UpdateUi.
    line = std::max(0, std::min(line, LineCount() - 1));
    if (line == firstVisibleLine_) return;
    firstVisibleLine_ = line;
    renderer_->ScrollChanged();
    MarkUiChanged();
}

void EditorTextView::SetXOffset(int pixels) {
    pixels = std::max(pixels, 0);
    if (pixels == xOffset_) return;
    xOffset_ = pixels;
    renderer_->ScrollChanged();
    MarkUiChanged();
}

// ---- Clipboard

void EditorTextView::Copy() {
    // An empty selection leaves the clipboard's contents as they are.
    if (!SelectionEmpty()) clipboard_->SetText(Text(SelectionStart(), SelectionEnd()));
}

void EditorTextView::Cut() {
    if (SelectionEmpty()) return;
    // The copy comes before the edit check, so cutting in a read-only document still fills the
    // clipboard and then reports the refused change.
    Copy();
    ReplaceSelection({});
}

void EditorTextView::Paste() {
    // The clipboard is asked first, so pasting nothing into a read-only document sends no refusal.
    if (!clipboard_->HasText() || !EditAllowed()) return;
    const std::string text = clipboard_->Text();
    ReplaceRange(SelectionStart(), SelectionEnd(), text, UndoMerge::kNone);
    ScrollCaret();
}

bool EditorTextView::CanPaste() const { return clipboard_->HasText() && !IsReadOnly(); }

// ---- Appearance

void EditorTextView::SetStyle(int style, const EditorTextStyle& look) {
    if (style < 0 || style >= kStyleCount) return;
    styles_[static_cast<size_t>(style)] = look;
    renderer_->AppearanceChanged();
}

const EditorTextStyle& EditorTextView::Style(int style) const {
    // An unknown style reads as the default one, while SetStyle ignores it; both keep the index
    // inside the table.
    return styles_[static_cast<size_t>(style >= 0 && style < kStyleCount ? style : kStyleDefault)];
}

void EditorTextView::StyleClearAll() {
    // A copy, because fill takes its argument by reference and writes over the very element it
    // would refer to.
    const EditorTextStyle base = styles_[kStyleDefault];
    styles_.fill(base);
    renderer_->AppearanceChanged();
}

void EditorTextView::SetTabWidth(int width) {
    // The width is stored in the shown document, not in the view, so it changes when another
    // document is shown.
    shown_->SetTabWidth(width);
    renderer_->AppearanceChanged();
}

void EditorTextView::SetCaretColour(EditorColour colour) {
    caretColour_ = colour;
    renderer_->AppearanceChanged();
}

void EditorTextView::SetSelectionBackground(EditorColour colour) {
    selectionBackground_ = colour;
    renderer_->AppearanceChanged();
}

void EditorTextView::SetIndentationGuides(IndentationGuides guides) {
    indentationGuides_ = guides;
    renderer_->AppearanceChanged();
}

void EditorTextView::SetWhitespaceView(WhitespaceView mode, bool tabsStruckOut, int dotSize) {
    whitespace_ = {mode, tabsStruckOut, std::max(dotSize, 1)};
    renderer_->AppearanceChanged();
}

void EditorTextView::SetIndicatorStyle(int indicator, const EditorIndicatorStyle& style) {
    if (indicator < 0 || indicator >= EditorTextDocument::kIndicatorCount) return;
    indicatorStyles_[static_cast<size_t>(indicator)] = style;
    renderer_->AppearanceChanged();
}

const EditorIndicatorStyle& EditorTextView::IndicatorStyle(int indicator) const {
    // Static, so that the reference handed out for an unknown indicator stays valid after the
    // return.
    static const EditorIndicatorStyle kNone;
    if (indicator < 0 || indicator >= EditorTextDocument::kIndicatorCount) return kNone;
    return indicatorStyles_[static_cast<size_t>(indicator)];
}

void EditorTextView::SetAnnotationsVisible(bool visible) {
    if (visible == annotationsVisible_) return;
    annotationsVisible_ = visible;
    renderer_->AnnotationsChanged();
}

// ---- Braces

void EditorTextView::BraceHighlight(int first, int second) {
    braceFirst_ = first < 0 ? -1 : shown_->ClampPosition(first);
    braceSecond_ = second < 0 ? -1 : shown_->ClampPosition(second);
    braceBad_ = false;
    renderer_->BracesChanged();
}

// Uses braceFirst_ alone, with braceBad_ telling it apart from a highlighted pair. A negative
// position clears both marks and the flag.
void EditorTextView::BraceBadLight(int position) {
    braceFirst_ = position < 0 ? -1 : shown_->ClampPosition(position);
    braceSecond_ = -1;
    braceBad_ = position >= 0;
    renderer_->BracesChanged();
}

int EditorTextView::BraceMatch(int position) const {
    static constexpr std::string_view kOpening = "([{<";
    static constexpr std::string_view kClosing = ")]}>";
    if (position < 0 || position >= Length()) return -1;
    const auto bracket = static_cast<char>(CharAt(position));
    char partner = 0;
    int direction = 0;
    // The two strings list partners at the same index, so a bracket found in one gives its partner
    // in the other and the direction to walk.
    if (const size_t open = kOpening.find(bracket); open != std::string_view::npos) {
        partner = kClosing[open];
        direction = 1;
    } else if (const size_t close = kClosing.find(bracket); close != std::string_view::npos) {
        partner = kOpening[close];
        direction = -1;
    } else {
        return -1;
    }
    const int style = StyleAt(position);
    const std::string_view text = shown_->Bytes();
    int depth = 0;
    for (int at = position + direction; at >= 0 && at < Length(); at += direction) {
        const char c = text[static_cast<size_t>(at)];
        // Brackets of another style are passed over, so one inside a string or comment does not
        // upset the count when those are styled differently.
        if ((c != bracket && c != partner) || StyleAt(at) != style) continue;
        if (c == bracket) {
            // In "(a(b)c)" from 0, the bracket at 2 raises the depth to 1, the one at 4 lowers it
            // to 0, and the one at 6 meets depth 0 and is the partner.
            ++depth;
        } else if (depth-- == 0) {
            return at;
        }
    }
    return -1;
}

// ---- Search

int EditorTextView::FindText(std::string_view text, int flags, int from, int to, int* end) const {
    if (text.empty()) return -1;
    const std::string_view bytes = shown_->Bytes();
    const auto length = static_cast<int>(text.size());
    from = std::max(0, std::min(from, Length()));
    to = std::max(0, std::min(to, Length()));
    // Reads length bytes from start unchecked; the loop below offers only starts whose match ends
    // within the range.
    const auto matchesAt = [&](int start) {
        for (int i = 0; i < length; ++i) {
            const char have = bytes[static_cast<size_t>(start + i)];
            const char want = text[static_cast<size_t>(i)];
            if ((flags & kSearchMatchCase) != 0 ? have != want : !SameByteIgnoringCase(have, want)) return false;
        }
        // A match must begin and end between characters, or the selection made from it would cut a
        // multi-byte character in two.
        if (!IsUtf8CharacterBoundary(bytes, start) || !IsUtf8CharacterBoundary(bytes, start + length)) return false;
        if ((flags & kSearchWholeWord) != 0 && (IsWordAt(bytes, start - 1) || IsWordAt(bytes, start + length)))
            return false;
        return true;
    };
    const bool forward = from <= to;
    const int low = forward ? from : to;
    // The last start at which the whole match still fits. From 2 to 10 with 3 bytes, starts run 2
    // to 7; from 10 to 2, they run 7 down to 2. A range shorter than the text gives no start at
    // all.
    const int lastStart = (forward ? to : from) - length;
    for (int i = 0; i <= lastStart - low; ++i) {
        const int start = forward ? low + i : lastStart - i;
        if (matchesAt(start)) {
            if (end != nullptr) *end = start + length;
            return start;
        }
    }
    return -1;
}

int EditorTextView::SearchNext(int flags, std::string_view text) {
    int end = 0;
    // The search anchor does not move with a match, so repeating the call finds the same one until
    // SearchAnchor is called.
    const int start = FindText(text, flags, searchAnchor_, Length(), &end);
    if (start >= 0) SetCaretAndAnchor(start, end);
    return start;
}

int EditorTextView::SearchPrevious(int flags, std::string_view text) {
    int end = 0;
    const int start = FindText(text, flags, searchAnchor_, 0, &end);
    if (start >= 0) SetCaretAndAnchor(start, end);
    return start;
}

// ---- The completion list

void EditorTextView::ShowCompletionList(int typedLength, std::string_view entries) {
    std::vector<std::string> split;
    for (size_t at = 0; at < entries.size();) {
        size_t next = entries.find(completionSeparator_, at);
        if (next == std::string_view::npos) next = entries.size();
        // Empty pieces, from doubled, leading or trailing separators, are dropped.
        if (next > at) split.emplace_back(entries.substr(at, next - at));
        at = next + 1;
    }
    const int start = shown_->ClampPosition(caret_ - std::max(typedLength, 0));
    // With "pr" typed and the entries "abs print", the highlight starts at 1. When nothing is
    // typed yet, the first entry matches.
    const std::string typed = Text(start, caret_);
    int first = -1;
    for (size_t i = 0; i < split.size() && first < 0; ++i) {
        if (std::string_view(split[i]).starts_with(typed)) first = static_cast<int>(i);
    }
    if (first < 0) {
        CloseCompletionList(true);
        return;
    }
    completionActive_ = true;
    completionEntries_ = std::move(split);
    completionStart_ = start;
    // Reset so that SelectCompletion does not take the first entry for already selected and return
    // without showing the new list.
    completionSelected_ = -1;
    SelectCompletion(first);
}

void EditorTextView::CancelCompletionList() { CloseCompletionList(true); }

void EditorTextView::CloseCompletionList(bool notify) {
    if (!completionActive_) return;
    // Cleared before anyone is told, so a handler that closes the list again finds nothing to do.
    // The entries themselves stay until the next list replaces them.
    completionActive_ = false;
    completionSelected_ = -1;
    renderer_->CompletionListChanged();
    if (notify) Notify(EditorEvent::kCompletionCancelled);
}

void EditorTextView::SelectCompletion(int index) {
    if (!completionActive_ || completionEntries_.empty()) return;
    // Clamped here, so that MoveInCompletionList can ask for one before the first or a page past
    // the last and stop at the end.
    index = std::max(0, std::min(index, static_cast<int>(completionEntries_.size()) - 1));
    if (index == completionSelected_) return;
    completionSelected_ = index;
    renderer_->CompletionListChanged();
    NotifyCompletion(EditorEvent::kCompletionSelectionChange, completionStart_,
                     completionEntries_[static_cast<size_t>(index)]);
}

// The typed text decides the highlight: the first entry that begins with
// it; none does, or the caret went before the list's start, closes the list.
void EditorTextView::FilterCompletionList() {
    if (!completionActive_) return;
    if (caret_ < completionStart_) {
        CloseCompletionList(true);
        return;
    }
    const std::string typed = Text(completionStart_, caret_);
    // With the entries "print" and "property", typing "pr" highlights the first and a further "o"
    // the second.
    for (size_t i = 0; i < completionEntries_.size(); ++i) {
        if (std::string_view(completionEntries_[i]).starts_with(typed)) {
            SelectCompletion(static_cast<int>(i));
            return;
        }
    }
    CloseCompletionList(true);
}

// Answers true even when the highlight is already at the end, so the key is used up and the caret
// stays. Other moves answer false, and MoveCaret then closes the list and moves the caret.
bool EditorTextView::MoveInCompletionList(CaretMove move) {
    const int last = static_cast<int>(completionEntries_.size()) - 1;
    // One row less than a full page, so that a row stays as context: 8 rows give steps of 7.
    const int page = std::max(completionMaxRows_ - 1, 1);
    switch (move) {
        case CaretMove::kLineUp: SelectCompletion(completionSelected_ - 1); return true;
        case CaretMove::kLineDown: SelectCompletion(completionSelected_ + 1); return true;
        case CaretMove::kPageUp: SelectCompletion(completionSelected_ - page); return true;
        case CaretMove::kPageDown: SelectCompletion(completionSelected_ + page); return true;
        case CaretMove::kLineStart: SelectCompletion(0); return true;
        case CaretMove::kLineEnd: SelectCompletion(last); return true;
        default: return false;
    }
}

void EditorTextView::SelectCompletionEntry(int index) {
    InputScope input(*this);
    SelectCompletion(index);
}

// The editor hears the choice before the text changes (it opens an undo
// group there) and again once the entry replaced the typed word.
void EditorTextView::AcceptCompletion() {
    InputScope input(*this);
    if (!completionActive_ || completionSelected_ < 0) return;
    // Entry and start are copied because the handlers called below may open another list and
    // replace both.
    const std::string entry = completionEntries_[static_cast<size_t>(completionSelected_)];
    const int start = completionStart_;
    // Closed without a cancellation, as the selection event that follows reports the outcome
    // instead.
    CloseCompletionList(false);
    NotifyCompletion(EditorEvent::kCompletionSelection, start, entry);
    if (!EditAllowed()) return;
    // With "pri" before the caret and "nt" after it, dropping the rest replaces all of "print";
    // otherwise "nt" stays behind the entry.
    const int end = completionDropRestOfWord_ ? WordEndPosition(caret_) : caret_;
    ReplaceRange(start, std::max(start, end), entry, UndoMerge::kNone);
    ScrollCaret();
    NotifyCompletion(EditorEvent::kCompletionCompleted, start, entry);
}

// ---- Input

void EditorTextView::TypeText(std::string_view utf8) {
    InputScope input(*this);
    for (int at = 0; at < static_cast<int>(utf8.size());) {
        const int length = Utf8CharacterLength(utf8, at);
        const std::string_view character = utf8.substr(static_cast<size_t>(at), static_cast<size_t>(length));
        const auto value = static_cast<int>(Utf8CharacterValue(utf8, at));
        at += length;
        // Checked for each character, since a handler may make the document read-only between two
        // of them; the rest of the text is then dropped.
        if (!EditAllowed()) return;
        // Typing over a selection is an undo step of its own; plain typing may merge with what was
        // typed before.
        ReplaceRange(SelectionStart(), SelectionEnd(), character,
                     SelectionEmpty() ? UndoMerge::kTyping : UndoMerge::kNone);
        ScrollCaret();
        NotifyCharAdded(value);
        // Comes after CharAdded, so that a list the handler opened or closed in answer to the
        // character is taken into account.
        FilterCompletionList();
    }
}

void EditorTextView::KeyBackspace() {
    InputScope input(*this);
    if (!EditAllowed()) return;
    if (!SelectionEmpty()) {
        ReplaceSelection({});
    } else if (caret_ > 0) {
        // Steps by caret positions, so a multi-byte character or a CR LF goes as a whole.
        // TextChanged then moves the caret back.
        const int previous = shown_->PreviousCaretPosition(caret_);
        shown_->DeleteRange(previous, caret_ - previous, UndoMerge::kBackspace);
    }
    desiredX_ = -1;
    ScrollCaret();
    if (!completionActive_) return;
    // Closes at the start as well, not only before it as FilterCompletionList does: erasing the
    // last typed character ends the completion.
    if (caret_ <= completionStart_) {
        CloseCompletionList(true);
        return;
    }
    FilterCompletionList();
    // Sent only if the filter left the list open; otherwise the cancellation has already been
    // reported.
    if (completionActive_) Notify(EditorEvent::kCompletionCharDeleted);
}

void EditorTextView::KeyDelete() {
    InputScope input(*this);
    CloseCompletionList(true);
    if (!EditAllowed()) return;
    if (!SelectionEmpty()) {
        ReplaceSelection({});
    } else if (caret_ < Length()) {
        shown_->DeleteRange(caret_, shown_->NextCaretPosition(caret_) - caret_, UndoMerge::kForwardDelete);
    }
    desiredX_ = -1;
    ScrollCaret();
}

void EditorTextView::KeyReturn() {
    InputScope input(*this);
    // With a list open the key is spent on accepting and enters no line end.
    if (completionActive_) {
        AcceptCompletion();
        return;
    }
    if (!EditAllowed()) return;
    ReplaceSelection("\n");
    ScrollCaret();
    NotifyCharAdded('\n');
}

void EditorTextView::KeyTab(bool shift) {
    InputScope input(*this);
    if (completionActive_ && !shift) {
        AcceptCompletion();
        return;
    }
    CloseCompletionList(true);
    if (!EditAllowed()) return;
    if (shift || LineFromPosition(SelectionStart()) != LineFromPosition(SelectionEnd())) {
        IndentLines(shift);
        return;
    }
    std::string indent = "\t";
    if (!UseTabs()) {
        // The column is derived from pixels, which counts tabs before the caret at their shown
        // width. With a tab width of 4, column 6 gets 2 spaces and column 8 gets 4. The divisor is
        // at least 1 to avoid dividing by zero.
        const int column = renderer_->XFromLineStart(SelectionStart()) / std::max(TextWidth(kStyleDefault, " "), 1);
        indent.assign(static_cast<size_t>(TabWidth() - column % TabWidth()), ' ');
    }
    ReplaceSelection(indent);
    ScrollCaret();
}

// One level more or less at the start of every line the selection touches
// (a selection that ends at a line's start leaves that line out).
void EditorTextView::IndentLines(bool outdent) {
    const int firstLine = LineFromPosition(SelectionStart());
    int lastLine = LineFromPosition(SelectionEnd());
    if (lastLine > firstLine && PositionFromLine(lastLine) == SelectionEnd()) --lastLine;
    // Remembered before the edits so that the new selection keeps its direction.
    const bool forward = caret_ >= anchor_;
    shown_->BeginUndoGroup();
    for (int line = firstLine; line <= lastLine; ++line) {
        // Looked up anew for each line, because the edits on the lines above have shifted its
        // start.
        const int start = PositionFromLine(line);
        if (!outdent) {
            shown_->InsertText(start, UseTabs() ? std::string("\t") : std::string(static_cast<size_t>(TabWidth()), ' '));
            continue;
        }
        // A level is one tab or up to TabWidth spaces: with a width of 4, a line indented by 2
        // spaces loses those 2, and an unindented line is left alone.
        int blanks = 0;
        if (CharAt(start) == '\t') {
            blanks = 1;
        } else {
            while (blanks < TabWidth() && CharAt(start + blanks) == ' ') ++blanks;
        }
        if (blanks > 0) shown_->DeleteRange(start, blanks);
    }
    shown_->EndUndoGroup();
    // Selects whole lines, ending at the start of the line after them. The adjustment of lastLine
    // above leaves that line out, so repeating the key indents the same lines.
    const int from = PositionFromLine(firstLine);
    const int to = lastLine + 1 < LineCount() ? PositionFromLine(lastLine + 1) : Length();
    if (forward) {
        SetCaretAndAnchor(from, to);
    } else {
        SetCaretAndAnchor(to, from);
    }
}

void EditorTextView::KeyEscape() {
    InputScope input(*this);
    CloseCompletionList(true);
}

int EditorTextView::LineStartMove(int position) const {
    const int line = LineFromPosition(position);
    const int start = PositionFromLine(line);
    int firstText = start;
    while (firstText < LineEndPosition(line) && IsBlank(CharAt(firstText))) ++firstText;
    // With four blanks before the text, a caret at column 6 goes to 4, then to 0, then back to 4.
    return position == firstText ? start : firstText;
}

int EditorTextView::WordMove(int position, bool forward) const {
    const std::string_view text = shown_->Bytes();
    // Forward skips the word and the blanks behind it, backward the blanks and then the word: in
    // "foo  bar", 0 goes to 5 and 5 back to 0. Where no word byte is found, it moves by a single
    // caret position.
    if (forward) {
        if (IsWordAt(text, position)) {
            while (IsWordAt(text, position)) ++position;
        } else if (position < Length()) {
            position = shown_->NextCaretPosition(position);
        }
        while (position < Length() && IsBlank(CharAt(position))) ++position;
        return position;
    }
    while (position > 0 && IsBlank(CharAt(position - 1))) --position;
    if (IsWordAt(text, position - 1)) {
        while (IsWordAt(text, position - 1)) --position;
        return position;
    }
    return shown_->PreviousCaretPosition(position);
}

// The caret `lines` lines up or down, at the x that vertical moves keep.
int EditorTextView::VerticalMove(int lines) {
    // Measured once at the first vertical move and then kept, so that passing over a short line
    // does not lose the column.
    if (desiredX_ < 0) desiredX_ = renderer_->XFromLineStart(caret_);
    const int line = std::max(0, std::min(LineFromPosition(caret_) + lines, LineCount() - 1));
    return renderer_->PositionAtX(line, desiredX_);
}

void EditorTextView::MoveCaretTo(int caret, bool extend) {
    // Put back after the selection change has been reported, so that nothing done during that
    // report costs a run of vertical moves its column.
    const int keptX = desiredX_;
    SetCaretAndAnchor(extend ? anchor_ : caret, caret);
    desiredX_ = keptX;
    ScrollCaret();
}

void EditorTextView::MoveCaret(CaretMove move, bool extend) {
    InputScope input(*this);
    if (completionActive_ && !extend && MoveInCompletionList(move)) return;
    CloseCompletionList(true);
    // Needed besides the one in SetCaretAndAnchor, which returns early when the key does not move
    // the caret, as at the end of the text.
    shown_->EndUndoMerge();
    const bool vertical = move == CaretMove::kLineUp || move == CaretMove::kLineDown ||
                          move == CaretMove::kPageUp || move == CaretMove::kPageDown;
    if (!vertical) desiredX_ = -1;
    // Keeps one line of the old page in view: 20 lines on screen give a step of 19.
    const int page = std::max(renderer_->LinesOnScreen() - 1, 1);
    int target = caret_;
    switch (move) {
        case CaretMove::kCharLeft:
            // Without extend, a selection first collapses to its near end and the caret goes no
            // further; kCharRight does the same at the other end.
            target = !extend && !SelectionEmpty() ? SelectionStart() : shown_->PreviousCaretPosition(caret_);
            break;
        case CaretMove::kCharRight:
            target = !extend && !SelectionEmpty() ? SelectionEnd() : shown_->NextCaretPosition(caret_);
            break;
        case CaretMove::kWordLeft: target = WordMove(caret_, false); break;
        case CaretMove::kWordRight: target = WordMove(caret_, true); break;
        case CaretMove::kLineUp: target = VerticalMove(-1); break;
        case CaretMove::kLineDown: target = VerticalMove(1); break;
        case CaretMove::kPageUp:
            target = VerticalMove(-page);
            // The view scrolls by the same page as the caret, so the caret keeps its row on screen
            // where the text allows it; ScrollCaret in MoveCaretTo corrects the rest.
            SetFirstVisibleLine(firstVisibleLine_ - page);
            break;
        case CaretMove::kPageDown:
            target = VerticalMove(page);
            SetFirstVisibleLine(firstVisibleLine_ + page);
            break;
        case CaretMove::kLineStart: target = LineStartMove(caret_); break;
        case CaretMove::kLineEnd: target = LineEndPosition(LineFromPosition(caret_)); break;
        case CaretMove::kDocumentStart: target = 0; break;
        case CaretMove::kDocumentEnd: target = Length(); break;
    }
    MoveCaretTo(target, extend);
}

void EditorTextView::PointerPress(int x, int y, bool extend) {
    InputScope input(*this);
    CloseCompletionList(true);
    desiredX_ = -1;
    const int position = renderer_->PositionFromPoint(x, y);
    SetCaretAndAnchor(extend ? anchor_ : position, position);
    // Ends the merge even when the press lands on the present caret, where SetCaretAndAnchor
    // changes nothing.
    shown_->EndUndoMerge();
}

void EditorTextView::PointerDrag(int x, int y) {
    InputScope input(*this);
    // The anchor set by the press stays, so the selection spans from there to the pointer.
    SetCaretAndAnchor(anchor_, renderer_->PositionFromPoint(x, y));
    ScrollCaret();
}
