/*
 * Translates between the raw fields of note and track records and the values the transcription
 * works with, keeping no state of its own. Getters such as ChordHead and HalfFrame turn unusable
 * data into a neutral value, while SetTupletFlags and SetTrackStaffCount protect what the record
 * already holds.
 */
#include "dormant/transcription_notes.h"

#include <algorithm>
#include <cmath>

#include "document/track_store.h"
#include "theory/pitch_classes.h"

namespace dormant {

TrackRecord* TranscriptionTrack() { return TrackAt(-1); }

NoteArray* TranscriptionNotes()
{
  TrackRecord* track = TranscriptionTrack();
  // Tests the allocation, not the count, so an allocated list without notes is still returned.
  if (track == nullptr || !track->noteArrays[0].notes) return nullptr;
  return &track->noteArrays[0];
}

NoteRecord& TranscriptionNote(uint32_t index) { return TranscriptionNotes()->notes[index]; }

uint8_t RoundedNotePitch(float pitch) { return static_cast<uint8_t>(std::clamp(RoundedPitch(pitch), 0, 255)); }

uint8_t RoundedNotePitch(const NoteRecord& note) { return RoundedNotePitch(note.pitch); }

int32_t ChordHead(const NoteRecord& note)
{
  const float head = note.level;
  // The bound is the largest float below 2^31, which keeps the cast in range; the negated test
  // also sends NaN to -1.
  if (!(head >= 0.0f && head < 2147483520.0f)) return -1;
  return static_cast<int32_t>(head);
}

void SetChordHead(NoteRecord& note, int32_t head) { note.level = static_cast<float>(head); }

uint8_t TupletFlags(const NoteRecord& note) { return note.maskingBytes[3] & kTupletBits; }

void SetTupletFlags(NoteRecord& note, uint8_t flags)
{
  note.maskingBytes[3] = static_cast<uint8_t>((note.maskingBytes[3] & ~kTupletBits) | (flags & kTupletBits));
}

int32_t NotationBarIndex(const NoteRecord& note)
{
  return note.notationSegments.segments ? static_cast<int32_t>(note.notationSegments.segments[0].barIndex) : 0;
}

void SetNotationBarIndex(NoteRecord& note, int32_t bar)
{
  note.notationSegments.Ensure()[0].barIndex = static_cast<uint32_t>(bar);
}

float HalfFrame(const TrackRecord& track)
{
  const double frame = track.secondsPerFrame;
  return std::isfinite(frame) && frame > 0.0 ? static_cast<float>(0.5 * frame) : 0.0f;
}

int32_t StaffCount(const TrackRecord& track) { return track.noteArrayCount >= 2 ? 2 : 1; }

void SetTrackStaffCount(TrackRecord& track, int32_t count)
{
  // A request for 1 becomes 2 while the second list has notes; a request for 3 also ends at 2.
  const int32_t kept = track.noteArrays[1].count > 0 ? 2 : 1;
  track.noteArrayCount = static_cast<uint8_t>(std::clamp(count, kept, 2));
}

int32_t ChordFixingValue(const TrackRecord& track, uint8_t staff)
{
  return staff < kMaxNoteArrays ? track.noteArrays[staff].ripFileValue : 0;
}

}  // namespace dormant
