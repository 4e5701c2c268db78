/*
 * Looks up the score's notes by index and builds the references and endpoints from which its
 * elements are made. Notes come from the first note array of the track that TrackAt(-1) gives. For
 * a bar, the found segments are regrouped note by note and turned into references, which point
 * into the note's stored segments and so must not outlive them. Endpoints instead take a copy of
 * the time and carry their own cursor.
 */
#include "theory/notation_refs.h"

#include <algorithm>

#include "document/bar_grid.h"
#include "document/note_record.h"
#include "document/track_store.h"

namespace {

NoteArray* ScoreNotes()
{
  TrackRecord* track = TrackAt(-1);
  return track != nullptr ? &track->noteArrays[0] : nullptr;
}

}  // namespace

NoteRecord* ScoreNote(uint32_t index)
{
  NoteArray* notes = ScoreNotes();
  // Without a track the count is 0 as well, so each index past the notes ends in null and callers
  // need test only the result.
  if (notes == nullptr || index >= ScoreNoteCount()) return nullptr;
  return &notes->notes[index];
}

uint32_t ScoreNoteCount()
{
  const NoteArray* notes = ScoreNotes();
  // A negative count is taken as 0; cast directly, -1 would become 4294967295 and let every index
  // through.
  return notes != nullptr && notes->count > 0 ? static_cast<uint32_t>(notes->count) : 0;
}

// --- Segment references --------------------------------------------------------

NotationSegmentRef::NotationSegmentRef(TimeReference start, TimeReference end, const NotationSegment* segment,
                                       uint32_t note, uint32_t isNote)
    : start_(start), end_(end), segment_(segment), barIndex_(segment->barIndex), noteIndex_(note), isNote_(isNote)
{
}

NotationSegmentRef NotationSegmentRef::ForNoteSegment(NoteRecord& record, uint32_t note, int32_t segment)
{
  // The flags tell whether the note goes on beyond this segment. Of three segments, the first has
  // start 0 and end 1, the second 1 and 1, the third 1 and 0; a single segment has 0 on both
  // sides.
  const TimeReference start(&record.firstStart, kNotationStart, segment != 0 ? 1 : 0);
  const TimeReference end(&record.firstEnd, kNotationEnd, segment + 1 != record.notationSegments.count ? 1 : 0);
  return {start, end, &record.notationSegments.segments[segment], note, 1};
}

NotationSegmentRef NotationSegmentRef::ForRestSegment(NoteRecord& record, uint32_t note, int32_t segment)
{
  // Rest segments stand alone, so neither side continues, whatever their number.
  const TimeReference start(&record.firstStart, kNotationStart, 0);
  const TimeReference end(&record.firstEnd, kNotationEnd, 0);
  return {start, end, &record.extraNotationSegments.segments[segment], note, 0};
}

void CollectBarSegmentRefs(uint32_t bar, std::vector<NotationSegmentRef>& refs)
{
  std::vector<NotationSegmentLocation> found;
  FindNotationSegmentsByKey(static_cast<int32_t>(bar), found);
  // The finder lists each note's note segments before its rest segments;
  // the score wants a note's rests first.
  constexpr uint8_t kRestSet = 1;
  for (auto first = found.begin(); first != found.end();) {
    // Takes the run of neighbouring entries with the same note, so the finder must list a note's
    // segments together.
    const auto last = std::find_if(first, found.end(), [&](const auto& l) { return l.note != first->note; });
    // A stable partition keeps the finder's order within the rests and within the note segments.
    std::stable_partition(first, last, [](const NotationSegmentLocation& l) { return l.set == kRestSet; });
    NoteRecord& record = *ScoreNote(first->note);
    for (auto it = first; it != last; ++it) {
      refs.push_back(it->set == kRestSet ? NotationSegmentRef::ForRestSegment(record, it->note, it->segment)
                                         : NotationSegmentRef::ForNoteSegment(record, it->note, it->segment));
    }
    first = last;
  }
}

// --- Endpoints -------------------------------------------------------------------

NotationEndpoint::NotationEndpoint(const TimeReference& reference, uint32_t barIndex, uint32_t note)
    : barIndex_(barIndex),
      noteIndex_(note),
      time_(reference.Time()),
      kind_(reference.Kind()),
      continues_(static_cast<uint32_t>(reference.Continues())),
      cursor_(NotationCursor::ForBar(barIndex))
{
}

NotationEndpoint::NotationEndpoint(int32_t kind, uint32_t barIndex, uint32_t note, NotationSpan position,
                                   const NotationCursor& cursor, uint32_t continues, float time)
    : position_(position),
      barIndex_(barIndex),
      noteIndex_(note),
      time_(time),
      kind_(kind),
      continues_(continues),
      cursor_(cursor)
{
}

// Each field is copied by hand, so a newly added field must be listed here too.
NotationEndpoint::NotationEndpoint(const NotationEndpoint& other)
    : position_(other.position_),
      barIndex_(other.barIndex_),
      noteIndex_(other.noteIndex_),
      time_(other.time_),
      kind_(other.kind_),
      continues_(other.continues_),
      cursor_(other.cursor_)
{
}

NotationEndpoint& NotationEndpoint::operator=(const NotationEndpoint& other)
{
  if (this != &other) {
    // The copy is finished before this object changes, so a failure while copying leaves it as it
    // was. The move that follows needs a separate move assignment; without one it would call this
    // operator again without end.
    NotationEndpoint copy(other);
    *this = std::move(copy);
  }
  return *this;
}
