/*
 * Edits the pitch or volume of a stored note at once, instead of adding an entry to its adjustment
 * list. Each edit finds the note in the current Rip, passes through BeginDirectNoteEdit, which may
 * refuse, and then changes the analysis record in place. Pitch edits finish by recomputing the
 * phases from PitchEditBackup, the copy made at the start. That backup is shared and holds one
 * note, so an edit must be finished before the next begins.
 */
#include "editing/direct_note_edits.h"

#include <algorithm>
#include <cmath>

#include "audio/engine_activity.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_record.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "editing/interaction_hooks.h"
#include "editing/phase_continuity.h"
#include "notes/note_measures.h"
#include "notes/note_rows.h"

namespace {

constexpr double kFullScale = 32767.0;

NoteRecord* CurrentRipNote(uint32_t note)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr || note >= static_cast<uint32_t>(track->noteArrays[0].count)) return nullptr;
  return &track->noteArrays[0].notes[note];
}

HarmonicRecord* BeginDirectEdit(NoteRecord* note)
{
  return note != nullptr ? BeginDirectNoteEdit(*note) : nullptr;
}

// A level within 0..32767; a value that is not a number counts as 0.
double LimitedLevel(double level)
{
  // The test comes first because clamp would pass on a value that is not a number, and callers
  // convert the result to an integer.
  return std::isnan(level) ? 0.0 : std::clamp(level, 0.0, kFullScale);
}

// Re-phases a note whose pitch changed, from the backup taken before the
// change. The note keeps its times and frames, so it gives the source's
// frame duration too.
void RephaseFromBackup(uint32_t index, const NoteRecord& note)
{
  RephaseFromPreviousNote(index, true, PitchEditBackup.get(), &note, false, -1, false, nullptr, -1);
}

}  // namespace

HarmonicRecord* BeginDirectNoteEdit(NoteRecord& note)
{
  // Nothing is touched while a load or a recording is active; callers get null and must stop
  // there.
  if (WaveLoadActive != 0 || RecordingActive != 0) return nullptr;
  FreeNoteBackupHarmonics();
  PitchEditBackup = DuplicateNote(NoteAnalysis(note), false, false);
  editing::interactionHooks().CopyNoteLayersForDrag(note);
  // The record is looked up after the hook has run, not kept from before it.
  return NoteAnalysis(note);
}

double VolumePercentLevel(double percent)
{
  if (!(percent > 0.0)) return 0.0;
  // Each halving of the percentage takes off 10 dB: 50 gives -10 dB, 25 gives -20 dB, and 100
  // gives full scale.
  return kFullScale * DbToAmplitude(-10.0 * std::log2(100.0 / percent));
}

void QuantizeNotePitch(uint32_t note, bool snapToNote, bool keepOffset)
{
  NoteRecord* target = CurrentRipNote(note);
  HarmonicRecord* record = BeginDirectEdit(target);
  if (record == nullptr) return;
  const double noteFrequency = NoteNumberToFrequency(std::trunc(target->pitch + 0.5), kReferencePitch);
  const bool usable = std::isfinite(noteFrequency) && noteFrequency > 0.0;
  // With neither option, or an unusable frequency, target and shift both stay 0 and SnapNotePitch
  // takes each frame to its own nearest note. A nonzero shift wins over the target.
  const float flatTarget = snapToNote && usable ? static_cast<float>(noteFrequency) : 0.0f;
  double shift = 0.0;
  if (keepOffset && usable && target->frequency > 0.0f) {
    shift = std::log(noteFrequency) - std::log(static_cast<double>(target->frequency));
  }
  SnapNotePitch(*record, 0, 1, flatTarget, shift);
  RephaseFromBackup(note, *target);
}

void QuantizeTrackNotesDirect(bool keepOffset)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  const int32_t resolved = ResolveTrack(-1);
  const int32_t count = track->noteArrays[0].count;
  for (int32_t i = 0; i < count; ++i) {
    NoteRecord& note = track->noteArrays[0].notes[i];
    if (IsNoteInstrumentEnabled(note, resolved) && !IsPercussionNote(note)) {
      QuantizeNotePitch(static_cast<uint32_t>(i), false, keepOffset);
    }
    // Skipped notes count too, so the progress reaches 100 at the last note.
    document::interactionHooks().ProgressUpdate(100 * (i + 1) / count);
  }
}

void ApplyPitchCurveToNote(uint32_t note, PitchCurve curve)
{
  NoteRecord* target = CurrentRipNote(note);
  HarmonicRecord* record = BeginDirectEdit(target);
  if (record == nullptr) return;
  // Zero amount and parameter select the curves' defaults, such as 2 semitones over the note for a
  // slide.
  ApplyPitchCurve(*record, curve, 1, NoteSecondsPerFrame(*target, -1), 0.0f, 0.0f);
  // The frequency is measured from the changed record first, because the pitch is derived from it.
  target->frequency = NotePitch(*target, -1, -1);
  target->pitch = FrequencyToMidi(target->frequency, static_cast<float>(kReferencePitch));
  RecheckNotesTuning(0, static_cast<int32_t>(note));
  RephaseFromBackup(note, *target);
}

double ScaleNoteVolumeDirect(uint32_t note, double decibels)
{
  const double ratio = DbToAmplitude(decibels);
  NoteRecord* target = CurrentRipNote(note);
  HarmonicRecord* record = BeginDirectEdit(target);
  // The ratio is returned even when the edit is refused, so it does not tell whether the note
  // changed.
  if (record == nullptr) return ratio;
  ScaleNoteVolume(*record, 1, decibels);
  const double level = LimitedLevel(NoteRowCachedLevel(*target) * ratio);
  target->renderWord = static_cast<uint32_t>(level);
  return ratio;
}

int32_t SetNoteVolumePercent(uint32_t note, double percent)
{
  NoteRecord* target = CurrentRipNote(note);
  HarmonicRecord* record = BeginDirectEdit(target);
  if (record == nullptr) return -1;
  // The percentage has no upper limit, so the level is capped to fit the integer conversion below.
  const double level = std::min(VolumePercentLevel(percent), static_cast<double>(INT32_MAX));
  // The floor of 1 avoids dividing by 0. A target of 16000 on a cached level of 8000 doubles each
  // harmonic; harmonics already at 0 stay there.
  const double factor = level / std::max(1, NoteRowCachedLevel(*target));
  int32_t first = 0;
  int32_t end = 0;
  NoteRowFrameRange(*target, 0, first, end, false);
  for (int32_t frame = first; frame < end; ++frame) {
    for (int32_t h = 0; h < record->harmonicCount; ++h) {
      const double old = NoteRowHarmonicLevelAtFrame(*target, 0, static_cast<uint32_t>(h), frame);
      SetNoteRowHarmonicLevel(*target, 0, h, frame, static_cast<float>(LimitedLevel(old * factor)));
    }
  }
  const auto newLevel = static_cast<int32_t>(level);
  target->renderWord = static_cast<uint32_t>(newLevel);
  return newLevel;
}
