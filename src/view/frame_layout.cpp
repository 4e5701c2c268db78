#include "view/frame_layout.h"

LongRect BusyPanelRect;
LongRect BusyProgressRect;
LongRect BusyStopButtonRect;
LongRect BusyTextRect;
LongRect PlayButtonRect;
LongRect AboutPanelRect;
LongRect ScrollThumbRect;

bool LayoutBusyPanel() { return true; }
bool LayoutPlayButton() { return true; }
bool LayoutAboutPanel() { return true; }
