#include "view/frame_composition.h"

void ComposeFrame(WindowHandle, const LongRect&) {}
