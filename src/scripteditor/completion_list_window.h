#pragma once
// The window of the text view's completion list: a borderless toplevel with
// a list box, shown under the start of the word being completed, below the
// caret's line or, when it would reach past the lowest edge a window may
// use (23 pixels above the bottom of the screen's usable area), above it.
// A click highlights an entry and a double click accepts it; the keyboard
// focus stays in the text. Nothing Python sits on its widgets: its Tcl is
// evaluated directly, and its commands are made with CreateTkCommand.
//
// Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "os/screen_work_area.h"

struct Tcl_Interp;

// The lowest edge a window beside the text may reach lies this far above
// the bottom of the screen's usable area.
inline constexpr int kLowestEdgeMargin = 23;

// The top of a list of the height whose window would stand below a line
// (lineTop to lineBottom, screen coordinates), or above it when it would
// reach past the lowest allowed edge of the area.
int CompletionListTop(int lineTop, int lineBottom, int listHeight, const ScreenArea& area);

class CompletionListWindow {
public:
    struct Handlers {
        std::function<void(int index)> highlight;
        std::function<void()> accept;
    };

    // Makes the (withdrawn) toplevel `path`; its font is set at each show.
    CompletionListWindow(Tcl_Interp* interp, std::string path, Handlers handlers);
    ~CompletionListWindow();
    CompletionListWindow(const CompletionListWindow&) = delete;
    CompletionListWindow& operator=(const CompletionListWindow&) = delete;

    // Shows the entries (as Tk shows them, tk_text_positions.h) in the font with the highlighted one, at
    // most `rows` rows, its left edge at x, below or above the line.
    void Show(const std::vector<std::u16string>& entries, int highlighted, int rows, const std::string& font, int x,
              int lineTop, int lineBottom);
    void Highlight(int index);
    void Hide();
    bool IsShown() const { return shown_; }

    // The pitch of the list box's rows in the font.
    int RowHeight(const std::string& font) const;

    const std::string& Path() const { return path_; }
    std::string ListBox() const { return path_ + ".list"; }

private:
    Tcl_Interp* interp_;
    std::string path_;
    std::string command_;
    Handlers handlers_;
    std::vector<std::u16string> entries_;
    std::string font_;
    bool shown_ = false;
};
