/*
 * Answers the text view's geometry questions by counting cells instead of measuring glyphs.
 * Queries read the shown document, the first visible line and the horizontal offset from the view
 * each time and keep no layout of their own, so scrolling or editing counts at the next call.
 * Horizontal answers walk a line's UTF-8 bytes one character at a time; vertical ones add up row
 * heights from the first visible line. The view is dereferenced unchecked, so it has to be
 * attached before text is queried.
 */
#include "scripteditor/headless_renderer.h"

#include <algorithm>

#include "scripteditor/editor_utf8.h"

void HeadlessRenderer::SetCellSize(int width, int height) {
    // At least one pixel each way: LinesOnScreen divides by the height, and characters of no width
    // could not be told apart by x.
    cellWidth_ = std::max(width, 1);
    cellHeight_ = std::max(height, 1);
}

void HeadlessRenderer::SetSize(int width, int height) {
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

void HeadlessRenderer::RunIdle() {
    // Cleared before the send, so an update requested while the view is sending stays pending for
    // the next idle turn.
    idlePending_ = false;
    view_->SendPendingUpdateUi();
}

void HeadlessRenderer::UpdateUiDue(bool afterInput) {
    if (afterInput) {
        view_->SendPendingUpdateUi();
    } else {
        idlePending_ = true;
    }
}

// Cells from the line's start to the position (which lies on the line).
int HeadlessRenderer::CellsBefore(int line, int position) const {
    const EditorTextDocument& document = view_->Shown();
    const std::string_view text = document.Bytes();
    const int tabWidth = document.TabWidth();
    int cells = 0;
    for (int at = document.PositionFromLine(line); at < position;) {
        // A tab takes at least one cell: with stops every 4 cells, a tab at cell 5 gives (5 / 4 +
        // 1) * 4 = 8, and one at cell 4 also ends at 8.
        cells = text[static_cast<size_t>(at)] == '\t' ? (cells / tabWidth + 1) * tabWidth : cells + 1;
        at += Utf8CharacterLength(text, at);
    }
    return cells;
}

int HeadlessRenderer::RowHeight(int line) const {
    int rows = 1;
    if (view_->AnnotationsVisible()) {
        const std::string_view annotation = view_->Shown().Annotation(line);
        // The extra 1 counts the annotation's last line, which has no newline after it: "a\nb"
        // makes the row 1 + 2 = 3 cells high.
        if (!annotation.empty()) rows += 1 + static_cast<int>(std::count(annotation.begin(), annotation.end(), '\n'));
    }
    return rows * cellHeight_;
}

int HeadlessRenderer::LineTop(int line) const {
    const int first = view_->FirstVisibleLine();
    int y = 0;
    for (int at = first; at < line; ++at) y += RowHeight(at);
    for (int at = line; at < first; ++at) y -= RowHeight(at);
    return y;
}

EditorPoint HeadlessRenderer::PointFromPosition(int position) const {
    const int line = view_->LineFromPosition(position);
    return {XFromLineStart(position) - view_->XOffset(), LineTop(line)};
}

int HeadlessRenderer::XFromLineStart(int position) const {
    position = view_->Shown().ClampPosition(position);
    return CellsBefore(view_->LineFromPosition(position), position) * cellWidth_;
}

int HeadlessRenderer::PositionFromPointClose(int x, int y) const {
    if (x < 0 || y < 0) return -1;
    const EditorTextDocument& document = view_->Shown();
    int line = view_->FirstVisibleLine();
    int top = 0;
    while (line < document.LineCount() && top + RowHeight(line) <= y) top += RowHeight(line++);
    // Past the last line, or in the annotation below a line.
    if (line >= document.LineCount() || y >= top + cellHeight_) return -1;
    const std::string_view text = document.Bytes();
    const int tabWidth = document.TabWidth();
    const int target = x + view_->XOffset();
    int cells = 0;
    for (int at = document.PositionFromLine(line); at < document.LineEndPosition(line);) {
        const int next = text[static_cast<size_t>(at)] == '\t' ? (cells / tabWidth + 1) * tabWidth : cells + 1;
        // Takes the character whose cell holds the point, not the nearest gap: unscrolled with
        // 8-pixel cells, x 7 gives the first character and x 8 the second.
        if (target < next * cellWidth_) return at;
        cells = next;
        at += Utf8CharacterLength(text, at);
    }
    return -1;
}

int HeadlessRenderer::PositionFromPoint(int x, int y) const {
    const EditorTextDocument& document = view_->Shown();
    int line = view_->FirstVisibleLine();
    int top = 0;
    if (y < 0) {
        while (line > 0 && top > y) top -= RowHeight(--line);
    } else {
        while (line + 1 < document.LineCount() && top + RowHeight(line) <= y) top += RowHeight(line++);
    }
    return PositionAtX(line, x + view_->XOffset());
}

int HeadlessRenderer::PositionAtX(int line, int x) const {
    const EditorTextDocument& document = view_->Shown();
    const std::string_view text = document.Bytes();
    const int tabWidth = document.TabWidth();
    const int end = document.LineEndPosition(line);
    int cells = 0;
    int at = document.PositionFromLine(line);
    // The split is at the middle of each character: with 8-pixel cells, x 3 gives the line's first
    // position and x 4 the one after its first character.
    while (at < end) {
        const int next = text[static_cast<size_t>(at)] == '\t' ? (cells / tabWidth + 1) * tabWidth : cells + 1;
        // Nearer the character's right edge than its left: after it.
        if (x < (cells + next) * cellWidth_ / 2) return at;
        cells = next;
        at += Utf8CharacterLength(text, at);
    }
    return end;
}

int HeadlessRenderer::TextHeight(int /*line*/) const { return cellHeight_; }

int HeadlessRenderer::TextWidth(int /*style*/, std::string_view text) const {
    int characters = 0;
    // Steps by character, so a multi-byte one counts once; a tab is also one cell here, as there
    // is no line start to measure stops from.
    for (int at = 0; at < static_cast<int>(text.size()); at += Utf8CharacterLength(text, at)) ++characters;
    return characters * cellWidth_;
}

int HeadlessRenderer::LinesOnScreen() const { return std::max(height_ / cellHeight_, 1); }
