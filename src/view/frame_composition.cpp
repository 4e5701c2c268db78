#include "view/frame_composition.h"

int32_t FrameTimeMs = 0;

void ComposeFrame(WindowHandle, const LongRect&) {}
