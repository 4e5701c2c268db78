#pragma once
// The three view modes that undo steps record and that a restore ends by
// setting again: the playback mode and the pitch-axis (scale) mode, which
// the document keeps in its view state (document_state.h), and the view's
// tool mode, which the view keeps (InteractionHooks::ViewMode).
//
// The main view's window is the editor's own, never a platform window, so
// a mode change takes effect at once: there is no cross-fade between the
// old and the new mode.
//
// Called on the main task.

#include <cstdint>

inline constexpr int32_t kPlaybackModeSelection = 1;
inline constexpr int32_t kPlaybackModeWhole = 2;
inline constexpr int32_t kScaleModeLogarithmic = 0x20;
inline constexpr int32_t kViewModeHarmonicEdit = 512;
inline constexpr int32_t kViewModeBarEdit = 1024;

// Nothing with skip. Otherwise sets the mode (2 becomes 1 while the current
// track is being recorded); then, unless a wave plays, the playback takes
// it up; the view redraws and the cursor is restored.
void SetPlaybackMode(int32_t mode, bool skip);
int32_t PlaybackMode();

// Nothing with skip. Otherwise sets the scale mode back to 0x20 and redraws
// the view.
void ResetScaleMode(bool skip);
int32_t ScaleMode();

// Bar-edit mode (1024) leaves the harmonic edit mode; any other mode first
// trims the bar grid to the notes and, unless it is the harmonic edit mode
// (512), leaves that mode. Then the view takes the mode and chooses its
// cursor again.
void SetViewMode(int32_t mode);
