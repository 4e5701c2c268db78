/*
 * Drives a Tk toplevel and its list box through directly evaluated Tcl commands. The constructor
 * builds the widgets hidden and routes mouse presses through one Tcl command to the caller's
 * handlers. Show fills the list when its contents changed, sets the highlight, works out the
 * height to choose a side of the line, and maps the window last. The entries and font of the last
 * fill and the shown flag are kept to avoid repeated work.
 */
#include "scripteditor/completion_list_window.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>

#include "scripteditor/tk_direct_eval.h"
#include "shell/tk_commands.h"

namespace {

// The window's border, on each side.
constexpr int kBorder = 1;
constexpr int kMaxColumns = 60;

}  // namespace

// With an area from 0 to 1000 the lowest edge is 977. A line from 880 to 900 with a list 77 high
// ends exactly there and stays below; at 100 high it would end at 1000, so the top becomes 780.
int CompletionListTop(int lineTop, int lineBottom, int listHeight, const ScreenArea& area) {
    const int lowestEdge = area.y + area.height - kLowestEdgeMargin;
    return lineBottom + listHeight > lowestEdge ? lineTop - listHeight : lineBottom;
}

CompletionListWindow::CompletionListWindow(Tcl_Interp* interp, std::string path, Handlers handlers)
    : interp_(interp), path_(std::move(path)), command_("::sonabelle::completion" + path_),
      handlers_(std::move(handlers)) {
    TclEval(interp_, {"toplevel", path_, "-borderwidth", std::to_string(kBorder), "-relief", "solid",
                      "-background", "#404040"});
    // Tk maps a new toplevel when idle, so withdrawing it at once keeps it off the screen until
    // Show.
    TclEval(interp_, {"wm", "withdraw", path_});
    TclEval(interp_, {"wm", "overrideredirect", path_, "1"});
    const std::string list = ListBox();
    // Turning off exportselection keeps a highlighted entry from taking over the X selection,
    // which would clear a selection exported by another widget. The zero borders also keep the
    // rows at the height RowHeight computes.
    TclEval(interp_, {"listbox", list, "-borderwidth", "0", "-highlightthickness", "0", "-selectborderwidth", "0",
                      "-activestyle", "none", "-exportselection", "0", "-takefocus", "0", "-selectmode", "browse"});
    TclEval(interp_, {"pack", list, "-fill", "both", "-expand", "1"});
    // Only the list's own bindings: the class's would take the keyboard
    // focus from the text.
    CreateTkCommand(interp_, command_.c_str(), [this](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
        if (objc < 2) return TCL_OK;
        const std::string action = Tcl_GetString(objv[1]);
        if (action == "click" && objc == 3) {
            int y = 0;
            // Without an interpreter a failed conversion leaves no error message, and y stays 0.
            Tcl_GetIntFromObj(nullptr, objv[2], &y);
            const std::vector<int> index = TclIntegers(TclEval(interp_, {ListBox(), "nearest", std::to_string(y)}));
            if (!index.empty() && handlers_.highlight) handlers_.highlight(index[0]);
        } else if (action == "accept" && handlers_.accept) {
            handlers_.accept();
        }
        return TCL_OK;
    });
    const std::string tag = "SonabelleCompletion" + path_;
    TclEval(interp_, {"bindtags", list, tag});
    TclEval(interp_, {"bind", tag, "<ButtonPress-1>", command_ + " click %y"});
    TclEval(interp_, {"bind", tag, "<Double-ButtonPress-1>", command_ + " accept"});
    // Buttons 4 and 5 are the wheel on X11. With the class bindings gone, scrolling has to be
    // bound here.
    TclEval(interp_, {"bind", tag, "<ButtonPress-4>", "%W yview scroll -1 units"});
    TclEval(interp_, {"bind", tag, "<ButtonPress-5>", "%W yview scroll 1 units"});
}

CompletionListWindow::~CompletionListWindow() {
    DeleteTkCommand(interp_, command_.c_str());
    TclEval(interp_, {"destroy", path_});
}

// A line space of 15 with no selection border gives 16 pixels. Show relies on this to know the
// height before the window is mapped, so it must agree with how Tk lays out the rows.
int CompletionListWindow::RowHeight(const std::string& font) const {
    const std::vector<int> linespace = TclIntegers(TclEval(interp_, {"font", "metrics", font, "-linespace"}));
    const std::vector<int> border = TclIntegers(TclEval(interp_, {ListBox(), "cget", "-selectborderwidth"}));
    // A list box row is the font's line space, one pixel and the selection
    // border above and below.
    return (linespace.empty() ? 0 : linespace[0]) + 1 + 2 * (border.empty() ? 0 : border[0]);
}

void CompletionListWindow::Show(const std::vector<std::u16string>& entries, int highlighted, int rows,
                                const std::string& font, int x, int lineTop, int lineBottom) {
    const std::string list = ListBox();
    // With the same entries and font the list box is left filled, and just the highlight and
    // position are updated.
    if (entries != entries_ || font != font_) {
        entries_ = entries;
        font_ = font;
        TclEval(interp_, {list, "delete", "0", "end"});
        // One insert command carries all the entries, each as its own word, so spaces or braces in
        // an entry are not parsed as Tcl.
        std::vector<Tcl_Obj*> insert{TclWord(list), TclWord("insert"), TclWord("end")};
        size_t widest = 1;
        for (const std::u16string& entry : entries_) {
            insert.push_back(TclTextWord(entry));
            widest = std::max(widest, entry.size());
        }
        TclEval(interp_, insert);
        // Three entries with a limit of 10 give 3 rows, fifty give 10, and an empty list still
        // gets 1.
        const int shownRows = std::max(1, std::min(rows, static_cast<int>(entries_.size())));
        // The width counts UTF-16 units plus one spare column: a widest entry of 20 gives 21, and
        // one of 80 is cut to the limit.
        TclEval(interp_, {list, "configure", "-font", font, "-height", std::to_string(shownRows), "-width",
                          std::to_string(std::min<size_t>(widest + 1, kMaxColumns))});
    }
    // Must follow the refill, since deleting the entries drops their selection.
    Highlight(highlighted);
    const int shownRows = std::max(1, std::min(rows, static_cast<int>(entries_.size())));
    const int height = shownRows * RowHeight(font) + 2 * kBorder;
    Tk_Window window = Tk_NameToWindow(interp_, path_.c_str(), Tk_MainWindow(interp_));
    // A very large fallback area, so that without a window handle the list simply stays below the
    // line.
    ScreenArea area{0, 0, 1 << 15, 1 << 15};
    if (window != nullptr) area = ScreenWorkArea(Tk_Display(window), Tk_ScreenNumber(window));
    const int top = CompletionListTop(lineTop, lineBottom, height, area);
    // The plus sign is kept for negative values too: Tk reads +-5 as 5 pixels left of the screen's
    // left edge, whereas -5 would count from the right.
    TclEval(interp_, {"wm", "geometry", path_, "+" + std::to_string(x) + "+" + std::to_string(top)});
    // Mapped after the geometry is set, so it appears in its place. Later calls move it without
    // raising it again.
    if (!shown_) {
        TclEval(interp_, {"wm", "deiconify", path_});
        TclEval(interp_, {"raise", path_});
        shown_ = true;
    }
}

void CompletionListWindow::Highlight(int index) {
    const std::string list = ListBox();
    TclEval(interp_, {list, "selection", "clear", "0", "end"});
    // A negative index leaves the list without a highlight.
    if (index < 0) return;
    TclEval(interp_, {list, "selection", "set", std::to_string(index)});
    TclEval(interp_, {list, "see", std::to_string(index)});
}

void CompletionListWindow::Hide() {
    if (!shown_) return;
    TclEval(interp_, {"wm", "withdraw", path_});
    shown_ = false;
}
