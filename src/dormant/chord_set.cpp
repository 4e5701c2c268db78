/*
 * Groups notes into chords by rewriting the track's note records, and keeps the chords in ordered
 * sets. A ChordSet stores note indices plus a start, end and pitch that Recompute derives from the
 * records; AddNote refreshes them, a direct change to a record does not. The cached times and the
 * index list are the sort keys of ChordSetOrder and ChordSetEndOrder, so AddNote must not run on a
 * chord set while an ordered set holds it, nor SetEnd while a set ordered by end does.
 */
#include "dormant/chord_set.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

#include "document/track_store.h"
#include "dormant/transcription_notes.h"
#include "platform/tolerant_float.h"

namespace dormant {

std::unique_ptr<ChordSet> ChordSet::Create(uint32_t track) { return std::unique_ptr<ChordSet>(new ChordSet(track)); }

NoteRecord& ChordSet::NoteAt(uint32_t note) const { return TrackAt(static_cast<int32_t>(track_))->noteArrays[0].notes[note]; }

void ChordSet::AddNote(uint32_t note)
{
  NoteRecord& added = NoteAt(note);
  // The lowest index is the head. Adding 3 to {5} makes 5 point to 3 with a count of -1, and 3
  // point to itself. A note that already heads itself keeps its count, and adding the head again
  // relinks nothing.
  if (!notes_.empty() && notes_.front() < note) {
    SetChordHead(added, static_cast<int32_t>(notes_.front()));
    added.extraNotationSegments.count = -1;
  } else if (notes_.empty() || note < notes_.front()) {
    if (!notes_.empty()) {
      NoteRecord& former = NoteAt(notes_.front());
      SetChordHead(former, static_cast<int32_t>(note));
      former.extraNotationSegments.count = -1;
    }
    if (ChordHead(added) != static_cast<int32_t>(note)) {
      SetChordHead(added, static_cast<int32_t>(note));
      added.extraNotationSegments.count = 0;
    }
  }
  const auto at = std::lower_bound(notes_.begin(), notes_.end(), note);
  if (at == notes_.end() || *at != note) notes_.insert(at, note);
  Recompute();
}

void ChordSet::Recompute()
{
  if (notes_.empty()) return;
  start_ = NoteAt(notes_.front()).firstStart;
  end_ = NoteAt(notes_.front()).firstEnd;
  double sum = 0.0;
  for (const uint32_t note : notes_) {
    const NoteRecord& record = NoteAt(note);
    // A NaN start wins as the latest, while a NaN end gives way to any number.
    if (TimeLess(start_, record.firstStart)) start_ = record.firstStart;
    if (TimeLess(record.firstEnd, end_)) end_ = record.firstEnd;
    sum += RoundedNotePitch(record);
  }
  // Rounds the mean half up: 60 and 63 average 61.5 and give 62.
  pitch_ = static_cast<uint8_t>(sum / static_cast<double>(notes_.size()) + 0.5);
}

void ChordSet::SetVoice(uint8_t voice, bool resetStaff)
{
  for (const uint32_t note : notes_) {
    NoteRecord& record = NoteAt(note);
    record.voice = voice;
    if (resetStaff) record.staff = kStaffAny;
  }
}

void ChordSet::SetStaff(uint8_t staff)
{
  for (const uint32_t note : notes_) NoteAt(note).staff = staff;
}

void ChordSet::SetEnd(float time)
{
  for (const uint32_t note : notes_) NoteAt(note).firstEnd = time;
  end_ = time;
}

void ChordSet::MarkUnvoiced()
{
  for (const uint32_t note : notes_) {
    NoteRecord& record = NoteAt(note);
    record.staff = kStaffAny;
    record.voice = kVoiceUnvoiced;
    record.notationSegments.count = 0;
    record.extraNotationSegments.count = 0;
  }
}

// Needs at least one note. On equal pitches the highest stays with the lower index and the lowest
// moves to the higher, so two notes of one pitch still come back as two different notes.
std::pair<uint32_t, uint32_t> ChordSet::OuterPitches() const
{
  uint32_t highest = notes_.front();
  uint32_t lowest = notes_.front();
  for (size_t i = 1; i < notes_.size(); ++i) {
    const uint8_t pitch = RoundedNotePitch(NoteAt(notes_[i]));
    if (pitch > RoundedNotePitch(NoteAt(highest))) {
      highest = notes_[i];
    } else if (pitch <= RoundedNotePitch(NoteAt(lowest))) {
      lowest = notes_[i];
    }
  }
  return {highest, lowest};
}

void ChordSet::Print(std::ostream& stream) const
{
  stream << '(';
  for (size_t i = 0; i < notes_.size(); ++i) stream << (i == 0 ? "" : ",") << notes_[i];
  stream << ')';
}

uint8_t ChordSet::Voice() const { return NoteAt(notes_.front()).voice; }
uint8_t ChordSet::Staff() const { return NoteAt(notes_.front()).staff; }
int32_t ChordSet::BarIndex() const { return NotationBarIndex(NoteAt(notes_.front())); }

bool TimeLess(float a, float b)
{
  // NaN counts as equal to NaN and after every number; a plain < would make it equivalent to all
  // times and break the ordering a set needs.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

NoteTimeOrder::NoteTimeOrder(bool byEnd) : byEnd_(byEnd)
{
  // The array pointer is taken once, so a set using this ordering must be rebuilt if the array is
  // replaced.
  const NoteArray* notes = TranscriptionNotes();
  notes_ = notes != nullptr ? notes->notes.get() : nullptr;
}

float NoteTimeOrder::TimeOf(uint32_t note) const { return byEnd_ ? notes_[note].firstEnd : notes_[note].firstStart; }

bool NoteTimeOrder::operator()(uint32_t note, TimeProbe probe) const
{
  // A lower_bound for 2.0 s thus stops at a note at 1.99995 s but passes one at 1.9 s.
  return TolerantFloat(TimeOf(note)).ClearlyLessValue(probe.time);
}

bool NoteTimeOrder::operator()(uint32_t a, uint32_t b) const
{
  const float timeA = TimeOf(a);
  const float timeB = TimeOf(b);
  if (TimeLess(timeA, timeB)) return true;
  if (TimeLess(timeB, timeA)) return false;
  // Without the index, a set would drop the second of two notes at one time.
  return a < b;
}

bool ChordSetOrder::operator()(const ChordSet* a, const ChordSet* b) const
{
  if (TimeLess(a->Start(), b->Start())) return true;
  if (TimeLess(b->Start(), a->Start())) return false;
  return std::lexicographical_compare(a->Notes().begin(), a->Notes().end(), b->Notes().begin(), b->Notes().end());
}

bool ChordSetEndOrder::operator()(const ChordSet* a, const ChordSet* b) const
{
  if (TimeLess(b->End(), a->End())) return true;
  if (TimeLess(a->End(), b->End())) return false;
  // With equal ends {3,9} precedes {5,7}, as 9 is greater than 7.
  return std::lexicographical_compare(a->Notes().rbegin(), a->Notes().rend(), b->Notes().rbegin(),
                                      b->Notes().rend(), std::greater<>());
}

ChordSetCollection::~ChordSetCollection()
{
  for (ChordSet* chordSet : set_) delete chordSet;
}

std::pair<ChordSetCollection::iterator, bool> ChordSetCollection::Insert(std::unique_ptr<ChordSet> chordSet)
{
  auto [at, inserted] = set_.insert(chordSet.get());
  // Ownership passes only after a successful insert; a duplicate is freed with the parameter, so
  // callers must go on with the returned iterator.
  if (inserted) static_cast<void>(chordSet.release());
  return {at, inserted};
}

ChordSetCollection::iterator ChordSetCollection::Erase(iterator position)
{
  ChordSet* chordSet = *position;
  const iterator next = set_.erase(position);
  delete chordSet;
  return next;
}

bool ChordSetCollection::Remove(const ChordSet& chordSet)
{
  // Matches by start and note list, not by address, so the object deleted may be a different one.
  const iterator at = set_.find(const_cast<ChordSet*>(&chordSet));
  if (at == set_.end()) return false;
  Erase(at);
  return true;
}

}  // namespace dormant
