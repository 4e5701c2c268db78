#pragma once
// The text view's renderer without a display, for the editor's tests: every
// character is one cell of fixed size (a tab reaches the next tab stop),
// lines are one cell high (a shown annotation adds one cell per line of its
// text below its line), y counts from the first visible line, and nothing is
// drawn. The idle turn of a loop is the caller's: an UpdateUi that an input
// caused is sent as soon as the input is handled, one that a call outside
// input caused waits for RunIdle.

#include "scripteditor/editor_text_view.h"

class HeadlessRenderer : public EditorTextRenderer {
public:
    void SetCellSize(int width, int height);
    void SetSize(int width, int height);
    void SetMarginLeft(int pixels) { marginLeft_ = pixels; }
    void SetHasTextFocus(bool focus) { focus_ = focus; }

    // Sends the UpdateUi that waits for the loop's idle turn.
    void RunIdle();
    bool IdlePending() const { return idlePending_; }

    EditorPoint PointFromPosition(int position) const override;
    int PositionFromPointClose(int x, int y) const override;
    int PositionFromPoint(int x, int y) const override;
    int TextHeight(int line) const override;
    int TextWidth(int style, std::string_view text) const override;
    int XFromLineStart(int position) const override;
    int PositionAtX(int line, int x) const override;
    int MarginLeft() const override { return marginLeft_; }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int LinesOnScreen() const override;
    int CompletionRowHeight() const override { return cellHeight_ + 4; }
    bool HasTextFocus() const override { return focus_; }
    void UpdateUiDue(bool afterInput) override;

private:
    int CellsBefore(int line, int position) const;
    int RowHeight(int line) const;
    int LineTop(int line) const;

    int cellWidth_ = 8;
    int cellHeight_ = 16;
    int width_ = 800;
    int height_ = 600;
    int marginLeft_ = 0;
    bool focus_ = true;
    bool idlePending_ = false;
};
