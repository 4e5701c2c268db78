/*
 * Turns the current track's notes into chord sets and, once a voice pass supplied by the caller
 * has run, into voices on one or two staves. PrepareTranscriptionNotes fills an ordered set of
 * note indices, BuildChordSets turns a range of it into chord sets, and TranscribeNotes gives both
 * to the pass before MapVoicesToStaves translates the voice numbers. The steps pass their results
 * on in the note records (staff, voice, chord head, extraNotationSegments count), so their order
 * matters.
 */
#include "dormant/notation_transcriber.h"

#include <algorithm>
#include <vector>

#include "document/note_accessors.h"
#include "document/track_store.h"
#include "dormant/grid_lookups.h"
#include "dormant/transcription_notes.h"

namespace dormant {

namespace {

float LastBarLineTime(const TrackRecord& track)
{
  const int32_t count = TrackBarCount(track);
  return count == 0 ? 0.0f : track.barEnds[count - 1];
}

bool IsEnabled(NoteRecord& note) { return IsNoteInstrumentEnabled(note, -1); }

// Overlap of two notes' notation times beyond half a frame.
bool OverlapsBeyond(const NoteRecord& a, const NoteRecord& b, float halfFrame)
{
  return std::min(a.firstEnd, b.firstEnd) - std::max(a.firstStart, b.firstStart) > halfFrame;
}

// Step 1: every note of the range unassigned on staff 0, chord members'
// -1 second counts reset, and the bar it starts in on its first segment.
void ResetRangeNotes(const TrackRecord& track, StartOrder::iterator first, StartOrder::iterator last)
{
  BarCursor cursor(track);
  for (auto it = first; it != last; ++it) {
    NoteRecord& note = TranscriptionNote(*it);
    note.staff = kStaffAny;
    note.voice = kVoiceUnassigned;
    // A -1 is the mark GatherLinkedMembers leaves on a note it has absorbed. Left over from an
    // earlier run, it would make BuildChordSets skip the note.
    if (note.extraNotationSegments.count == -1) note.extraNotationSegments.count = 0;
    const float start = note.firstStart;
    // The cursor cannot go back, so the range has to be in start order. A start exactly on a bar's
    // end belongs to the next bar: with bar ends at 2 and 4, a start of 2 lands in bar 1.
    SetNotationBarIndex(note, cursor.AdvanceWhile([start](float barEnd) { return !(barEnd > start); }));
  }
}

// Step 2's walk: the members that the file links to the head join its chord
// set when they share its staff; on the other staff the first becomes a
// head of its own and the later ones point to it.
void GatherLinkedMembers(ChordSet& chordSet, const StartOrder& notes, StartOrder::const_iterator head,
                         float halfFrame)
{
  const uint32_t headIndex = *head;
  const NoteRecord& headNote = TranscriptionNote(headIndex);
  int32_t otherStaffHead = -1;
  for (auto it = std::next(head); it != notes.end(); ++it) {
    NoteRecord& note = TranscriptionNote(*it);
    if (!OverlapsBeyond(headNote, note, halfFrame)) break;
    if (ChordHead(note) != static_cast<int32_t>(headIndex)) continue;
    if (note.staff == headNote.staff) {
      chordSet.AddNote(*it);
      // Tells the loop in BuildChordSets, which reaches this note after its head, that it already
      // sits in a set.
      note.extraNotationSegments.count = -1;
    } else if (otherStaffHead == -1) {
      // With head 5 and linked notes 7 and 9 on the other staff, both end up pointing to 7, so the
      // BuildChordSets loop can gather 9 when it arrives at 7.
      otherStaffHead = static_cast<int32_t>(*it);
      SetChordHead(note, otherStaffHead);
    } else {
      SetChordHead(note, otherStaffHead);
    }
  }
}

}  // namespace

void PrepareTranscriptionNotes(StartOrder& startOrderedNotes)
{
  NoteArray* notes = TranscriptionNotes();
  if (notes == nullptr) return;
  const float lastBarLine = LastBarLineTime(*TranscriptionTrack());
  for (int32_t i = 0; i < notes->count; ++i) {
    NoteRecord& note = notes->notes[i];
    note.staff = kStaffAny;
    if (IsEnabled(note) && note.firstStart < lastBarLine && note.firstEnd <= lastBarLine) {
      note.voice = kVoiceUnassigned;
      // The set keeps indices into the note list, so reordering the records afterwards would leave
      // it naming other notes.
      startOrderedNotes.insert(static_cast<uint32_t>(i));
    } else {
      note.voice = kVoiceExcluded;
    }
  }
}

void BuildChordSets(ChordSetCollection& collection, const StartOrder& startOrderedNotes, StartOrder::iterator first,
                    StartOrder::iterator last, const TranscriptionSettings& settings)
{
  if (TranscriptionNotes() == nullptr) return;
  const TrackRecord& track = *TranscriptionTrack();
  const int32_t trackIndex = trackStore().current;
  const float halfFrame = HalfFrame(track);
  // Has to come before the loop: it clears old absorbed marks and resets the staff, which the
  // chord fixing lookup and the same-staff test both read.
  ResetRangeNotes(track, first, last);
  for (auto it = first; it != last; ++it) {
    NoteRecord& note = TranscriptionNote(*it);
    if (note.notationSegments.count == -1 || note.extraNotationSegments.count == -1) continue;
    const int32_t fileHead = ChordHead(note);
    std::unique_ptr<ChordSet> chordSet = ChordSet::Create(static_cast<uint32_t>(trackIndex));
    chordSet->AddNote(*it);
    if (fileHead != -1 && ChordFixingValue(track, note.staff) == 0) {
      GatherLinkedMembers(*chordSet, startOrderedNotes, it, halfFrame);
    }
    SplitChordSet(collection, std::move(chordSet), settings.chordMode == 2);
  }
}

}  // namespace dormant

namespace dormant {

void SplitChordSet(ChordSetCollection& collection, std::unique_ptr<ChordSet> chordSet, bool splitIntoPairs)
{
  if (!splitIntoPairs) {
    collection.Insert(std::move(chordSet));
    return;
  }
  std::vector<uint32_t> byPitch = chordSet->Notes();
  std::stable_sort(byPitch.begin(), byPitch.end(), [](uint32_t a, uint32_t b) {
    return RoundedNotePitch(TranscriptionNote(a)) > RoundedNotePitch(TranscriptionNote(b));
  });
  std::unique_ptr<ChordSet> current;
  for (const uint32_t note : byPitch) {
    // Pitches 72, 67, 60 and 40 give the sets 72 with 67, 60 alone and 40 alone: the first is full
    // at two notes, and 40 + 12 is below 60. A distance of exactly an octave still pairs.
    if (current && (current->Size() >= 2 || RoundedNotePitch(TranscriptionNote(note)) + 12 < current->Pitch())) {
      collection.Insert(std::move(current));
    }
    if (!current) current = ChordSet::Create(chordSet->Track());
    current->AddNote(note);
  }
  if (current) collection.Insert(std::move(current));
}

int32_t SetStaffCount(int32_t count, TranscriptionSettings& settings)
{
  // The choice is written into the caller's settings, so later calls follow it. A count of 2 turns
  // mode 1 into mode 3 and gives one staff, whereas 2 under mode 2 gives two.
  if (settings.staffMode == 1) settings.staffMode = count <= 2 ? 3 : 2;
  TrackRecord* track = TranscriptionTrack();
  if (settings.staffMode == 3) {
    if (track == nullptr) return 1;
    SetTrackStaffCount(*track, 1);
    NoteArray& notes = track->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) notes.notes[i].staff = kStaffAny;
    return 1;
  }
  if (count < 2) return 1;
  if (track != nullptr) SetTrackStaffCount(*track, 2);
  return 2;
}

void MapVoicesToStaves(StartOrder::iterator first, StartOrder::iterator last)
{
  TrackRecord* track = TranscriptionTrack();
  if (track == nullptr || TranscriptionNotes() == nullptr) return;
  int32_t staffCount = 1;
  for (auto it = first; it != last; ++it) {
    NoteRecord& note = TranscriptionNote(*it);
    if (!IsEnabled(note)) continue;
    note.staff = 0;
    // Read as signed, the unassigned 255 is -1 and stays on staff 0. Voice 5 moves to staff 1 as
    // voice 1, so the mapping cannot be repeated: a second run would put that note back on staff
    // 0.
    const int32_t voice = static_cast<int8_t>(note.voice);
    if (voice < -2 || voice > 3) {
      note.staff = 1;
      note.voice = static_cast<uint8_t>(note.voice - kFirstLowerVoice);
      staffCount = 2;
    }
  }
  SetTrackStaffCount(*track, staffCount);
}

void TranscribeNotes(int32_t barHint, StartOrder& startOrderedNotes, StartOrder::iterator first,
                     StartOrder::iterator last, ChordSetCollection& collection, const TranscriptionSettings& settings,
                     int32_t flag, const VoiceAssignmentPasses& passes)
{
  NoteArray* notes = TranscriptionNotes();
  if (notes == nullptr || startOrderedNotes.empty()) return;
  EndOrder endOrdered;
  for (int32_t i = 0; i < notes->count; ++i) {
    if (IsEnabled(notes->notes[i])) endOrdered.insert(static_cast<uint32_t>(i));
  }
  const VoiceAssignmentPass pass = settings.passMode == 2 ? passes.multiPass : passes.singlePass;
  // The pass gets the start order as a modifiable set, yet first and last are used again below, so
  // both iterators have to stay valid through it.
  if (pass != nullptr) pass(barHint, collection, startOrderedNotes, endOrdered, settings, flag);
  MapVoicesToStaves(first, last);
}

}  // namespace dormant
