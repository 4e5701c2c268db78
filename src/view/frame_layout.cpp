#include "view/frame_layout.h"

bool LayoutBusyPanel() { return true; }
bool LayoutPlayButton() { return true; }
bool LayoutAboutPanel() { return true; }
