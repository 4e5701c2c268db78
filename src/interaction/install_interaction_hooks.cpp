#include "interaction/install_interaction_hooks.h"

#include "document/interaction_hooks.h"
#include "document/view_hooks.h"
#include "interaction/view_layout.h"
#include "view/interaction_hooks.h"

void InstallInteractionHooks()
{
    document::InteractionHooks& documentHooks = document::interactionHooks();
    documentHooks.ViewMode = [] { return ViewMode; };
    documentHooks.SetViewModeValue = [](int32_t mode) { ViewMode = mode; };

    // The stored window state is the layout's window-frame mode.
    document::ViewHooks& documentViewHooks = document::viewHooks();
    documentViewHooks.ViewRegionDisplayMode = [] { return viewLayout().windowFrameMode; };
    documentViewHooks.SetViewRegionDisplayMode = [](int32_t mode) { viewLayout().windowFrameMode = mode; };

    view::InteractionHooks& viewHooks = view::interactionHooks();
    viewHooks.GetMainViewRect = GetMainViewRect;
    viewHooks.ResetViewLayout = ResetViewLayout;
}
