/*
 * Shows help for a script function in an undecorated Tk window beside the completion list or the
 * hovered word. ShowApiInfo decides between showing and hiding; SetApiInfoText fills the text
 * widget, measures the wrapped text, has the frame computed and maps the window. Span, placement
 * and link search are plain computations without Tk. Horizontal positions are screen coordinates
 * throughout, while vertical ones are relative to the editor's view until the geometry is set.
 */
#include "scripteditor/api_help_window.h"

#include <tcl.h>
#include <tk.h>

#include <algorithm>
#include <cstdio>

#include "os/screen_work_area.h"
#include "platform/open_url.h"
#include "platform/text16.h"
#include "scripteditor/completion_list_window.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/tk_direct_eval.h"
#include "shell/tk_commands.h"
#include "shell/tk_host.h"

namespace {

constexpr int kLineAllowance = 21;  // per text line, plus 1 for the whole
constexpr int kViewMargin = 16;     // kept free at the view's top, bottom and right
constexpr int kWordOffset = 2;      // the window starts this far left of the word
constexpr int kBelowListGap = 8;
constexpr int kAboveListGap = 15;
constexpr int kMinWidth = 144;
constexpr int kMaxWidth = 640;
// Used both as the text widget's padding and in UsedHeight, which must agree or the measured
// wrapping drifts from the real one.
constexpr int kInset = 5;

constexpr const char* kBoldFont = "SonabelleApiInfoBold";
constexpr const char* kObliqueFont = "SonabelleApiInfoOblique";

std::string Hex(RGBColor colour) {
    // Exactly enough for the hash sign, six hex digits and the terminator.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", ColorRed8(colour), ColorGreen8(colour), ColorBlue8(colour));
    return text;
}

Tcl_Obj* TextWord(std::string_view utf8) { return TclTextWord(Utf8ToU16(utf8)); }

// UTF-8 characters of the text (bytes that do not continue a sequence).
size_t CharacterCount(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Takes the left edge from the anchor and the width from what remains of the view. With text left
// 100, view right 900 and anchor 50, left is 148 and the remaining 736 is cut to 640. With anchor
// 750 only 52 would remain, so left moves back to 756 and the width is 144, flush with the view's
// right edge.
ApiInfoSpan ApiInfoWindowSpan(int viewTextLeft, int viewRight, int anchorX) {
    int left = viewTextLeft + anchorX - kWordOffset;
    if (viewRight - left < kMinWidth) left = viewRight - kMinWidth;
    return {left, std::clamp(viewRight - left - kViewMargin, kMinWidth, kMaxWidth)};
}

// Prefers the space above the anchor line and goes below it when the text does not fit there.
// Three lines need 64 pixels: at anchorY 200 the window spans 136 to 200; at anchorY 50, with a
// line height of 16, it starts at 67 and ends at 131 or at the view's lower margin.
std::optional<ApiInfoPlacement> PlaceApiInfoWindow(const ApiInfoPlacementInput& input) {
    const int need = input.lines * kLineAllowance + 1;
    const int y = input.anchorY;
    int below = y + input.lineHeight + 1;
    int top = 0;
    int bottom = 0;
    bool placed = false;
    if (input.listOpen) {
        const int listHeight = std::min(input.listEntries, input.listMaxRows) * input.listRowHeight;
        // The lowest edge is a screen position, so the view's top is added to the view-relative
        // sum before comparing.
        if (input.viewTop + below + listHeight + kBelowListGap > input.lowestEdge) {
            // The list opens upwards: the window stands above it.
            bottom = y - kAboveListGap - listHeight;
            // With too little room the top stops at the margin and the window shrinks; bottom may
            // even end up above top, which the height check at the end turns into no placement.
            top = std::max(kViewMargin, bottom - need);
            placed = true;
        } else {
            // A list hanging below the line matters only to a window that must also go below; if
            // there is room above the line, that place is still taken.
            below += listHeight + kBelowListGap;
        }
    }
    if (!placed) {
        if (y - kViewMargin < input.lines * kLineAllowance) {
            top = below;
            bottom = std::min(below + need, input.viewHeight - kViewMargin);
        } else {
            bottom = y;
            top = std::max(kViewMargin, y - need);
        }
    }
    const ApiInfoSpan span = ApiInfoWindowSpan(input.viewTextLeft, input.viewRight, input.anchorX);
    const int height = bottom - top;
    // Less than one editor line is not worth showing. The second test also refuses an empty frame
    // when the line height itself is 0.
    if (height < input.lineHeight || height <= 0) return std::nullopt;
    return ApiInfoPlacement{span.left, top, span.width, height};
}

// Finds the web addresses in order, as byte offsets with the end exclusive. An address runs to the
// next blank, so punctuation directly behind it belongs to the link.
std::vector<ApiInfoLink> FindApiInfoLinks(std::string_view text) {
    std::vector<ApiInfoLink> links;
    size_t at = 0;
    while (at < text.size()) {
        const size_t http = text.find("http://", at);
        const size_t https = text.find("https://", at);
        // npos is the largest size_t, so the minimum is the earlier match, the only match, or npos
        // when neither scheme is left.
        const size_t start = std::min(http, https);
        if (start == std::string_view::npos) break;
        size_t end = start;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        links.push_back({start, end});
        at = end;
    }
    return links;
}

// ---- The window

namespace {
// Kept outside the accessor so that ApiInfoWindowRect can tell that no controller exists without
// creating one.
SBRipScriptEditorInfoWindowController* gController = nullptr;
}  // namespace

SBRipScriptEditorInfoWindowController& ApiInfoWindowController() {
    if (gController == nullptr) gController = new SBRipScriptEditorInfoWindowController();
    return *gController;
}

SBRipScriptEditorInfoWindowController::SBRipScriptEditorInfoWindowController() { windowDidLoad(); }

// Asks Tk rather than a flag, since the widgets can be destroyed while this controller lives on.
// The text view is the innermost widget, so it is gone whenever one of its parents is.
bool SBRipScriptEditorInfoWindowController::Exists() const {
    Tcl_Interp* interp = TkRootInterpreter();
    return interp != nullptr && TclEval(interp, {"winfo", "exists", textView_}).value_or("0") == "1";
}

// Builds the window from nothing and can run again: it first removes the window and fonts of an
// earlier run. On the first run those commands find nothing to remove, and their results are
// ignored.
void SBRipScriptEditorInfoWindowController::windowDidLoad() {
    Tcl_Interp* interp = TkRootInterpreter();
    if (interp == nullptr) return;
    shown_ = false;
    TclEval(interp, {"destroy", window_});
    // Tk refuses to create a named font that already exists, so the old ones go first.
    for (const char* font : {kBoldFont, kObliqueFont}) TclEval(interp, {"font", "delete", font});
    TclEval(interp, {"font", "create", kBoldFont, "-family", "DejaVu Sans", "-size", "12", "-weight", "bold"});
    TclEval(interp, {"font", "create", kObliqueFont, "-family", "DejaVu Sans", "-size", "12", "-slant", "italic"});
    TclEval(interp, {"toplevel", window_, "-borderwidth", "0", "-takefocus", "0"});
    // Withdrawn before the event loop can map it, and freed of its decoration while unmapped,
    // because window managers look at that flag when a window is mapped.
    TclEval(interp, {"wm", "withdraw", window_});
    TclEval(interp, {"wm", "overrideredirect", window_, "1"});
    TclEval(interp, {"frame", scrollView_, "-borderwidth", "0", "-highlightthickness", "0"});
    TclEval(interp, {"frame", clipView_, "-borderwidth", "0", "-highlightthickness", "0"});
    TclEval(interp, {"text", textView_, "-wrap", "word", "-borderwidth", "0", "-highlightthickness", "0", "-padx",
                     std::to_string(kInset), "-pady", std::to_string(kInset), "-takefocus", "0", "-cursor",
                     "left_ptr", "-foreground", "black", "-font", kBoldFont, "-state", "disabled"});
    TclEval(interp, {"pack", scrollView_, "-fill", "both", "-expand", "1"});
    TclEval(interp, {"pack", clipView_, "-fill", "both", "-expand", "1"});
    TclEval(interp, {"pack", textView_, "-fill", "both", "-expand", "1"});
    // None of the text class's bindings: a click must not take the focus
    // from the editor's text, and nothing edits the help.
    TclEval(interp, {"bindtags", textView_, textView_});
    TclEval(interp, {textView_, "tag", "configure", "signature", "-font", kObliqueFont});
    TclEval(interp, {textView_, "tag", "configure", "body", "-font", kBoldFont});
    TclEval(interp, {textView_, "tag", "configure", "link", "-foreground", "#0000ee", "-underline", "1"});
    // Tag bindings belong to the text widget itself and not to its bindtags, so they still work
    // although the class bindings are gone.
    TclEval(interp, {textView_, "tag", "bind", "link", "<Enter>", textView_ + " configure -cursor hand2"});
    TclEval(interp, {textView_, "tag", "bind", "link", "<Leave>", textView_ + " configure -cursor left_ptr"});
    // Tk replaces %x and %y with the pointer's position in the widget; they arrive as the
    // command's two arguments.
    TclEval(interp, {textView_, "tag", "bind", "link", "<ButtonRelease-1>", linkCommand_ + " %x %y"});
    // The command holds this, so the controller must outlive it; the shared one is never deleted.
    CreateTkCommand(interp, linkCommand_.c_str(), [this](Tcl_Interp*, int objc, Tcl_Obj* const objv[]) {
        int x = 0;
        int y = 0;
        if (objc == 3 && Tcl_GetIntFromObj(nullptr, objv[1], &x) == TCL_OK &&
            Tcl_GetIntFromObj(nullptr, objv[2], &y) == TCL_OK) {
            OpenLinkAt(x, y);
        }
        return TCL_OK;
    });
}

// Finds the clicked address through the numbered tag under the pointer: the number is the
// address's index in links_.
void SBRipScriptEditorInfoWindowController::OpenLinkAt(int x, int y) {
    Tcl_Interp* interp = TkRootInterpreter();
    const std::string index = "@" + std::to_string(x) + "," + std::to_string(y);
    const std::string names = TclEval(interp, {textView_, "tag", "names", index}).value_or("");
    for (size_t link = 0; link < links_.size(); ++link) {
        const std::string tag = "link" + std::to_string(link);
        // The blanks around both strings make whole names match; otherwise link1 would also be
        // found inside link10.
        if ((" " + names + " ").find(" " + tag + " ") == std::string::npos) continue;
        const std::u16string address = Utf8ToU16(links_[link]);
        OpenUrlOrPath(address.c_str());
        return;
    }
}

void SBRipScriptEditorInfoWindowController::InsertFunctionSignature(std::string_view signature) {
    if (signature.empty()) return;
    TclEval(TkRootInterpreter(), {TclWord(textView_), TclWord("insert"), TclWord("1.0"),
                                  TextWord(std::string(signature) + "\n"), TclWord("signature")});
}

// Each address a tag of its own (to know which was clicked) and the link tag.
void SBRipScriptEditorInfoWindowController::AddLinkAttributes(std::string_view text, const std::string& textStart) {
    Tcl_Interp* interp = TkRootInterpreter();
    for (const ApiInfoLink& link : FindApiInfoLinks(text)) {
        // Numbered before the address is added, so the tag's number equals the index that
        // OpenLinkAt looks up.
        const std::string tag = "link" + std::to_string(links_.size());
        links_.emplace_back(text.substr(link.start, link.end - link.start));
        // Tk counts characters: the offsets in characters of the UTF-16 text.
        const auto characters = [&](size_t bytes) {
            // Converts the text before the offset and counts its units: an accented letter of two
            // bytes followed by a blank is byte offset 3 but character offset 2.
            return std::to_string(Utf8ToU16(text.substr(0, bytes)).size());
        };
        const std::string from = textStart + "+" + characters(link.start) + "c";
        const std::string to = textStart + "+" + characters(link.end) + "c";
        TclEval(interp, {textView_, "tag", "add", tag, from, to});
        TclEval(interp, {textView_, "tag", "add", "link", from, to});
    }
}

// The height the text takes at the width: each line of the signature
// (oblique) and the text (bold) wrapped at blanks as the text widget wraps
// it, a word wider than the line broken where it no longer fits.
int SBRipScriptEditorInfoWindowController::UsedHeight(std::string_view text, std::string_view signature,
                                                      int width) const {
    Tcl_Interp* interp = TkRootInterpreter();
    // The padding on both sides is not available to the text. The minimum of 1 also guarantees
    // that the loop that breaks long words comes to an end.
    const int available = std::max(1, width - 2 * kInset);
    const auto measure = [&](const char* font, std::string_view words) {
        const std::vector<int> pixels = TclIntegers(
            TclEval(interp, {TclWord("font"), TclWord("measure"), TclWord(font), TextWord(words)}));
        return pixels.empty() ? 0 : pixels[0];
    };
    const auto linespace = [&](const char* font) {
        const std::vector<int> pixels = TclIntegers(TclEval(interp, {"font", "metrics", font, "-linespace"}));
        return pixels.empty() ? 0 : pixels[0];
    };
    const auto wrappedLines = [&](const char* font, std::string_view paragraph) {
        int lines = 1;
        int used = 0;
        const int space = measure(font, " ");
        size_t at = 0;
        // The test includes the end position, so an empty paragraph makes one pass and counts as a
        // line; the step past the end then stops the loop.
        while (at <= paragraph.size()) {
            const size_t end = std::min(paragraph.find(' ', at), paragraph.size());
            const int word = measure(font, paragraph.substr(at, end - at));
            const int withWord = used == 0 ? word : used + space + word;
            if (used > 0 && withWord > available) {
                ++lines;
                used = word;
            } else {
                used = withWord;
            }
            // A single word of 250 pixels in 100 available leaves 150, then 50, and so takes three
            // lines; the next word continues after the last 50.
            while (used > available) {
                ++lines;
                used -= available;
            }
            at = end + 1;
        }
        return lines;
    };
    // Splits at newlines and adds up the wrapped lines of each paragraph. An empty block still
    // counts one line, and so does the empty rest after a final newline.
    const auto paragraphsHeight = [&](const char* font, std::string_view block) {
        int height = 0;
        size_t at = 0;
        while (at <= block.size()) {
            const size_t end = std::min(block.find('\n', at), block.size());
            height += wrappedLines(font, block.substr(at, end - at)) * linespace(font);
            at = end + 1;
        }
        return height;
    };
    // An empty signature is left out explicitly, because measuring it would add the height of one
    // line that is not inserted.
    return (signature.empty() ? 0 : paragraphsHeight(kObliqueFont, signature)) + paragraphsHeight(kBoldFont, text) +
           2 * kInset;
}

// Fills the window first and then places it, since the height depends on the text. Answers false
// without mapping the window when Tk, the editor's view or a usable frame is lacking.
bool SBRipScriptEditorInfoWindowController::SetApiInfoText(std::string_view text, bool found,
                                                           std::string_view signature) {
    Tcl_Interp* interp = TkRootInterpreter();
    EditorTextView* view = TheEditorState().view;
    if (interp == nullptr || view == nullptr) return false;
    if (!Exists()) windowDidLoad();

    // The text, the signature line before it, the links.
    links_.clear();
    // A disabled text widget ignores insert and delete even from a script, so it is opened for the
    // change and closed again afterwards.
    TclEval(interp, {textView_, "configure", "-state", "normal"});
    TclEval(interp, {textView_, "delete", "1.0", "end"});
    TclEval(interp, {TclWord(textView_), TclWord("insert"), TclWord("1.0"), TextWord(text), TclWord("body")});
    InsertFunctionSignature(signature);
    AddLinkAttributes(text, signature.empty() ? "1.0" : "2.0");
    TclEval(interp, {textView_, "configure", "-state", "disabled"});
    TclEval(interp, {textView_, "yview", "moveto", "0"});
    TclEval(interp, {textView_, "configure", "-background", Hex(found ? ApiInfoFoundColor : ApiInfoOtherColor)});

    // The frame: the text view on the screen, the screen's usable area.
    const EditorState& state = TheEditorState();
    const EditorPoint origin = view->ScreenOrigin();
    ApiInfoPlacementInput input;
    input.listOpen = view->CompletionListActive();
    const EditorPoint caret = view->PointFromPosition(view->CurrentPos());
    if (input.listOpen) {
        // With the list open the anchor lies left of the caret by the stored prefix width;
        // otherwise it is the start of the hovered word.
        input.anchorX = caret.x - state.completionPrefixWidth;
        input.anchorY = caret.y;
    } else {
        const EditorPoint word = view->PointFromPosition(state.hoverWordSpan.start);
        input.anchorX = word.x;
        input.anchorY = word.y;
    }
    input.lineHeight = view->TextHeight(view->LineFromPosition(view->CurrentPos()));
    input.listRowHeight = view->CompletionRowHeight();
    input.listEntries = state.completionEntryCount;
    input.listMaxRows = view->CompletionMaxRows();
    input.viewTextLeft = origin.x + view->MarginLeft();
    input.viewRight = origin.x + view->ViewWidth();
    input.viewTop = origin.y;
    input.viewHeight = view->ViewHeight();
    Tk_Window window = Tk_NameToWindow(interp, window_.c_str(), Tk_MainWindow(interp));
    if (window == nullptr) return false;
    const ScreenArea area = ScreenWorkArea(Tk_Display(window), Tk_ScreenNumber(window));
    input.lowestEdge = area.y + area.height - kLowestEdgeMargin;
    // The width has to be known before the lines can be counted. PlaceApiInfoWindow derives the
    // same span again from the same three inputs.
    const ApiInfoSpan span = ApiInfoWindowSpan(input.viewTextLeft, input.viewRight, input.anchorX);
    // Turns pixels into allowance lines, rounding so that the frame exceeds the measured height:
    // 50 pixels give 3 lines, for which the placement reserves 64.
    input.lines = UsedHeight(text, signature, span.width) / kLineAllowance + 1;

    const std::optional<ApiInfoPlacement> placement = PlaceApiInfoWindow(input);
    if (!placement) return false;
    // The plus signs are always written: a left of -5 becomes "+-5", which Tk reads as 5 pixels
    // beyond the left screen edge, whereas "-5" would count from the right edge.
    TclEval(interp, {"wm", "geometry", window_,
                     std::to_string(placement->width) + "x" + std::to_string(placement->height) + "+" +
                         std::to_string(placement->left) + "+" + std::to_string(origin.y + placement->top)});
    // Mapped only after the geometry is set, so it does not first appear at its old place.
    TclEval(interp, {"wm", "deiconify", window_});
    TclEval(interp, {"raise", window_});
    shown_ = true;
    return true;
}

void SBRipScriptEditorInfoWindowController::Withdraw() {
    if (Exists()) TclEval(TkRootInterpreter(), {"wm", "withdraw", window_});
    shown_ = false;
}

// Gives the window's frame relative to the editor's view, in the order top, left, bottom, right.
// With the view at (100, 50) and a 640 by 64 window at (148, 186), the answer is 136, 48, 200,
// 688.
ApiInfoRect SBRipScriptEditorInfoWindowController::Rect() const {
    Tcl_Interp* interp = TkRootInterpreter();
    const auto value = [&](const char* what) {
        const std::vector<int> pixels = TclIntegers(TclEval(interp, {"winfo", what, window_}));
        return pixels.empty() ? 0 : pixels[0];
    };
    const EditorTextView* view = TheEditorState().view;
    const EditorPoint origin = view != nullptr ? view->ScreenOrigin() : EditorPoint{};
    const int left = value("rootx") - origin.x;
    const int top = value("rooty") - origin.y;
    return {top, left, top + value("height"), left + value("width")};
}

bool ShowApiInfo(const char* text, bool found, const char* signature) {
    SBRipScriptEditorInfoWindowController& controller = ApiInfoWindowController();
    const EditorState& state = TheEditorState();
    // Without an open list or a hovered word there is no anchor to place the window at; a negative
    // start means that no word is hovered.
    const bool listOrHover =
        state.view != nullptr && (state.view->CompletionListActive() || state.hoverWordSpan.start >= 0);
    // The null test must come first, since counting reads the text. A text of fewer than two
    // characters hides the window like no text at all.
    if (text != nullptr && CharacterCount(text) >= 2 && listOrHover) {
        return controller.SetApiInfoText(text, found, signature != nullptr ? signature : "");
    }
    controller.Withdraw();
    return false;
}

bool ApiInfoWindowRect(ApiInfoRect* rect) {
    // Leaves rect untouched when answering false, so callers must check the answer before reading
    // it.
    if (gController == nullptr || !gController->IsShown()) return false;
    *rect = gController->Rect();
    return true;
}
