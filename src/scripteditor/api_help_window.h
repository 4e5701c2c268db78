#pragma once
// The API help window: a small borderless window that floats beside the
// script editor's text and explains one entry of the scripting API, the
// member's signature in oblique type above its description in bold, light
// yellow for an entry of the API reference table and light orange for a
// plain description, web addresses (http and https) as links that open in
// the desktop's browser. It stands beside the completion list, or below or
// above the word under the pointer, inside the editor's text view and the
// screen's usable area. It never takes the keyboard focus.
//
// Placement is in the text view's coordinates: x to the right, y down from
// the view's top edge (X11's screen coordinates grow downwards too, so the
// window's screen position is the view's plus the placement).
//
// Main thread only, once the Tk root exists.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/colours.h"

struct _XDisplay;

inline constexpr RGBColor ApiInfoFoundColor = MakeRGBColor(255, 224, 128);
inline constexpr RGBColor ApiInfoOtherColor = MakeRGBColor(255, 191, 129);

// The window's rectangle in the text view's coordinates.
struct ApiInfoRect {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    friend bool operator==(const ApiInfoRect&, const ApiInfoRect&) = default;
};

// What the placement depends on. Screen values are in root window pixels;
// the others in the text view's coordinates.
struct ApiInfoPlacementInput {
    int lines = 1;             // lines of the window's text
    bool listOpen = false;     // a completion list is open under or above the caret
    int anchorX = 0;           // where the word starts, x from the text area's left edge
    int anchorY = 0;           // the top of the word's line
    int lineHeight = 0;        // the line's text height
    int listRowHeight = 0;     // the pitch of the list's rows
    int listEntries = 0;       // entries of the list when it opened
    int listMaxRows = 0;       // rows the list shows at most
    int viewTextLeft = 0;      // screen x of the text area's left edge
    int viewRight = 0;         // screen x of the view's right edge
    int viewTop = 0;           // screen y of the view's top edge
    int viewHeight = 0;
    int lowestEdge = 0;        // screen y no window may reach past
};

struct ApiInfoPlacement {
    int left = 0;    // screen x
    int top = 0;     // from the view's top
    int width = 0;
    int height = 0;
    friend bool operator==(const ApiInfoPlacement&, const ApiInfoPlacement&) = default;
};

// The window's left edge (screen x) and width for a word starting at
// anchorX: 2 left of the word, at least 144 and at most 640 wide, 16 kept
// free at the view's right where the width allows, moved left in a narrow
// view.
struct ApiInfoSpan {
    int left = 0;
    int width = 0;
};
ApiInfoSpan ApiInfoWindowSpan(int viewTextLeft, int viewRight, int anchorX);

// Where the window goes: beside the list when one is open (above it when
// the list opens upwards), otherwise above the word's line when its lines
// fit there and below it when they do not; none when less than one text
// line of it would show.
std::optional<ApiInfoPlacement> PlaceApiInfoWindow(const ApiInfoPlacementInput& input);

// The http and https addresses of a text (byte ranges, end exclusive), each
// from its scheme to the first blank or the end of the text.
struct ApiInfoLink {
    size_t start = 0;
    size_t end = 0;
    friend bool operator==(const ApiInfoLink&, const ApiInfoLink&) = default;
};
std::vector<ApiInfoLink> FindApiInfoLinks(std::string_view text);

// The help window: one for the program's run, made on first use (and made
// again when the Tk root it lived in was destroyed) and never released.
class SBRipScriptEditorInfoWindowController {
public:
    // The window's widgets: the read-only text, inset 5 on each side, in a
    // frame in a frame, without scroll bars.
    const std::string& textView() const { return textView_; }
    const std::string& clipView() const { return clipView_; }
    const std::string& scrollView() const { return scrollView_; }
    const std::string& Window() const { return window_; }

    // Fills, places and shows the window beside the editor's text view;
    // false when it does not fit (the window then stays as it was).
    bool SetApiInfoText(std::string_view text, bool found, std::string_view signature);
    void Withdraw();
    bool IsShown() const { return shown_ && Exists(); }
    ApiInfoRect Rect() const;

private:
    friend SBRipScriptEditorInfoWindowController& ApiInfoWindowController();
    SBRipScriptEditorInfoWindowController();
    void windowDidLoad();
    bool Exists() const;
    // The signature and its line feed before the text, in the oblique font.
    void InsertFunctionSignature(std::string_view signature);
    void AddLinkAttributes(std::string_view text, const std::string& textStart);
    int UsedHeight(std::string_view text, std::string_view signature, int width) const;
    void OpenLinkAt(int x, int y);

    std::string window_ = ".sonabelleApiInfo";
    std::string scrollView_ = window_ + ".scroll";
    std::string clipView_ = scrollView_ + ".clip";
    std::string textView_ = clipView_ + ".text";
    std::string linkCommand_ = "::sonabelle::apiinfolink";
    std::vector<std::string> links_;  // the address of each link tag "linkN"
    bool shown_ = false;
};

// The one controller, made on first use.
SBRipScriptEditorInfoWindowController& ApiInfoWindowController();

// Shows the text (with the signature above it when there is one) while a
// completion list is open or a word is hovered, and answers whether the
// window shows; a text shorter than two characters, none, or neither a list
// nor a hovered word withdraws the window and answers false.
bool ShowApiInfo(const char* text, bool found, const char* signature);

// The window's rectangle in the text view's coordinates; false when the
// window was never made or is not shown.
bool ApiInfoWindowRect(ApiInfoRect* rect);
