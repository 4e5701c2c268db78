#include "interaction/install_interaction_hooks.h"

#include "audio/interaction_hooks.h"
#include "document/interaction_hooks.h"
#include "document/view_hooks.h"
#include "interaction/hover_pass.h"
#include "interaction/press_dispatch.h"
#include "interaction/view_cursor.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_drawing.h"
#include "interaction/view_menu_input.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "interaction/view_start.h"
#include "interaction/window_services.h"
#include "view/interaction_hooks.h"

namespace {

view::ViewLayoutRects MenuLayoutRects()
{
    view::ViewLayoutRects rects;
    rects.statusArea = MenuLayout.statusArea;
    rects.scrollBar = MenuLayout.scrollBar;
    rects.progressBox = MenuLayout.progressBox;
    rects.logoArea = MenuLayout.logo;
    rects.menuBar = MenuLayout.menuBar;
    return rects;
}

void InstallMenuHooks(view::InteractionHooks& viewHooks)
{
    viewHooks.LayoutMenuBar = LayoutMenuBar;
    viewHooks.BuildViewMenus = BuildViewMenus;
    viewHooks.RectOverlapsOpenMenu = RectOverlapsOpenMenu;
    viewHooks.LayoutRects = MenuLayoutRects;
    viewHooks.IsAnyMenuOpen = IsAnyMenuOpen;
    // The frame passes 0 for a refresh of the buttons alone.
    viewHooks.RefreshMenus = [](int32_t which, int32_t flags) { RefreshMenus(which, flags != 0); };
    viewHooks.DrawMenuBar = DrawMenuBar;
    viewHooks.DrawOpenMenus = DrawOpenMenus;
    viewHooks.MenuBarMouseDown = MenuBarMouseDown;
    viewHooks.TakeScriptWindowsRequest = TakeScriptWindowsRequest;
}

}  // namespace

void InstallInteractionHooks()
{
    document::InteractionHooks& documentHooks = document::interactionHooks();
    documentHooks.ViewMode = [] { return ViewMode; };
    documentHooks.SetViewModeValue = [](int32_t mode) { ViewMode = mode; };
    documentHooks.CursorForPointer = CursorForPointer;
    documentHooks.RestoreCursor = RestoreCursor;
    documentHooks.UpdateWindowTitle = UpdateWindowTitle;
    documentHooks.CaptureViewState = CaptureViewState;

    // The stored window state is the layout's window-frame mode.
    document::ViewHooks& documentViewHooks = document::viewHooks();
    documentViewHooks.ViewRegionDisplayMode = [] { return viewLayout().windowFrameMode; };
    documentViewHooks.SetViewRegionDisplayMode = [](int32_t mode) { viewLayout().windowFrameMode = mode; };

    view::InteractionHooks& viewHooks = view::interactionHooks();
    viewHooks.GetMainViewRect = GetMainViewRect;
    viewHooks.ResetViewLayout = ResetViewLayout;
    viewHooks.RowsAreaHeight = [] { return viewLayout().rowsAreaHeight; };
    viewHooks.HoverState = ViewHoverStateOf;
    viewHooks.WindowFrame = WindowFrameOf;
    // The about panel is the credits overlay.
    viewHooks.AboutOpeningTime = [] { return CreditsOpenedCs; };
    viewHooks.PressTaken = [] { return PressTakenFlag; };
    viewHooks.ClearPressTaken = [] { PressTakenFlag = false; };
    InstallMenuHooks(viewHooks);

    audio::interactionHooks().ScrollViewToSelectionStart = ScrollViewToSelectionStart;
}
