// The one-line progress message over the main view. Long operations on the
// main thread keep the event loop from running, so the message is painted
// synchronously: ProgressBegin and ProgressUpdate force a frame. The
// overlay drawing reads the record through ProgressState.
//
// Concurrency: meant for the main thread. The bar search and the instrument
// matching report from the wave-data task: off the main thread the values
// are stored and no frame is forced (the frame needs the GL context, which
// belongs to the main thread); the view's timer frames show them. The text
// and the percentage are written and read under the ProgressLock; the
// drawing lock, when both are taken, comes first.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text16.h"
#include "view/interaction_hooks.h"

inline constexpr int32_t kProgressTextCapacity = 256;
// The least time between two frames that a percentage change forces, 1/100 s.
inline constexpr int32_t kProgressRedrawGapCs = 20;

struct ProgressOverlay {
    // The caller's text followed by the localized ellipsis, or empty.
    std::array<Text16, kProgressTextCapacity> text{};
    // -1 while no message is shown, else the last accepted percentage (0..100).
    int32_t percent = -1;
    int32_t startCs = 0;       // when the message began, 1/100 s
    bool seeThrough = false;   // the notes stay visible under the message
    int32_t lastRedrawCs = 0;  // the last frame ProgressUpdate forced, 1/100 s
};

ProgressOverlay& progressOverlay();

// The synchronous frame (the view host's manual redraw); tests record it.
extern void (*ForceProgressFrame)(bool force);

// Shows the message with text (null or empty: the percentage alone) at 0 %,
// restarting one that is shown, and paints it. force asks for the frame's
// redraw flag, which a running interface command sets too.
void ProgressBegin(const Text16* text, bool force);
// A new percentage (clamped to 0..100) and, unless null, a new text. The
// text is stored at once and shows with the next frame drawn. A shown
// message takes the percentage when it differs from the stored one and
// the last forced frame is 20/100 s old, and paints it.
void ProgressUpdate(int32_t percent, const Text16* text, bool force);
// Removes a shown message; the view falls back to its idle pace.
void ProgressEnd();

// A copy of the record for the frame, taken under the ProgressLock.
view::ViewProgressState ProgressState();
