#pragma once
// Calls from the document layer up into the drawing layer and the OpenGL
// view (src/view/). The view installs its functions when the program starts;
// until then, in the Ripper (which has no view) and in tests, the do-nothing
// defaults answer.

#include <cstdint>

struct NoteRecord;

namespace document {

// The time axis values that undo steps and Rip files keep.
struct TimeAxisState {
  float zoom = 4.0f;              // horizontal zoom factor (1.7391305 the smallest)
  float horizontalScroll = 0.0f;  // scroll offset in pixels
  int32_t viewValues[2] = {};     // two further scroll values of the view
};

// Where the main view places times and its note area, for the markers of
// bar-edit mode: x = trunc(t x pixelsPerSecond + leftMargin + 80 (less 68
// without the side panel) - scroll + 0.5).
struct ViewAxisGeometry {
  float pixelsPerSecond = 128.0f;  // base scale 32 x the horizontal zoom
  float scroll = 0.0f;             // horizontal scroll offset in pixels
  int32_t leftMargin = 80;
  bool sidePanelShown = true;
  int32_t noteAreaTop = 0;
};

struct ViewHooks {
  // Under the NoteImageLock, drops the cached images of all notes (key -1)
  // or every image of the note with that note id.
  void (*ClearNoteImageCache)(int32_t key) = [](int32_t) {};
  // Advances the view's smooth scroll by one step / stops it.
  void (*StepSmoothScroll)() = [] {};
  void (*ResetSmoothScroll)() = [] {};
  // Records user activity so that the view redraws soon.
  void (*MarkUserActivity)(bool recent) = [](bool) {};
  // The view-region display mode (0-3, 2 by default), kept in the status file.
  int32_t (*ViewRegionDisplayMode)() = []() -> int32_t { return 2; };
  void (*SetViewRegionDisplayMode)(int32_t mode) = [](int32_t) {};
  // The time axis and note area of the main view.
  ViewAxisGeometry (*GetViewAxisGeometry)() = [] { return ViewAxisGeometry{}; };
  // The time axis; the setter limits the scroll offset to what the view
  // allows now.
  TimeAxisState (*GetTimeAxis)() = [] { return TimeAxisState{}; };
  void (*SetTimeAxis)(const TimeAxisState& state) = [](const TimeAxisState&) {};
  void (*SetHorizontalZoom)(float zoom) = [](float) {};
  // Sets the zoom that fits the current Rip (while the view follows its
  // length).
  void (*ZoomToFitRip)() = [] {};
  // Sets the horizontal scroll range from the current Rip's length.
  void (*UpdateTimeScrollBar)() = [] {};
  // At a document reset: ends a running smooth zoom / sets the view's scroll
  // values to their start values.
  void (*ResetZoomHandling)() = [] {};
  void (*ResetScrollPositions)() = [] {};

  // Whether the main view exists (the Ripper and tests have none).
  bool (*MainViewCreated)() = []() -> bool { return false; };
  // Resets the view's timed animations and highlights to idle.
  void (*ResetViewAnimations)() = [] {};
  // Asks the main view to redraw.
  void (*RequestRedraw)() = [] {};
  // Sets or clears the selected mark (bit 0x20 of the flag byte) of the
  // cached image of a note row, when the cache holds one.
  void (*MarkNoteImageSelected)(const NoteRecord& note, int32_t row, bool selected) =
      [](const NoteRecord&, int32_t, bool) {};
  // Removes the chord-highlight animations (kinds 5..13) / the marker
  // animations (kinds 14..17) from every cached note image.
  void (*RemoveChordAnimations)() = [] {};
  void (*RemoveMarkerAnimations)() = [] {};
};

inline ViewHooks& viewHooks()
{
  static ViewHooks hooks;
  return hooks;
}

}  // namespace document
