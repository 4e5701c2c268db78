/*
 * Builds the notes and rests of a score as short runs of segments and merges them into the note
 * records. A constructor either wraps one stored segment or sets the element's position, takes a
 * run from the current layout and stamps it from a cursor. Beaming and joining with the next bar's
 * piece then work on that run in memory, and WriteSegments stores it last. Running out of room is
 * remembered in overFull_ instead of being reported by the constructor, and the write later
 * refuses such an element.
 */
#include "theory/notation_elements.h"

#include <algorithm>
#include <cmath>

#include "document/note_accessors.h"
#include "platform/tolerant_float.h"

namespace {

constexpr uint8_t kLongestBeamedValue = 4;  // an eighth

// Beam links of a note segment.
constexpr uint32_t kBeamNone = 0;
// A start links to the next segment only, both links to each neighbour, and an end links to the
// previous one only. The numbers index the tables in LinkBeam and BeamToken, so the order must
// stay.
constexpr uint32_t kBeamStarts = 1;
constexpr uint32_t kBeamBoth = 2;
constexpr uint32_t kBeamEnds = 3;

// Appends up to capacity; false when the segment did not fit.
bool AppendBounded(std::vector<NotationSegment>& segments, size_t capacity, const NotationSegment& segment)
{
  if (segments.size() >= capacity) return false;
  segments.push_back(segment);
  return true;
}

// Gives the segments from first on the cursor's tuplet data with the
// positions of a tuplet run: a piece that begins the tuplet marks its first
// segment 0, one that reaches the tuplet's end marks its last segment 2, and
// every other segment is inside (1).
void StampTupletRun(std::vector<NotationSegment>& segments, size_t first, const NotationCursor& cursor)
{
  for (size_t i = first; i < segments.size(); ++i) {
    // The cursor's stamp goes first so that the position chosen below has the last word.
    cursor.StampSegment(segments[i]);
    uint32_t position = kTupletInside;
    // With three new segments, a cursor at the tuplet's beginning gives 0, 1, 1 and one at its end
    // gives 1, 1, 2.
    if (cursor.TupletPosition() == kTupletBegins && i == first) position = kTupletBegins;
    if (cursor.TupletPosition() == kTupletEnds && i + 1 == segments.size()) position = kTupletEnds;
    segments[i].tupletPosition = position;
  }
}

void StampEach(std::vector<NotationSegment>& segments, size_t first, const NotationCursor& cursor)
{
  for (size_t i = first; i < segments.size(); ++i) cursor.StampSegment(segments[i]);
}

// Inserts the segments into a note's stored set before the first stored
// segment of a later bar than the first of them (after all when none), and
// answers where they went; -1, changing nothing, when they would not fit.
// A count of -1 counts as 0.
template <int32_t Capacity>
int32_t InsertInBarOrder(NotationSegmentSet<Capacity>& set, const std::vector<NotationSegment>& segments)
{
  const int32_t stored = std::max(set.count, 0);
  const auto added = static_cast<int32_t>(segments.size());
  // Testing stored first keeps the subtraction from going negative, and subtracting avoids a sum
  // that could overflow.
  if (stored > Capacity || added > Capacity - stored) return -1;
  NotationSegment* area = set.Ensure();
  int32_t at = stored;
  if (added > 0) {
    const uint32_t bar = segments.front().barIndex;
    // The strict comparison puts new segments behind stored ones of the same bar. With stored bars
    // 1, 1, 3 and a new segment in bar 2, at is 2 and the bar 3 segment moves up to index 3.
    at = static_cast<int32_t>(std::find_if(area, area + stored, [&](const auto& s) { return s.barIndex > bar; }) - area);
    // Source and target can overlap, so the tail is moved from its last segment down; a forward
    // move could overwrite segments not yet moved.
    std::move_backward(area + at, area + stored, area + stored + added);
    std::copy(segments.begin(), segments.end(), area + at);
  }
  set.count = stored + added;
  return at;
}

std::string NumberedError(const char* prefix, uint32_t value, const char* suffix)
{
  return prefix + std::to_string(value) + suffix;
}

std::string NoteValueToken(uint8_t value)
{
  static const char* const kTokens[] = {"128", "064", "032", "016", "008", "004", "002", "001"};
  return value < 8 ? kTokens[value] : NumberedError("0??", value, "??");
}

std::string DotsToken(uint8_t dots)
{
  static const char* const kTokens[] = {"   ", ".  ", ".. ", "..."};
  return dots < 4 ? kTokens[dots] : NumberedError(".??", dots, "??");
}

std::string BeamToken(uint32_t beam)
{
  static const char* const kTokens[] = {"", "<_", "_", "_>"};
  return beam < 4 ? kTokens[beam] : NumberedError("_??", beam, "??");
}

std::string RestValueToken(uint8_t value)
{
  static const char* const kTokens[] = {"%128%", "%064%", "%032%", "%016%", "%008%", "%004%", "%002%", "%001%"};
  return value < 8 ? kTokens[value] : NumberedError("%??", value, "??#");
}

}  // namespace

// --- Segments ----------------------------------------------------------------------

double SegmentWholeNotes(const NotationSegment& segment)
{
  static constexpr double kDotFactors[] = {1.0, 1.5, 1.75, 1.875};
  // Keeps the table lookup in range; a segment with such values adds nothing to a run's length.
  if (segment.noteValue > 7 || segment.dots > 3) return 0.0;
  // Value 5 with one dot gives 2^-2 x 1.5 = 0.375 whole notes.
  return std::ldexp(1.0, segment.noteValue - 7) * kDotFactors[segment.dots];
}

double RunWholeNotes(const NotationSegmentRun& run)
{
  double sum = 0.0;
  for (const NotationSegment& segment : run) sum += SegmentWholeNotes(segment);
  return sum;
}

bool IsTupletSegment(const NotationSegment& segment) { return segment.tupletNormal != segment.tupletActual; }

bool IsBeamableValue(const NotationSegment& segment) { return segment.noteValue <= kLongestBeamedValue; }

void LinkBeam(NotationSegment& a, NotationSegment& b)
{
  // Indexed by the old beam value: a segment that already links backward (3) becomes linked on
  // both sides (2). Linking three unbeamed segments from left to right gives 1, 3, 0 and then 1,
  // 2, 3.
  static constexpr uint32_t kForward[] = {kBeamStarts, kBeamStarts, kBeamBoth, kBeamBoth};
  static constexpr uint32_t kBackward[] = {kBeamEnds, kBeamBoth, kBeamEnds, kBeamEnds};
  if (a.beam <= kBeamEnds) a.beam = kForward[a.beam];
  if (b.beam <= kBeamEnds) b.beam = kBackward[b.beam];
}

// --- INote -------------------------------------------------------------------------

INote::INote(const NotationSegmentRef& reference)
    : start_(reference.Start(), reference.BarIndex(), reference.NoteIndex()),
      end_(reference.End(), reference.BarIndex(), reference.NoteIndex()),
      complete_(1),
      segments_{reference.Segment()},
      noteIndex_(reference.NoteIndex())
{
}

// A piece that continues from an earlier bar takes its note index from the end, otherwise from the
// start. complete_ stays 0, so a piece with a continuing side counts as incomplete until
// ContinueFrom joins the next one.
INote::INote(const NotationEndpoint& start, const NotationEndpoint& end)
    : start_(start), end_(end), noteIndex_(start.Continues() != 0 ? end.NoteIndex() : start.NoteIndex())
{
  const NotationCursor& startCursor = start_.Cursor();
  const NotationCursor& endCursor = end_.Cursor();
  const NotationSpan joined = start_.Position().JoinedWith(end_.Position());
  if (startCursor.IsTuplet() && endCursor.IsTuplet()) {
    if (startCursor.Position() == endCursor.Position()) {
      // One run is stamped by one cursor. The end cursor is taken when it lies at the tuplet's
      // end, since only then can the last segment be marked 2; otherwise the start cursor can
      // still mark the first segment 0.
      AppendTupletRun(joined, endCursor.TupletPosition() == kTupletEnds ? endCursor : startCursor);
    } else {
      // The two ends lie in different windows, so each gets its own run with its own tuplet data.
      AppendTupletRun(start_.Position(), startCursor);
      AppendTupletRun(end_.Position(), endCursor);
    }
  } else if (startCursor.IsTuplet()) {
    AppendTupletRun(start_.Position(), startCursor);
    AppendPlacedRun(end_.Position(), endCursor);
  } else if (endCursor.IsTuplet()) {
    AppendPlacedRun(start_.Position(), startCursor);
    AppendTupletRun(end_.Position(), endCursor);
  } else {
    // Outside tuplets the layout gets the whole joined span at once, so it can choose values
    // across both ends.
    AppendPlacedRun(joined, startCursor);
  }
}

void INote::AppendTupletRun(NotationSpan span, const NotationCursor& cursor)
{
  // Replaces any earlier position: when an element is built from two runs, the second span is the
  // one Position() keeps.
  SetPosition(span);
  const size_t first = segments_.size();
  AppendSegments(CurrentNotationLayout().SegmentsForNote(span.length), span);
  StampTupletRun(segments_, first, cursor);
}

void INote::AppendPlacedRun(NotationSpan span, const NotationCursor& cursor)
{
  // PlaceNote is handed only the element, so the span has to be set before the call. Remembering
  // the old segment count then limits the stamping to what the layout appended.
  SetPosition(span);
  const size_t first = segments_.size();
  CurrentNotationLayout().PlaceNote(*this);
  StampEach(segments_, first, cursor);
}

bool INote::AppendSegment(const NotationSegment& segment)
{
  if (AppendBounded(segments_, kCapacity, segment)) return true;
  overFull_ = true;
  return false;
}

void INote::AppendSegments(const NotationSegmentRun& run, NotationSpan span)
{
  if (run.cut) overFull_ = true;
  if (run.size() < 2) {
    // An empty run still records its span, so a note can have a span without any segment.
    if (run.empty() || AppendSegment(run.front())) spans_.push_back(span);
    return;
  }
  const double total = RunWholeNotes(run);
  uint32_t next = span.start;
  for (size_t i = 0; i < run.size(); ++i) {
    NotationSpan piece{next, 0};
    if (total > 0.0) {
      // A quarter and an eighth over 6 steps from step 8: total is 0.375, so the first piece gets
      // 0.25 / 0.375 x 6 = 4 steps from 8 and the second gets 2 steps from 12.
      piece.length = RoundToSteps(SegmentWholeNotes(run[i]) / total * span.length);
    } else if (i == 0) {
      piece.length = span.length;
    }
    // The span is added only after its segment fitted, which keeps both lists in step within this
    // run.
    if (!AppendSegment(run[i])) return;
    spans_.push_back(piece);
    next = piece.End();
  }
}

void INote::ContinueFrom(const INote& other)
{
  for (const NotationSegment& segment : other.segments_) {
    if (!AppendSegment(segment)) break;
  }
  overFull_ = overFull_ || other.overFull_;
  spans_.insert(spans_.end(), other.spans_.begin(), other.spans_.end());
  // The endpoints keep their continuation marks, so StartFlag and EndFlag do not change; this flag
  // alone makes IsCompleteNote true for a joined note.
  complete_ = 1;
}

bool INote::GetNoteIndex(int32_t& index) const
{
  index = static_cast<int32_t>(noteIndex_);
  return true;
}

bool INote::IsCompleteNote() const
{
  if (start_.Continues() != 0 || end_.Continues() != 0) return complete_ != 0;
  return true;
}

NotationSpan INote::SegmentSpan(size_t index) const { return index < spans_.size() ? spans_[index] : NotationSpan{}; }

void INote::BeamSegments()
{
  NotationLayout& layout = CurrentNotationLayout();
  // Adding 1 to i, not subtracting 1 from the size, keeps an empty note from wrapping the unsigned
  // count.
  for (size_t i = 0; i + 1 < segments_.size(); ++i) {
    NotationSegment& a = segments_[i];
    NotationSegment& b = segments_[i + 1];
    const bool tuplet = IsTupletSegment(a);
    if (tuplet != IsTupletSegment(b) || !IsBeamableValue(a) || !IsBeamableValue(b)) continue;
    // Tuplet neighbours skip the layout's beam groups; for the others the spans recorded by
    // AppendSegments decide.
    if (!tuplet && !layout.CanBeam(SegmentSpan(i), SegmentSpan(i + 1))) continue;
    LinkBeam(a, b);
  }
}

void INote::CloseLastSegment()
{
  if (segments_.empty()) return;
  uint32_t& beam = segments_.back().beam;
  if (beam == kBeamBoth) {
    beam = kBeamEnds;
  } else if (beam == kBeamStarts) {
    beam = kBeamNone;
  }
}

bool INote::FirstSegmentBeamable() const { return !segments_.empty() && IsBeamableValue(segments_.front()); }
bool INote::LastSegmentBeamable() const { return !segments_.empty() && IsBeamableValue(segments_.back()); }
bool INote::FirstSegmentIsTuplet() const { return !segments_.empty() && IsTupletSegment(segments_.front()); }
bool INote::LastSegmentIsTuplet() const { return !segments_.empty() && IsTupletSegment(segments_.back()); }

bool INote::WriteSegments(uint64_t limit)
{
  // A limit of 0x0000000500000003 gives last bar 5; the low half is not used here.
  const auto lastBar = static_cast<uint32_t>(limit >> 32);
  const auto beyond =
      std::find_if(segments_.begin(), segments_.end(), [&](const auto& s) { return s.barIndex > lastBar; });
  // Everything from the first later-bar segment on is dropped, which relies on the segments being
  // in bar order. The element itself is shortened, even when the write below is refused.
  segments_.erase(beyond, segments_.end());
  NoteRecord* record = ScoreNote(noteIndex_);
  if (record == nullptr || overFull_) return false;
  if (InsertInBarOrder(record->notationSegments, segments_) < 0) return false;
  // A level equal to the note's own index marks the leader of a group. Copying waits until the
  // insertion succeeded, so followers receive the merged area.
  if (record->level == static_cast<float>(noteIndex_)) CopyToGroupFollowers(*record);
  return true;
}

// The leading note of a notation group hands its whole note-segment area to
// the later notes of its group that start while it sounds.
void INote::CopyToGroupFollowers(NoteRecord& record) const
{
  const NotationSegment* area = record.notationSegments.Ensure();
  for (uint32_t m = noteIndex_ + 1; m < ScoreNoteCount(); ++m) {
    NoteRecord& later = *ScoreNote(m);
    if (!IsNoteInstrumentEnabled(later, -1)) continue;
    // Leaving the loop here relies on notes being ordered by start. Disabled notes are skipped
    // before this test and so cannot end the search.
    if (later.firstStart >= record.firstEnd) break;
    if (later.level != record.level) continue;
    // The full capacity is copied, replacing what the follower had stored; the count must follow
    // so that it matches the new contents.
    std::copy(area, area + kNotationSegmentCapacity, later.notationSegments.Ensure());
    later.notationSegments.count = record.notationSegments.count;
  }
}

std::string INote::Describe() const
{
  const std::string spanText = " " + Position().Text() + "  ";
  std::string text;
  for (size_t i = 0; i < segments_.size(); ++i) {
    const NotationSegment& segment = segments_[i];
    text += NoteValueToken(segment.noteValue) + DotsToken(segment.dots) + BeamToken(segment.beam);
    // The mark joins neighbouring segments of one note; a final one after the loop shows a note
    // that is not complete.
    if (i + 1 < segments_.size()) text += "^";
    text += spanText;
  }
  if (!IsCompleteNote()) text += "^";
  return text;
}

// --- IRest -------------------------------------------------------------------------

IRest::IRest(const NotationSegmentRef& reference)
    : time_(reference.Start().Time()),
      barIndex_(reference.BarIndex()),
      noteIndex_(reference.NoteIndex()),
      segments_{reference.Segment()},
      wholeBar_(reference.Segment().beam != 0 ? 1 : 0)
{
}

IRest::IRest(const NotationCursor& cursor, uint32_t note, float time)
    : time_(time), barIndex_(cursor.BarIndex()), noteIndex_(note)
{
  const NotationSpan span = cursor.CurrentSpan();
  SetPosition(span);
  if (cursor.IsTuplet()) {
    // The run starts at index 0 because a rest is filled only once, in its constructor.
    AppendSegments(CurrentNotationLayout().SegmentsForRest(span.length));
    StampTupletRun(segments_, 0, cursor);
  } else {
    CurrentNotationLayout().PlaceRest(*this);
    StampEach(segments_, 0, cursor);
  }
}

IRest::IRest(NotationSpan span, uint32_t barIndex, uint32_t note, bool wholeBar, float time)
    : time_(time), barIndex_(barIndex), noteIndex_(note), wholeBar_(wholeBar ? 1 : 0)
{
  // Must come before PlaceRest, which reads the span from the element.
  SetPosition(span);
  const NotationCursor barCursor = NotationCursor::ForBar(barIndex);
  if (wholeBar) {
    AppendSegments(CurrentNotationLayout().WholeBarRestSegments());
    if (!segments_.empty()) barCursor.StampSegment(segments_.front());
  } else {
    CurrentNotationLayout().PlaceRest(*this);
    StampEach(segments_, 0, barCursor);
  }
}

void IRest::AppendSegments(const NotationSegmentRun& run)
{
  if (run.cut) overFull_ = true;
  for (const NotationSegment& segment : run) {
    if (!AppendBounded(segments_, kCapacity, segment)) {
      overFull_ = true;
      return;
    }
  }
}

bool IRest::GetNoteIndex(int32_t& index) const
{
  index = static_cast<int32_t>(noteIndex_);
  return true;
}

bool IRest::WriteSegments(uint64_t)
{
  NoteRecord* record = ScoreNote(noteIndex_);
  // A count of -1 refuses the rest here, although InsertInBarOrder would treat it as an empty set.
  if (record == nullptr || record->extraNotationSegments.count == -1 || overFull_) return false;
  auto& stored = record->extraNotationSegments;
  if (wholeBar_ != 0) {
    const int32_t count = std::min(stored.count, stored.kCapacity);
    for (int32_t i = 0; stored.segments && i < count; ++i) {
      NotationSegment& merged = stored.segments[i];
      // A non-zero beam on a stored rest marks a whole-bar rest and counts its bars. If bar 4 was
      // stored with beam 1, writing bar 5 adds no segment: the stored one keeps bar 4 and its beam
      // becomes 2.
      if (merged.beam == 0) continue;
      const uint32_t lastBar = segments_.empty() ? barIndex_ : segments_.back().barIndex;
      // Taking the smaller bar keeps the first bar of the merged rest, whichever order the bars
      // are written in.
      merged.barIndex = std::min(merged.barIndex, lastBar);
      ++merged.beam;
      return true;
    }
    const int32_t at = InsertInBarOrder(stored, segments_);
    if (at < 0) return false;
    // With no segments, at may lie past the stored ones, so nothing is marked.
    if (!segments_.empty()) ++stored.segments[at].beam;
    return true;
  }
  // A rest belongs before its note, so one that begins later than the note's start is refused;
  // nearly equal times pass. Whole-bar rests have returned above and skip this test.
  if (!TolerantFloat(time_).LessOrNearlyEqual(record->firstStart)) return false;
  return InsertInBarOrder(stored, segments_) >= 0;
}

std::string IRest::Describe() const
{
  const std::string spanText = " " + Position().Text() + "  ";
  std::string text;
  for (const NotationSegment& segment : segments_) text += RestValueToken(segment.noteValue) + spanText;
  return text;
}
