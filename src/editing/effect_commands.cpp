/*
 * Carries out the note effect commands by pairing a small argument struct with two callbacks, one
 * for notes that have a harmonic record and one for notes that don't. Each command picks a runner,
 * which settles the notes to visit, opens the edit frame, walks the notes and closes the frame.
 * Nothing is visited when the frame is refused. The argument travels as an untyped pointer into
 * the command's or wrapper's stack, which holds because the walk ends before the runner returns.
 * The type behind that pointer must match the cast in both callbacks.
 */
#include "editing/effect_commands.h"

#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/track_store.h"
#include "editing/adjustment_rendering.h"
#include "editing/direct_note_edits.h"
#include "editing/interaction_hooks.h"
#include "editing/note_adjustments.h"

namespace {

constexpr const char* kStereoCaption = "MGS_adjustingstereopos";
constexpr const char* kQuantizeCaption = "MGS_quantizingnotes";
constexpr const char* kPitchCaption = "MGS_adjustingpitch";
constexpr const char* kReverbCaption = "MGS_adjustingreverb";
constexpr const char* kPurityCaption = "MGS_purifyingharmonics";
constexpr const char* kFormantCaption = "MGS_shiftingformants";
constexpr const char* kVolumeCaption = "MGS_adjustingvolume";

// Semitones of depth, with the rate below in Hz. The direct variant receives neither value and
// uses its own default of the same size, so a change here doesn't reach it.
constexpr float kVibratoStep = 0.15f;
constexpr float kVibratoRate = 7.0f;
constexpr float kFormantStep = 2.0f;

// What a command does to one note; false when the note takes no progress
// step.
using NoteEdit = bool (*)(NoteRecord& note, int32_t track, const void* argument);
// What a command does to a note without a harmonic record: the direct
// variant of its effect, which changes nothing there.
using DirectEdit = void (*)(uint32_t note, const void* argument);

// Visits the selection in its order, or every note of the current Rip; with
// progress, 100 x (k + 1) / n after the k-th note that takes a step.
void VisitNotes(bool wholeRip, bool progress, NoteEdit edit, DirectEdit direct, const void* argument)
{
  const int32_t track = ResolveTrack(-1);
  const TrackRecord* record = TrackAt(-1);
  const NoteList& selection = NoteSelection();
  // Read once before the loop, so an edit must not add or remove notes or change the selection.
  const int32_t total = wholeRip ? (record != nullptr ? record->noteArrays[0].count : 0) : selection.count;
  for (int32_t k = 0; k < total; ++k) {
    const auto index = wholeRip ? static_cast<uint32_t>(k) : selection.items[k];
    NoteRecord* note = CurrentRipNote(static_cast<int32_t>(index));
    bool stepped = true;
    // A note without a record still takes a progress step, even when the command has no direct
    // variant. This test is also what lets the edit callbacks dereference the record unchecked.
    if (note != nullptr && NoteAnalysis(*note) == nullptr) {
      if (direct != nullptr) direct(index, argument);
    } else if (note != nullptr) {
      stepped = edit(*note, track, argument);
    }
    // Progress follows the position, not the number of notes edited: with 8 notes the third
    // reports 300 / 8 = 37. If the last notes take no step, 100 is not reported from here.
    if (progress && stepped) document::interactionHooks().ProgressUpdate(100 * (k + 1) / total);
  }
}

// An empty selection becomes every harmonic note of the Rip; true when the
// command made it.
bool SelectAllWhenEmpty()
{
  // False tells the caller that the selection is the user's own and must not be cleared
  // afterwards.
  if (NoteSelection().count != 0) return false;
  SelectAllNotes(true, false);
  return true;
}

// How a command of the selection kind treats an empty selection.
enum class EmptySelection { kRefuse, kSelectAllAndKeep, kSelectAllAndClear };

void RunOnSelection(const char* caption, bool progress, EmptySelection empty, NoteEdit edit, DirectEdit direct,
                    const void* argument)
{
  // With kRefuse the selection is not filled, yet the frame is still requested; the walk then
  // simply has no notes.
  const bool made = empty != EmptySelection::kRefuse && SelectAllWhenEmpty();
  editing::InteractionHooks& frame = editing::interactionHooks();
  if (!frame.BeginNoteOperation(caption, false, false, true)) return;
  VisitNotes(false, progress, edit, direct, argument);
  frame.EndNoteOperation(false);
  if (made && empty == EmptySelection::kSelectAllAndClear) ClearSelection(true);
}

// A command of the selection-or-Rip kind.
void RunOnSelectionOrRip(const char* caption, bool wholeRip, bool storeUndo, NoteEdit edit, DirectEdit direct,
                         const void* argument)
{
  // Widened before the frame opens, so that its begin and end get the same scope. The selection
  // itself stays empty here, so there is nothing to clear later.
  wholeRip = wholeRip || NoteSelection().count == 0;
  editing::InteractionHooks& frame = editing::interactionHooks();
  if (!frame.BeginNoteOperation(caption, wholeRip, wholeRip, storeUndo)) return;
  VisitNotes(wholeRip, true, edit, direct, argument);
  frame.EndNoteOperation(wholeRip);
}

// One entry added to every visited note.
struct EntryStep {
  int32_t type;
  int32_t mode;
  // The unit depends on the type: decibels for volume, semitones for vibrato depth.
  float amount;
  // Used by vibrato for its rate; the other commands here pass 0.
  float parameter;
};

bool AddEntry(NoteRecord& note, int32_t, const void* argument)
{
  const auto* step = static_cast<const EntryStep*>(argument);
  AddNoteAdjustment(*NoteAnalysis(note), step->type, step->mode, step->amount, step->parameter);
  return true;
}

// The direct variant of an entry's effect: the pitch types and the volume.
void DirectEntryEdit(uint32_t note, const void* argument)
{
  const auto* step = static_cast<const EntryStep*>(argument);
  switch (step->type) {
    case kAdjustQuantize:
      // Mode 2 flattens the note, mode 1 moves the whole curve, and any other mode snaps each
      // frame by itself.
      QuantizeNotePitch(note, step->mode == 2, step->mode == 1);
      break;
    case kAdjustSlide:
      // Only the sign of the amount counts, because the curve brings its own size.
      ApplyPitchCurveToNote(note, step->amount < 0.0f ? SlideDownCurve : SlideUpCurve);
      break;
    case kAdjustVibrato:
      ApplyPitchCurveToNote(note, VibratoCurve);
      break;
    case kAdjustVolume:
      ScaleNoteVolumeDirect(note, step->amount);
      break;
    default:
      break;
  }
}

void AddOnSelection(const char* caption, bool progress, EmptySelection empty, EntryStep step)
{
  RunOnSelection(caption, progress, empty, AddEntry, DirectEntryEdit, &step);
}

void AddOnSelectionOrRip(const char* caption, bool wholeRip, bool storeUndo, EntryStep step)
{
  RunOnSelectionOrRip(caption, wholeRip, storeUndo, AddEntry, DirectEntryEdit, &step);
}

struct QuantizeStep {
  int32_t mode;
  bool remove;
};

bool QuantizeNote(NoteRecord& note, int32_t track, const void* argument)
{
  // Tested before the removal too, so an entry already on a muted or percussion note stays there.
  if (!IsNoteInstrumentEnabled(note, track) || IsPercussionNote(note)) return false;
  const auto* step = static_cast<const QuantizeStep*>(argument);
  HarmonicRecord& record = *NoteAnalysis(note);
  if (step->remove) {
    RemoveNoteAdjustment(record, kAdjustQuantize);
  } else {
    AddNoteAdjustment(record, kAdjustQuantize, step->mode, 0.0f, 0.0f);
  }
  return true;
}

void QuantizeDirect(uint32_t note, const void* argument)
{
  const auto* step = static_cast<const QuantizeStep*>(argument);
  // Entries are kept with the harmonic record, so a note without one has nothing to remove.
  if (!step->remove) QuantizeNotePitch(note, step->mode == 2, step->mode == 1);
}

bool SetPan(NoteRecord& note, int32_t, const void* argument)
{
  const int16_t value = *static_cast<const int16_t*>(argument);
  HarmonicRecord* record = NoteAnalysis(note);
  // endFrame is exclusive. The pan is written as an absolute value rather than as an entry, so
  // repeating the command gives the same result.
  for (int32_t f = record->firstFrame; f < record->endFrame; ++f) SetNotePanAtFrame(record, f, value);
  return true;
}

bool StepReverb(NoteRecord& note, int32_t, const void* argument)
{
  const bool reverse = *static_cast<const bool*>(argument);
  HarmonicRecord& record = *NoteAnalysis(note);
  const int32_t level = NoteReverbLevel(record.flags);
  // Stepping up takes level 6 to 7 and leaves 7 alone; stepping down takes 1 to 0 and leaves 0
  // alone. A note at its limit still counts for progress.
  if (reverse ? level > 0 : level < kMaxReverbLevel) {
    record.flags = WithNoteReverbLevel(record.flags, level + (reverse ? -1 : 1));
  }
  return true;
}

}  // namespace

void AdjustStereoPosition(int16_t step)
{
  AddOnSelection(kStereoCaption, false, EmptySelection::kSelectAllAndKeep,
                 {kAdjustStereo, 1, static_cast<float>(step), 0.0f});
}

void SetStereoPosition(int16_t value)
{
  // The address of the parameter is passed on, so its type must stay int16_t as long as SetPan
  // reads one.
  RunOnSelection(kStereoCaption, false, EmptySelection::kRefuse, SetPan, nullptr, &value);
}

void QuantizeNotes(int32_t mode, bool wholeRip, bool storeUndo, bool remove)
{
  const QuantizeStep step{mode, remove};
  RunOnSelectionOrRip(kQuantizeCaption, wholeRip, storeUndo, QuantizeNote, QuantizeDirect, &step);
}

void CorrectPitchToNote()
{
  AddOnSelection(kPitchCaption, true, EmptySelection::kSelectAllAndClear, {kAdjustQuantize, 2, 0.0f, 0.0f});
}

void ShiftPitchUp()
{
  AddOnSelection(kPitchCaption, true, EmptySelection::kSelectAllAndClear, {kAdjustSlide, 1, 1.0f, 0.0f});
}

void ShiftPitchDown()
{
  AddOnSelection(kPitchCaption, true, EmptySelection::kSelectAllAndClear, {kAdjustSlide, 1, -1.0f, 0.0f});
}

void AdjustVibrato(bool wholeRip, bool storeUndo, bool reverse)
{
  // Reverse negates the depth only; the rate stays 7 Hz.
  AddOnSelectionOrRip(kPitchCaption, wholeRip, storeUndo,
                      {kAdjustVibrato, 0, reverse ? -kVibratoStep : kVibratoStep, kVibratoRate});
}

void AdjustReverb(bool wholeRip, bool storeUndo, bool reverse)
{
  RunOnSelectionOrRip(kReverbCaption, wholeRip, storeUndo, StepReverb, nullptr, &reverse);
}

void AdjustHarmonicPurity(bool wholeRip, bool storeUndo, bool reverse)
{
  AddOnSelectionOrRip(kPurityCaption, wholeRip, storeUndo, {kAdjustPurity, 0, reverse ? -1.0f : 1.0f, 0.0f});
}

void ShiftFormants(bool wholeRip, bool storeUndo, bool reverse)
{
  // The sign runs opposite to the purity command: the plain command gives -2 semitones and reverse
  // gives +2.
  AddOnSelectionOrRip(kFormantCaption, wholeRip, storeUndo,
                      {kAdjustFormants, 0, reverse ? kFormantStep : -kFormantStep, 0.0f});
}

void AdjustVolume(float decibelStep)
{
  // There is no reverse flag, since a negative step lowers the volume.
  AddOnSelection(kVolumeCaption, true, EmptySelection::kSelectAllAndClear, {kAdjustVolume, 1, decibelStep, 0.0f});
}
