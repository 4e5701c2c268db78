// The rubber-band selection's step and release: the band's rectangle
// selects the notes whose drawn rows it meets. Main thread only.
#pragma once

#include "interaction/note_drag.h"

// Moves the band's moving corner by one point, so that the next step
// evaluates the band again even where the pointer did not move.
void NudgeRubberBandCorner();
