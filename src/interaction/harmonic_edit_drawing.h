// The harmonic edit overlay, drawn into the frame's quad batch after the
// notes: the panel over the edit note's time span and, per harmonic row,
// its level summed over the layers and each layer's level. Main thread,
// inside a frame.
#pragma once

#include <cstdint>

// Appends the overlay's quads at count (nothing without an edit note, with
// fewer than 4 free places in the batch, without rows or in a panel of less
// than a point per row). Sets the panel's left and right from the note.
void DrawHarmonicEditOverlay(int32_t& count);

// The colour of layer i's curve (-1: the summed curve) without its alpha.
uint32_t HarmonicLayerColour(int32_t layer);
