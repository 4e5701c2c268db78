// Cursors and the open and save panels. The view makes and sets cursors and
// the shell runs the panels; the platform layer only carries these calls so
// that every folder can make them. The view and the shell install their
// functions at start-up; until then, and in programs without them (the
// Ripper, tests), the defaults do nothing.
#pragma once

#include <cstdint>

#include "platform/text16.h"

// A cursor as the view's cursor code knows it. The four placeholder handles
// stand for the system's own cursors; cursors the view makes from images are
// never below kFirstImageCursor.
using CursorHandle = uintptr_t;
inline constexpr CursorHandle kNoCursor = 0;
inline constexpr CursorHandle kResizeLeftRightCursor = 1;
inline constexpr CursorHandle kResizeUpDownCursor = 2;
inline constexpr CursorHandle kIBeamCursor = 3;
inline constexpr CursorHandle kPointingHandCursor = 4;
inline constexpr CursorHandle kFirstImageCursor = 16;

enum class SystemCursor { Arrow, ResizeLeftRight, ResizeUpDown, IBeam, PointingHand };

// A cursor image: width x height pixels, rows from the top, each pixel
// 0xAARRGGBB with premultiplied alpha.
struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    const uint32_t* pixels = nullptr;
};

struct CursorHooks {
    CursorHandle (*MakeImageCursor)(const CursorImage& image, float hotSpotX, float hotSpotY) =
        [](const CursorImage&, float, float) { return kNoCursor; };
    void (*ShowImageCursor)(CursorHandle cursor) = [](CursorHandle) {};
    void (*ShowSystemCursor)(SystemCursor cursor) = [](SystemCursor) {};
    void (*ReleaseImageCursor)(CursorHandle cursor) = [](CursorHandle) {};
};
CursorHooks& cursorHooks();

// A new cursor from the image with the hot spot in image pixels; kNoCursor
// when none could be made.
CursorHandle CursorFromImage(const CursorImage& image, float hotSpotX, float hotSpotY);

void SetArrowCursor();

// Sets the system cursor a placeholder stands for, or else the cursor itself.
void SetStandardCursor(CursorHandle cursor);

// Releases a cursor made by CursorFromImage; placeholders are left alone.
void ReleaseCursor(CursorHandle cursor);

// The script id that says no RipScript is concerned.
inline constexpr int32_t kNoRipScriptId = 0x7fffffff;

// True while a save or open panel is shown; a second one is refused then.
extern bool FilePanelOpen;

struct PanelHooks {
    // defaultName: the file name the panel offers first (null: the panel's
    // own choice).
    void (*RunSavePanel)(int32_t saveAs, int32_t mixesPaneTrack, bool exporting, int32_t ripscriptId,
                         const Text16* defaultName) = [](int32_t, int32_t, bool, int32_t, const Text16*) {};
    void (*RunOpenPanel)(int32_t fileKind, const Text16* defaultFolder) = [](int32_t, const Text16*) {};
};
PanelHooks& panelHooks();

// The save panel for saving or exporting: saveAs is the panel kind, the
// mixes-pane track the item concerned, defaultName the file name offered
// first; no RipScript is concerned.
void RunSaveAsPanel(int32_t saveAs, int32_t mixesPaneTrack, bool exporting, const Text16* defaultName);

// The save panel for exporting a RipScript as a package; the script editor
// prepares that panel's default name itself.
void RunScriptSavePanel(int32_t ripscriptId);

// The open panel of a file kind, starting in defaultFolder (null: the
// panel's own choice).
void RunOpenPanel(int32_t fileKind, const Text16* defaultFolder);
