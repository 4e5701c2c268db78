#pragma once
// Where a RipScript's window goes beside the main view: its first place on
// the sides it is anchored to, clear of the windows of other scripts on a
// common side, and the moves that keep it there when the main view moves.
//
// Pure over the window operations it is given, so that the rules run
// without Tk. Rectangles are outer frames in screen pixels, y growing
// downwards; the arithmetic never overflows (it is done wide and the
// results limited to 32 bits) and divides only by constants.

#include <cstdint>
#include <string_view>
#include <vector>

#include "shell/tk_window_rect.h"

struct _object;
using PyObject = _object;

// The anchor flags (kScriptWindowNorth .. kScriptWindowWest) of an anchor
// text: each letter N, S, E, W in either case sets its side, other
// characters are ignored, and a text without any of them anchors all four.
uint8_t ScriptWindowAnchorFlags(std::string_view anchors);

// Whether two windows' anchors put both on one side (both top-only, both
// bottom-only, both left-only or both right-only): only then may one push
// the other away. A window is top-only when anchored N without S, and so on.
bool ScriptWindowsShareASide(uint8_t flags, uint8_t otherFlags);

// A shown script window that may stand in the way of a placement.
struct ScriptWindowObstacle {
    TkWindowRect outer;
    uint8_t flags = 0;
};

// What a placement reads and changes.
class ScriptWindowOperations {
public:
    virtual ~ScriptWindowOperations() = default;
    // The window's outer rectangle.
    virtual TkWindowRect OuterRect(PyObject* window) = 0;
    // Moves the window's outer top-left corner.
    virtual void MoveWindow(PyObject* window, int32_t left, int32_t top) = 0;
    // Every shown script window other than this one, of every RipScript in
    // list order, with its flags.
    virtual std::vector<ScriptWindowObstacle> OtherShownWindows(PyObject* window) = 0;
};

// Places a window with the flags of its record. A window without anchors
// stays where it is. The first placement records the main view (the view's
// rectangle with its top lowered for the menu bar) in lastMainView, puts the
// window on its sides and, when another window on a common side is in the
// way, takes the cheapest free place beside that window (keeping the first
// target when none is free). Later placements move the window by as much as
// its anchored part of the main view moved since lastMainView, without
// looking at other windows.
void PlaceScriptWindow(PyObject* window, uint8_t flags, bool first, const TkWindowRect& mainView,
                       TkWindowRect& lastMainView, ScriptWindowOperations& operations);
