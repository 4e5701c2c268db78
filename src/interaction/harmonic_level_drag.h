// The pointer in harmonic edit mode: a press picks rows, and with Option a
// press (or any step of the drag it starts) draws levels into the hovered
// row of the selected layer, in the edit copy and the live note alike.
// Main thread.
#pragma once

#include <cstdint>

// Mouse tool 10 (drag mode 20) carries a level drag on.
inline constexpr int32_t kHarmonicLevelTool = 10;

// A press on the harmonic rows (the last hover pass found one): the first
// step of DragHarmonicLevels. Whether the rows took it (an edit note is
// loaded).
bool HarmonicEditMouseDown(int32_t x, int32_t y);

// One step at pointer (x, negatedY), the drag code's {x, -y} form. A first
// step without Option picks rows by the hovered row (plain: that row alone;
// Command: it too; Shift: the rows from the last clicked one to it;
// Command and Shift: every (row + 1)-th from it) and changes no level.
// Otherwise the level under the pointer is drawn into the hovered row: the
// first step stores the note's undo step, marks the Rip modified and
// starts the drag tool; a step that moved across frames writes the straight
// line from the previous step.
void DragHarmonicLevels(int32_t x, int32_t negatedY, bool continuing);

// The end of a level drag: the edited note's images are dropped and the
// overlay reloads the selected note (empties for any other selection).
void EndHarmonicLevelDrag();
