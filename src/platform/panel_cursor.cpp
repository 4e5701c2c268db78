/*
 * Forwards cursor and panel requests to two tables of function pointers, each a function-local
 * static built on first use. Installers replace members through the returned references, and every
 * request reads its table anew, so a replacement applies from the next call.
 */
#include "platform/panel_cursor.h"

#include <optional>

namespace {

std::optional<SystemCursor> PlaceholderCursor(CursorHandle cursor)
{
    switch (cursor) {
    case kResizeLeftRightCursor: return SystemCursor::ResizeLeftRight;
    case kResizeUpDownCursor: return SystemCursor::ResizeUpDown;
    case kIBeamCursor: return SystemCursor::IBeam;
    case kPointingHandCursor: return SystemCursor::PointingHand;
    // kNoCursor and handles from 5 up have no system counterpart, so SetStandardCursor hands them
    // unchanged to ShowImageCursor.
    default: return std::nullopt;
    }
}

}  // namespace

CursorHooks& cursorHooks()
{
    static CursorHooks hooks;
    return hooks;
}

bool FilePanelOpen = false;

PanelHooks& panelHooks()
{
    static PanelHooks hooks;
    return hooks;
}

CursorHandle CursorFromImage(const CursorImage& image, float hotSpotX, float hotSpotY)
{
    return cursorHooks().MakeImageCursor(image, hotSpotX, hotSpotY);
}

void SetArrowCursor() { cursorHooks().ShowSystemCursor(SystemCursor::Arrow); }

void SetStandardCursor(CursorHandle cursor)
{
    if (const auto system = PlaceholderCursor(cursor)) {
        cursorHooks().ShowSystemCursor(*system);
    } else {
        cursorHooks().ShowImageCursor(cursor);
    }
}

void ReleaseCursor(CursorHandle cursor)
{
    // Handles 0 to 15 stop here, so the hook receives neither kNoCursor nor a placeholder: 4 is
    // dropped, 16 is passed on.
    if (cursor >= kFirstImageCursor) cursorHooks().ReleaseImageCursor(cursor);
}

void RunSaveAsPanel(int32_t saveAs, int32_t mixesPaneTrack, bool exporting, const Text16* defaultName)
{
    panelHooks().RunSavePanel(saveAs, mixesPaneTrack, exporting, kNoRipScriptId, defaultName);
}

void RunScriptSavePanel(int32_t ripscriptId) { panelHooks().RunSavePanel(-1, -1, true, ripscriptId, nullptr); }

void RunOpenPanel(int32_t fileKind, const Text16* defaultFolder)
{
    panelHooks().RunOpenPanel(fileKind, defaultFolder);
}
