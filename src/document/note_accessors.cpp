/*
 * Answers questions about single notes from the track store, mostly through NoteAnalysis, which
 * decides whether a note counts as analysed. The ratio, frame time and percussion tests take their
 * fallback when it answers null. Most functions only read, but the instrument test may clear a
 * note's first candidate, and the pitch reset overwrites reference fundamentals.
 */
#include "document/note_accessors.h"

#include <cmath>

#include "document/harmonic_record.h"
#include "document/notes_hooks.h"
#include "document/track_store.h"

namespace {

constexpr float kUnstretchedTolerance = 0.0001f;

double TrackSecondsPerFrame(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  return record != nullptr ? record->secondsPerFrame : 0.0;
}

bool InstrumentEntryEnabled(uint16_t instrument, int32_t track, bool& found)
{
  const TrackInstrumentEntry* entry = document::notesHooks().FindTrackInstrument(instrument, track);
  found = entry != nullptr;
  return found && (entry->state & kInstrumentMuteBits) == 0;
}

}  // namespace

NoteArray* CurrentRipNotes()
{
  TrackRecord* record = TrackAt(-1);
  return record != nullptr ? &record->noteArrays[0] : nullptr;
}

int32_t CurrentRipNoteCount()
{
  const NoteArray* notes = CurrentRipNotes();
  return notes != nullptr ? notes->count : 0;
}

NoteRecord* CurrentRipNote(int32_t note)
{
  NoteArray* notes = CurrentRipNotes();
  return notes != nullptr && note >= 0 && note < notes->count ? &notes->notes[note] : nullptr;
}

float NoteStretchRatio(const NoteRecord& note, int32_t track)
{
  const double length = static_cast<double>(note.end - note.start);
  double denominator = 0.0;
  if (const HarmonicRecord* record = NoteAnalysis(note)) {
    // A note lasting 2.0 with 100 frames at 0.01 seconds each has denominator 1.0 and so ratio
    // 2.0.
    denominator = HarmonicFrameCount(*record) * TrackSecondsPerFrame(track);
  } else {
    denominator = static_cast<double>(note.unstretchedEnd - note.unstretchedStart);
  }
  // Also catches a missing track, whose seconds per frame are 0, and a record without frames, so
  // the division below never sees zero.
  if (denominator <= 0.0) return 1.0f;
  const float ratio = static_cast<float>(length / denominator);
  return std::fabs(ratio - 1.0f) < kUnstretchedTolerance ? 1.0f : ratio;
}

float NoteSecondsPerFrame(const NoteRecord& note, int32_t track)
{
  const HarmonicRecord* record = NoteAnalysis(note);
  const int32_t frames = record != nullptr ? HarmonicFrameCount(*record) : 0;
  // The note's own length sets the value, so stretching shows in it: 2.0 over 100 frames gives
  // 0.02 whatever the track's rate.
  if (frames > 0) return (note.end - note.start) / static_cast<float>(frames);
  return static_cast<float>(TrackSecondsPerFrame(track));
}

bool IsPercussionNote(const NoteRecord& note)
{
  const HarmonicRecord* record = NoteAnalysis(note);
  return record != nullptr && IsPercussionRecord(*record);
}

HarmonicRecord* NoteAnalysis(NoteRecord& note)
{
  // The count decides, not the pointer: a record still held while the count is 0 is treated as
  // absent.
  return note.analysisCount != 0 ? note.analysis.get() : nullptr;
}

const HarmonicRecord* NoteAnalysis(const NoteRecord& note)
{
  return note.analysisCount != 0 ? note.analysis.get() : nullptr;
}

bool IsNoteInstrumentEnabled(NoteRecord& note, int32_t track)
{
  HarmonicRecord* record = NoteAnalysis(note);
  uint16_t instrument = record != nullptr ? record->candidates[0].instrument : 0;
  if (instrument == kNoInstrument) instrument = 0;
  bool found = false;
  const bool enabled = InstrumentEntryEnabled(instrument, track, found);
  if (found) return enabled;
  // A note without a record was already looked up as instrument 0 above, and has no candidate to
  // reset.
  if (record == nullptr) return false;
  // This changes the note itself, so the next call goes straight to entry 0.
  record->candidates[0].instrument = kNoInstrument;
  return InstrumentEntryEnabled(0, track, found);
}

float NonHarmonicPartialFrequency(uint8_t mode, float f)
{
  return HarmonicModeHasOwnFrequency(mode) ? f : 0.0f;
}

void ResetNotePitchCurves(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  NoteArray& notes = record->noteArrays[0];
  for (int32_t i = 0; i < notes.count; ++i) {
    // Reads the pointer directly, so a record is reset even when analysisCount is 0.
    HarmonicRecord* analysis = notes.notes[i].analysis.get();
    if (analysis != nullptr) analysis->referenceFundamental = analysis->fundamental;
  }
}
