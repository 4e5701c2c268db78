#include "interaction/harmonic_edit_mode.h"

void ClearHoveredHarmonicRow() {}

bool HoverHarmonicRow(int32_t) { return false; }

bool HarmonicEditMouseDown(int32_t, int32_t) { return false; }

void DragHarmonicLevels(int32_t, int32_t, bool) {}

void ToggleHarmonicLayer(int32_t) {}
