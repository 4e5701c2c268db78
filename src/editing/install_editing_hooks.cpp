#include "editing/install_editing_hooks.h"

#include "audio/editing_hooks.h"
#include "document/document_lock_hold.h"
#include "document/editing_hooks.h"
#include "editing/adjustment_rendering.h"
#include "editing/harmonic_transfer.h"
#include "editing/note_adjustments.h"
#include "editing/note_clipboard.h"
#include "editing/note_means.h"
#include "editing/note_list_move_copy.h"
#include "editing/note_edit_scope.h"
#include "editing/pending_note_changes.h"
#include "editing/phase_continuity.h"
#include "editing/remembered_notes.h"
#include "editing/script_bar_trim.h"
#include "editing/selection_queries.h"
#include "editing/time_range_edits.h"
#include "editing/track_audio_reset.h"
#include "editing/track_commands.h"
#include "notes/editing_hooks.h"

namespace {

// The clipboard, the time-range edits and the slot reset, with the
// arguments their callers always pass.
void InstallClipboardHooks()
{
  notes::editingHooks().NoteClipboardNotes = [](uint32_t& count) -> NoteRecord* {
    NoteArrayCopy& notes = NoteClipboard().notes;
    count = static_cast<uint32_t>(notes.size());
    return notes.empty() ? nullptr : notes.data();
  };
  // The RipCuts copy the notes of their list and paste them quietly.
  document::editingHooks().CopyNotesInRange = [](const NoteList* list, float start, float length) {
    return CopyNotesInRange(false, nullptr, false, nullptr, list, start, length);
  };
  document::editingHooks().InsertNotesFromArray = [](bool clearSelection, float position) {
    return InsertNotesFromArray(true, nullptr, clearSelection, position, 1.0f);
  };
  document::editingHooks().ResetTrackAudio = ResetTrackAudio;
  document::editingHooks().ResetNoteClipboardKind = ResetNoteClipboardKind;
  // The insert recording works quietly on every note of the current Rip.
  audio::editingHooks().InsertTime = [](float position, float length) { InsertTime(true, position, length); };
  audio::editingHooks().CopyRangeToClipboard = [](float start, float length) {
    CopyRangeToClipboard(true, start, length);
  };
  audio::editingHooks().DeleteNotesInRange = [](float start, float length) {
    DeleteNotesInRange(true, start, length);
  };
  audio::editingHooks().PasteFromClipboard = [](float time) {
    const DocumentLockHold hold;
    PasteFromClipboard(true, time, 0.0f, 0.0f);
  };
}

}  // namespace

void InstallEditingHooks()
{
  notes::editingHooks().FitSelectionTimeRange = FitSelectionTimeRange;
  notes::editingHooks().MoveCopyTimeRange = MoveCopyTimeRange;
  document::editingHooks().BarSpanOfNotes = BarSpanOfNotes;
  document::editingHooks().RemoveTrack = RemoveTrack;
  // Working copies are re-phased from the record they were made from, on
  // the current Rip, with no note before them.
  document::editingHooks().RecomputeNotePhases = [](HarmonicRecord* record, const HarmonicRecord* source,
                                                    float secondsPerFrame) {
    if (record != nullptr) RecomputeNotePhases(*record, true, source, nullptr, -1, secondsPerFrame, 0.0f, 0.0f);
  };
  // Working copies render the note's adjustment list over every frame.
  document::editingHooks().AddNoteAdjustment = [](HarmonicRecord* record, int32_t type, int32_t mode, float amount,
                                                  float parameter) {
    return record != nullptr && ::AddNoteAdjustment(*record, type, mode, amount, parameter);
  };
  document::editingHooks().ApplyNoteAdjustments = [](HarmonicRecord* record, uint8_t* changed,
                                                     float secondsPerFrame, float referenceSecondsPerFrame) {
    if (record != nullptr) {
      ::ApplyNoteAdjustments(*record, false, 1, changed, secondsPerFrame, referenceSecondsPerFrame);
    }
  };
  document::editingHooks().HasFormantShift = ::HasFormantShift;
  // Working copies are re-spread after pitch edits without moving the
  // reference pitch of the copy.
  document::editingHooks().ResampleHarmonicsForPitch = [](HarmonicRecord* record, float gain) {
    if (record != nullptr) ::ResampleHarmonicsForPitch(*record, false, gain);
  };
  // What unloading a Rip settles of the scripts' edits, for the whole Rip.
  document::editingHooks().ReleaseRememberedNotes = [](uint32_t ripKey) { ::ReleaseRememberedNotes(ripKey, nullptr); };
  document::editingHooks().ApplyPendingNoteChanges = [](uint32_t ripKey) { ::ApplyPendingNoteChanges(ripKey, nullptr); };
  document::editingHooks().TrimBarLinesAfterEdits = ::TrimBarLinesAfterEdits;
  document::editingHooks().IsNoteEditScopeActive = ::IsNoteEditScopeActive;
  document::editingHooks().NoteEditScopeEntry = ::NoteEditScopeEntry;
  document::editingHooks().HarmonicTransferAmount = HarmonicTransferAmount;
  document::editingHooks().AttenuateTransferredHarmonics = AttenuateTransferredHarmonics;
  document::editingHooks().LeaveTransferMode = LeaveTransferMode;
  audio::editingHooks().DetectRhythm = DetectRhythm;
  audio::editingHooks().EditStartTime = EditStartTime;
  audio::editingHooks().EditEndTime = EditEndTime;
  audio::editingHooks().NewTrack = NewTrack;
  audio::editingHooks().BarPositionAtTime = BarPositionAtTime;
  InstallClipboardHooks();
}
