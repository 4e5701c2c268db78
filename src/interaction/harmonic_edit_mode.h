// The harmonic edit mode's rows, as the hover pass and the press dispatch of
// the main view call them. Until the mode's overlay is built these answer as
// an overlay without rows.
#pragma once

#include <cstdint>

// Forgets the hovered harmonic row.
void ClearHoveredHarmonicRow();

// The pointer at y: whether a harmonic row takes it.
bool HoverHarmonicRow(int32_t y);

// A press: whether the harmonic rows take it.
bool HarmonicEditMouseDown(int32_t x, int32_t y);

// A step of the harmonic level drag at pointer (x, negatedY); continuing
// for the steps after the first.
void DragHarmonicLevels(int32_t x, int32_t negatedY, bool continuing);
// A digit key in harmonic edit mode: switches harmonic layer `layer` of the
// edited note off, or on as the selected layer.
void ToggleHarmonicLayer(int32_t layer);
