// The bar-edit overlay over the notes: the loop-marker rows as bands, the
// marker boxes, their delete handles and their labels, as the document's
// loop markers describe them (document/loop_markers.h). Empty outside
// bar-edit mode.
#pragma once

#include <cstdint>

// Layer 0 (the frame's batch stage, under the DocumentLock): the row bands
// and the marker boxes into the quad batch; this also takes the overlay
// that layer 1 and the labels draw later in the frame. Layer 1: the delete
// handles, textured.
void DrawBarGridOverlay(int32_t& count, int32_t layer);
// The labels: the reference letter A or B and the tag's lane number.
void DrawBarGridOverlayText();
// Forgets the overlay taken by the last layer 0, so that a frame drawn
// without notes shows none.
void ForgetBarGridOverlay();
