#pragma once
// Calls from the document layer up into the editing operations
// (src/editing/). The editing code installs its functions when the program
// starts; until then, and in tests, the do-nothing defaults answer as if
// nothing needed doing. Where the document always passes the same values for
// some of a function's parameters, the hook leaves them out and the installed
// function supplies them (named in each comment).

#include <cstdint>

struct HarmonicRecord;
struct NoteList;

namespace document {

struct EditingHooks {
  // Gives a new track (made with resetAudio) the engine's fresh wave format
  // and analysis timing, releasing the channel buffers. Does nothing (false)
  // while the engine is busy. Track creation needs no hook for the rest:
  // it clears the frames and working files itself.
  bool (*ResetTrackAudio)(int32_t track) = [](int32_t) -> bool { return true; };
  // The bar-aligned span of a note list (null: the selection).
  void (*BarSpanOfNotes)(float& barStart, float& end, int32_t& firstBar, int32_t& barCount, float tolerance,
                         const NoteList* list) =
      [](float& barStart, float& end, int32_t& firstBar, int32_t& barCount, float, const NoteList*) {
        barStart = -1.0f;
        end = -1.0f;
        firstBar = 0;
        barCount = 0;
      };
  // Copies the list's notes of a time range into the note clipboard (times
  // relative to the range start, duplicated records).
  bool (*CopyNotesInRange)(const NoteList* list, float start, float length) =
      [](const NoteList*, float, float) -> bool { return false; };
  // Pastes the note clipboard into the current track at a position.
  bool (*InsertNotesFromArray)(bool clearSelection, float position) = [](bool, float) -> bool { return false; };
  // What unloading a Rip or RipCut settles of the scripts' edits, for its
  // key (no note record): the remembered notes are released, the pending
  // note changes applied and the bar lines trimmed after script edits.
  void (*ReleaseRememberedNotes)(uint32_t ripKey) = [](uint32_t) {};
  void (*ApplyPendingNoteChanges)(uint32_t ripKey) = [](uint32_t) {};
  void (*TrimBarLinesAfterEdits)(uint32_t ripKey) = [](uint32_t) {};
  // Whether a script's note edit scope is active (undo is refused while it
  // is).
  bool (*IsNoteEditScopeActive)() = []() -> bool { return false; };
  // The RipList entry that holds the Rip or RipCut of an active note edit
  // scope, -1 when no scope is active (its undo files stay open).
  int32_t (*NoteEditScopeEntry)() = []() -> int32_t { return -1; };
  // Removes a track with its notes through WVRemoveTrack, taking the
  // document and track-structure locks when asked.
  bool (*RemoveTrack)(int32_t track, bool storeUndo, int32_t releaseMode, bool takeLocks) =
      [](int32_t, bool, int32_t, bool) -> bool { return false; };

  // The note adjustment list and the renderers that the working copies of
  // notes use (WVPrepareNoteCopy):
  // adds or changes the entry of that type (false when refused);
  bool (*AddNoteAdjustment)(HarmonicRecord* record, int32_t type, int32_t mode, float amount, float parameter) =
      [](HarmonicRecord*, int32_t, int32_t, float, float) -> bool { return false; };
  // renders the whole list onto the record (frame step 1); changed, when
  // given, is set to 1 when the phases were recomputed;
  void (*ApplyNoteAdjustments)(HarmonicRecord* record, uint8_t* changed, float secondsPerFrame,
                               float referenceSecondsPerFrame) = [](HarmonicRecord*, uint8_t*, float, float) {};
  // whether the list holds a formant shift;
  bool (*HasFormantShift)(const HarmonicRecord* record) = [](const HarmonicRecord*) -> bool { return false; };
  // recomputes the record's inharmonicity and the phases of all its layers,
  // continuing from the source record (no preceding note, the current
  // track);
  void (*RecomputeNotePhases)(HarmonicRecord* record, const HarmonicRecord* source, float secondsPerFrame) =
      [](HarmonicRecord*, const HarmonicRecord*, float) {};
  // re-spreads each frame's harmonic amplitudes onto the harmonic positions
  // of the moved fundamental (without committing), scaled by gain (0 none);
  void (*ResampleHarmonicsForPitch)(HarmonicRecord* record, float gain) = [](HarmonicRecord*, float) {};
  // the amount while harmonic-transfer mode is on, else 0 (resetting it);
  float (*HarmonicTransferAmount)() = []() -> float { return 0.0f; };
  // lowers the harmonics that a transfer preview moves away.
  void (*AttenuateTransferredHarmonics)(HarmonicRecord* record, int32_t copyMode) = [](HarmonicRecord*, int32_t) {};
  // Sets the note clipboard's kind to none (the copied notes stay).
  void (*ResetNoteClipboardKind)() = [] {};
  // Ends a running harmonic or percussion transfer; undoPreview also takes
  // back the preview it shows.
  void (*LeaveTransferMode)(bool undoPreview) = [](bool) {};
};

inline EditingHooks& editingHooks()
{
  static EditingHooks hooks;
  return hooks;
}

}  // namespace document
