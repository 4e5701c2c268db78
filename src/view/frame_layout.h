// The rectangles of the frame's own panels (the busy panel, the play button,
// the about panel), laid out when the view's resources are created or
// re-created.
#pragma once

// Each answers true. Not laid out yet: they leave the rectangles as they
// are.
bool LayoutBusyPanel();
bool LayoutPlayButton();
bool LayoutAboutPanel();
