#pragma once
// Calls from the document layer up into the main view's interaction and
// commands (src/interaction/). Installed when the program starts; until then,
// in the Ripper and in tests, the do-nothing defaults answer as a view that
// is idle, shows nothing and has nothing selected.

#include <array>
#include <cstdint>

#include "platform/text16.h"

struct DocumentViewState;
struct HarmonicRecord;
struct NoteList;

namespace document {

// The six view toggles of the View menu (commands 300-305), kept in the
// status file.
struct ViewToggles {
  bool barlines = false;
  bool beatMarkers = false;
  bool semitoneGuides = false;
  bool octaveGuides = false;
  bool playButton = false;
  bool keyboard = false;
};

struct InteractionHooks {
  // Rebuilds the main window's title from the current track and its saved
  // state.
  void (*UpdateWindowTitle)() = [] {};

  // The progress message over the main view (percent 0-100).
  void (*ProgressBegin)(const Text16* text) = [](const Text16*) {};
  void (*ProgressUpdate)(int32_t percent) = [](int32_t) {};
  void (*ProgressEnd)() = [] {};

  // The view's tool mode (4 move/resize, 512 harmonic edit, 1024 bar edit...).
  int32_t (*ViewMode)() = []() -> int32_t { return 4; };
  void (*SetViewModeValue)(int32_t mode) = [](int32_t) {};
  // Chooses and sets the cursor after a mode change / resets it.
  void (*CursorForPointer)() = [] {};
  void (*RestoreCursor)() = [] {};

  // The drag in progress (0 none); undo is refused while it is not 0.
  int32_t (*DragMode)() = []() -> int32_t { return 0; };
  // Resets the hovered note (-1) and the three pointer values.
  void (*ResetHoverState)() = [] {};

  // The harmonic edit overlay.
  bool (*HarmonicEditHasNote)() = []() -> bool { return false; };
  // Loads a private copy of a note of the current track into the overlay,
  // or empties it for note -1. active: the overlay edits the note (clear
  // where a note is only shown, as by the transfer preview).
  void (*LoadHarmonicEditNote)(int32_t note, bool active) = [](int32_t, bool) {};
  void (*LeaveHarmonicEditMode)() = [] {};

  // The harmonic edit mask of a note copy made from source: unless bypassed
  // (a copy that is not for rendering), in harmonic edit mode the copy of
  // the edited note gets its unpicked harmonics and switched-off layers
  // silenced.
  void (*ApplyHarmonicEditMask)(const HarmonicRecord* source, HarmonicRecord* copy, bool bypass) =
      [](const HarmonicRecord*, HarmonicRecord*, bool) {};

  // The four state bytes of the view's selection and its selected bars.
  std::array<uint8_t, 4> (*SelectionBytes)() = [] { return std::array<uint8_t, 4>{}; };
  void (*SetSelectionBytes)(std::array<uint8_t, 4> bytes) = [](std::array<uint8_t, 4>) {};
  // Copies up to capacity selected bar indices and answers their count.
  int32_t (*SelectedBars)(int32_t* bars, int32_t capacity) = [](int32_t*, int32_t) -> int32_t { return 0; };
  void (*SetSelectedBars)(const int32_t* bars, int32_t count) = [](const int32_t*, int32_t) {};

  // The selection's time span: 0 none, 1 a time range, 2 from the notes or
  // bars (list null: the selection).
  int32_t (*GetSelectionSpan)(float& start, float& end, const NoteList* list) =
      [](float& start, float& end, const NoteList*) -> int32_t {
    start = -1.0f;
    end = -1.0f;
    return 0;
  };
  // Moves the pitch of frames [startFrame, endFrame) of a note's first
  // harmonic row by semitones (below 0.01 ignored, kept within the pitch
  // axis; -1 for either bound: the row's own bound). The glide flags glide
  // the joins with the neighbouring notes at a moved end; the neighbour
  // filters and force pass through to that glide; rephase and
  // respreadHarmonics are the optional steps after the move.
  void (*DragNotePitch)(int32_t track, uint32_t note, bool glideAtStart, bool glideAtEnd, bool skipSameNoteNumber,
                        bool selectedNeighboursOnly, float semitones, bool unselectedNeighboursOnly, bool force,
                        bool scanFromFirst, int32_t startFrame, int32_t endFrame, bool rephase,
                        bool respreadHarmonics) = [](int32_t, uint32_t, bool, bool, bool, bool, float, bool, bool,
                                                     bool, int32_t, int32_t, bool, bool) {};

  // The View menu toggles.
  ViewToggles (*GetViewToggles)() = [] { return ViewToggles{}; };
  void (*SetViewToggles)(const ViewToggles& toggles) = [](const ViewToggles&) {};

  // The busy cursor around a save, an import or an export.
  void (*BeginBusy)() = [] {};
  void (*EndBusy)() = [] {};
  // Before a save: writes the view's modes, scroll values and zoom into the
  // document's view state.
  void (*CaptureViewState)(DocumentViewState& state) = [](DocumentViewState&) {};

  // At a document reset: the editor's transient state (hover and pointer
  // read-out, drag, pending edit values, highlight flags) to idle.
  void (*ResetTransientEditState)() = [] {};
  // Cancels a drag in progress (drag mode none, drag flag cleared).
  void (*CancelDrag)() = [] {};
};

inline InteractionHooks& interactionHooks()
{
  static InteractionHooks hooks;
  return hooks;
}

}  // namespace document
