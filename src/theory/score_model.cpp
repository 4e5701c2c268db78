/*
 * Builds the score's bars of notes and rests, either from the segments stored in the note records
 * or afresh from note times, and writes them back into the records. Both ways end in PlaceBar,
 * which joins a continued note to its earlier piece, gives silent voices a whole-bar rest and
 * stores the bar; it looks at earlier bars, so a score is placed front to back. WriteBarRange
 * clears old segments, writes the bars and merges neighbouring rests. Bars copy their step counts
 * from the shared score layout when constructed, so the layout must be set up first.
 */
#include "theory/score_model.h"

#include <algorithm>
#include <map>

#include "document/bar_grid.h"
#include "document/note_accessors.h"
#include "document/note_record.h"
#include "document/time_signature_value.h"
#include "document/track_store.h"
#include "theory/bar_grid_rebuild.h"
#include "theory/metrical_grouping.h"
#include "theory/metrical_tree.h"
#include "theory/notation_cursor.h"
#include "theory/notation_elements.h"
#include "theory/score_layout.h"
#include "theory/voice_layout.h"

// --- Bar references ---------------------------------------------------------------

BarReference BarReference::For(uint32_t bar)
{
  BarReference reference;
  reference.start = BarLineTime(bar);
  reference.end = BarTime(bar);
  reference.previousIndex = bar > 0 ? bar - 1 : 0;
  reference.index = bar;
  reference.indexAgain = bar;
  return reference;
}

// --- Bars ---------------------------------------------------------------------------

ScoreBar::ScoreBar(uint32_t index, double start, double end)
    : stepsPerWhole_(GetScoreLayout().StepsPerWhole()),
      stepsPerBar_(GetScoreLayout().StepsPerBar()),
      index_(index),
      start_(start),
      end_(end)
{
}

namespace {

std::vector<NotationSegmentRef> StoredSegmentsOfBar(uint32_t bar)
{
  std::vector<NotationSegmentRef> references;
  CollectBarSegmentRefs(bar, references);
  return references;
}

}  // namespace

// Collects the bar's references itself; RebuildFromBars passes ready lists instead, so that a
// whole score takes one pass over the notes.
ScoreBar::ScoreBar(const BarReference& reference) : ScoreBar(reference, StoredSegmentsOfBar(reference.index)) {}

ScoreBar::ScoreBar(const BarReference& reference, const std::vector<NotationSegmentRef>& references)
    : ScoreBar(reference.index, reference.start, reference.end)
{
  // Elements keep the order of the references, on which the searches for a voice's first and last
  // element depend.
  for (const NotationSegmentRef& ref : references) {
    if (ref.IsNote()) {
      AddElement(std::make_unique<INote>(ref));
    } else {
      AddElement(std::make_unique<IRest>(ref));
    }
  }
}

std::unique_ptr<ScoreBar> ScoreBar::Empty(const BarReference& reference)
{
  return std::unique_ptr<ScoreBar>(new ScoreBar(reference.index, reference.start, reference.end));
}

// Lays a bar out from note times: a start or end inside the bar enters the voice layout as an
// event, and the items this yields move into the bar at once. The last event of each staff and
// voice goes to FinishVoices after the scan. Without a current track, or with no usable note, the
// bar comes back empty.
std::unique_ptr<ScoreBar> ScoreBar::FromNotes(VoiceLayout& layout, uint32_t barIndex)
{
  std::unique_ptr<ScoreBar> bar(new ScoreBar(barIndex, layout.Start(), layout.End()));
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return bar;
  std::map<std::pair<uint8_t, uint8_t>, VoiceLayout::LastEvent> lastEvents;
  bool used = false;
  const uint32_t count = ScoreNoteCount();
  for (uint32_t n = 0; n < count; ++n) {
    NoteRecord& note = *ScoreNote(n);
    // Ends are in no order, so an early end skips just this note. Starts are taken to ascend,
    // which lets the first start at or past the bar's end stop the scan.
    if (note.firstEnd <= layout.Start()) continue;
    if (note.firstStart >= layout.End()) break;
    if (!IsNoteInstrumentEnabled(note, -1) || note.voice > 3 || note.staff > 1 ||
        note.extraNotationSegments.count == -1) {
      continue;
    }
    used = true;
    const std::pair<uint8_t, uint8_t> key{note.staff, note.voice};
    // A start on the bar's first instant belongs here, one on its end to the next bar. In a bar
    // from 2.0 to 4.0, a note from 2.0 to 4.0 enters both its start and its end.
    if (note.firstStart >= layout.Start() && note.firstStart < layout.End()) {
      layout.Enter(n, true);
      layout.MoveItemsTo(*bar);
      lastEvents[key] = {n, true};
    }
    // Ends count the other way round: 4.0 is in this bar, 2.0 in the one before. A note that spans
    // beyond both sides enters no event but still marks the bar as used.
    if (note.firstEnd > layout.Start() && note.firstEnd <= layout.End()) {
      layout.Enter(n, false);
      layout.MoveItemsTo(*bar);
      lastEvents[key] = {n, false};
    }
  }
  if (!used) return bar;
  layout.FinishVoices(lastEvents);
  layout.MoveItemsTo(*bar);
  BeamBarNotes(bar->elements_);
  return bar;
}

void ScoreBar::AddElement(std::unique_ptr<INotation> element) { elements_.push_back(std::move(element)); }

void ScoreBar::AddWholeBarRest(uint32_t note)
{
  AddElement(std::make_unique<IRest>(NotationSpan{0, stepsPerBar_}, index_, note, true, static_cast<float>(end_)));
}

// Staff and voice are read from the note record at each call, so the note list must be unchanged
// since the element was made. An element without a valid note index belongs to no voice.
bool ScoreBar::InVoice(const INotation& element, uint8_t staff, uint8_t voice) const
{
  int32_t index = 0;
  if (!element.GetNoteIndex(index) || index < 0) return false;
  const NoteRecord* note = ScoreNote(static_cast<uint32_t>(index));
  return note != nullptr && note->staff == staff && note->voice == voice;
}

bool ScoreBar::VoiceHasElements(uint8_t staff, uint8_t voice) const
{
  return FirstElementOfVoice(staff, voice) != nullptr;
}

bool ScoreBar::VoiceHasNotes(uint8_t staff, uint8_t voice) const { return FirstNoteOfVoice(staff, voice) != nullptr; }

bool ScoreBar::HasNotes() const
{
  return std::any_of(elements_.begin(), elements_.end(), [](const auto& element) { return element->IsNote(); });
}

INotation* ScoreBar::FirstElementOfVoice(uint8_t staff, uint8_t voice) const
{
  for (const auto& element : elements_) {
    if (InVoice(*element, staff, voice)) return element.get();
  }
  return nullptr;
}

// The last element in list order, note or rest; LastNoteOfVoice passes over trailing rests
// instead.
INotation* ScoreBar::LastElementOfVoice(uint8_t staff, uint8_t voice) const
{
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    if (InVoice(**it, staff, voice)) return it->get();
  }
  return nullptr;
}

INote* ScoreBar::FirstNoteOfVoice(uint8_t staff, uint8_t voice) const
{
  for (const auto& element : elements_) {
    if (element->IsNote() && InVoice(*element, staff, voice)) return static_cast<INote*>(element.get());
  }
  return nullptr;
}

INote* ScoreBar::LastNoteOfVoice(uint8_t staff, uint8_t voice) const
{
  for (auto it = elements_.rbegin(); it != elements_.rend(); ++it) {
    if ((*it)->IsNote() && InVoice(**it, staff, voice)) return static_cast<INote*>(it->get());
  }
  return nullptr;
}

bool ScoreBar::VoiceStartsWithContinuation(uint8_t staff, uint8_t voice) const
{
  const INotation* first = FirstElementOfVoice(staff, voice);
  return first != nullptr && first->IsNote() && first->StartFlag();
}

bool ScoreBar::VoiceEndsWithContinuation(uint8_t staff, uint8_t voice) const
{
  const INotation* last = LastElementOfVoice(staff, voice);
  return last != nullptr && last->IsNote() && last->EndFlag();
}

// Also false when the voice has no note, which is why PlaceBar asks VoiceHasNotes before it reads
// false as an unfinished note.
bool ScoreBar::LastNoteIsComplete(uint8_t staff, uint8_t voice) const
{
  const INote* last = LastNoteOfVoice(staff, voice);
  return last != nullptr && last->IsCompleteNote();
}

// Destroys the element, so pointers to it end here.
void ScoreBar::RemoveFirstElementOfVoice(uint8_t staff, uint8_t voice)
{
  const INotation* first = FirstElementOfVoice(staff, voice);
  if (first == nullptr) return;
  std::erase_if(elements_, [first](const auto& element) { return element.get() == first; });
}

// Extends this bar's last note of the voice up to later and then with later's first note. PlaceBar
// left the bars between without a rest, and they get whole-bar values here: a note in bar 3 whose
// next piece lies in bar 6 first receives segments for bars 4 and 5, so the pieces stay in time
// order. The caller removes the piece taken over from later.
void ScoreBar::ContinueVoiceInto(const ScoreBar& later, uint8_t staff, uint8_t voice)
{
  INote* continuing = LastNoteOfVoice(staff, voice);
  const INote* next = later.FirstNoteOfVoice(staff, voice);
  if (continuing == nullptr || next == nullptr) return;
  ScoreLayout& layout = GetScoreLayout();
  const NotationCursor startBar = NotationCursor::ForBar(continuing->StartEndpoint().BarIndex());
  for (uint32_t between = index_ + 1; between < later.index_; ++between) {
    // One bar may take several segments: 20 steps at 16 per whole note are a whole note and a
    // quarter. The old count marks where the new ones begin.
    const size_t before = continuing->SegmentCount();
    continuing->AppendSegments(layout.WholeBarNotes().Run(), {0, layout.StepsPerBar()});
    for (size_t i = before; i < continuing->SegmentCount(); ++i) {
      NotationSegment& segment = continuing->Segment(i);
      startBar.StampSegment(segment);
      // Set after the stamp so that this bar index is the one that stays.
      segment.barIndex = between;
    }
  }
  continuing->ContinueFrom(*next);
}

bool ScoreBar::WriteSegments(uint64_t limit)
{
  // A failed element does not stop the loop: the others are still written, and WriteBarRange lists
  // the bar as failed.
  for (const auto& element : elements_) {
    if (!element->WriteSegments(limit)) segmentsWritten_ = 0;
  }
  return segmentsWritten_ != 0;
}

// Finds the smallest or largest note index among the elements. Strict comparison keeps the first
// of equals: for a rest and then a note, both of index 5, isNote is false. A bar without elements
// answers 0xFFFFFFFF and false.
uint32_t ScoreBar::NoteIndexBound(bool smallest, bool* isNote) const
{
  uint32_t bound = 0xFFFFFFFFu;
  const INotation* chosen = nullptr;
  for (const auto& element : elements_) {
    int32_t index = 0;
    element->GetNoteIndex(index);
    const auto candidate = static_cast<uint32_t>(index);
    if (chosen == nullptr || (smallest ? candidate < bound : candidate > bound)) {
      bound = candidate;
      chosen = element.get();
    }
  }
  if (isNote != nullptr) *isNote = chosen != nullptr && chosen->IsNote();
  return bound;
}

std::string ScoreBar::Describe() const
{
  std::string text;
  for (const auto& element : elements_) text += element->Describe() + "\n";
  return text;
}

// --- The score ----------------------------------------------------------------------

namespace {

std::unique_ptr<ScoreModel>& ScoreSingleton()
{
  static std::unique_ptr<ScoreModel> score;
  return score;
}

// Each note array of the current track counts as a staff. Without a track the count is 0, so
// PlaceBar visits no voice and just stores the bar.
uint32_t StaffCount()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->noteArrayCount : 0;
}

}  // namespace

ScoreModel& GetScoreModel()
{
  auto& score = ScoreSingleton();
  if (!score) score = std::make_unique<ScoreModel>();
  return *score;
}

// Ends the layout together with the score, so references from either getter are invalid
// afterwards.
void DestroyScoreModel()
{
  DeleteBarGridChecker();
  DestroyScoreLayout();
  ScoreSingleton().reset();
}

// What PlaceBar looks up while a whole score is placed bar after bar: the
// last bar placed that holds each voice, and per voice the notes that may
// hold a rest, ascending. Both answer what the downward walk and the note
// scan would.
struct ScoreModel::Placement {
  std::map<std::pair<uint8_t, uint8_t>, int32_t> lastBarWithVoice;
  std::map<std::pair<uint8_t, uint8_t>, std::vector<uint32_t>> restNotes;

  static Placement ForCurrentTrack()
  {
    Placement placement;
    const uint32_t count = ScoreNoteCount();
    for (uint32_t n = 0; n < count; ++n) {
      const NoteRecord& note = *ScoreNote(n);
      // n ascends, so the lists are sorted, as the binary search in RestNoteFrom requires.
      if (note.extraNotationSegments.count != -1) placement.restNotes[{note.staff, note.voice}].push_back(n);
    }
    return placement;
  }

  int32_t PreviousBar(uint8_t staff, uint8_t voice) const
  {
    const auto found = lastBarWithVoice.find({staff, voice});
    return found != lastBarWithVoice.end() ? found->second : -1;
  }

  // The first note from k on of the voice that may hold a rest.
  int32_t RestNoteFrom(uint32_t k, uint8_t staff, uint8_t voice) const
  {
    const auto found = restNotes.find({staff, voice});
    if (found == restNotes.end()) return -1;
    // With rest notes 2, 5 and 9, k = 6 gives 9 and k = 10 gives -1.
    const auto it = std::lower_bound(found->second.begin(), found->second.end(), k);
    return it != found->second.end() ? static_cast<int32_t>(*it) : -1;
  }

  // Must follow PlaceBar for the same bar, which may have removed a continued piece and left the
  // voice empty. Bars come in ascending order, so overwriting keeps the latest.
  void Record(const ScoreBar& bar, uint32_t index, uint32_t staves)
  {
    for (uint32_t s = 0; s < staves; ++s) {
      for (uint8_t v = 0; v < 4; ++v) {
        if (bar.VoiceHasElements(static_cast<uint8_t>(s), v)) {
          lastBarWithVoice[{static_cast<uint8_t>(s), v}] = static_cast<int32_t>(index);
        }
      }
    }
  }
};

// Rebuilds the score from stored segments and returns the number of bars, 0 without a track or
// bars. It does not set up the layout: the bars take whatever step counts it holds.
int32_t ScoreModel::RebuildFromBars()
{
  Clear();
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr || track->barCount <= 0) return 0;
  const auto barCount = static_cast<uint32_t>(track->barCount);
  // One pass over the notes collects every bar's references, in the order
  // the per-bar collection gives: note order, each note's rests first.
  std::vector<std::vector<NotationSegmentRef>> references(barCount);
  const auto collect = [&](NoteRecord& note, uint32_t n, const auto& set, bool rests) {
    if (!set.segments) return;
    // A count of -1 gives no pass, and one above the capacity is cut to stay inside the array.
    const int32_t count = std::min(set.count, set.kCapacity);
    for (int32_t s = 0; s < count; ++s) {
      const uint32_t bar = set.segments[s].barIndex;
      if (bar >= barCount) continue;
      references[bar].push_back(rests ? NotationSegmentRef::ForRestSegment(note, n, s)
                                      : NotationSegmentRef::ForNoteSegment(note, n, s));
    }
  };
  const uint32_t count = ScoreNoteCount();
  for (uint32_t n = 0; n < count; ++n) {
    NoteRecord& note = *ScoreNote(n);
    if (!IsNoteInstrumentEnabled(note, -1)) continue;
    collect(note, n, note.extraNotationSegments, true);
    collect(note, n, note.notationSegments, false);
  }
  Placement placement = Placement::ForCurrentTrack();
  const uint32_t staves = StaffCount();
  for (uint32_t i = 0; i < barCount; ++i) {
    PlaceBar(std::make_unique<ScoreBar>(BarReference::For(i), references[i]), i, &placement);
    placement.Record(Bar(i), i, staves);
  }
  return static_cast<int32_t>(BarCount());
}

void ScoreModel::Clear() { bars_.clear(); }

void ScoreModel::PlaceBar(std::unique_ptr<ScoreBar> bar, uint32_t index) { PlaceBar(std::move(bar), index, nullptr); }

// Connects a bar to the earlier ones, voice by voice, before storing it. A voice that opens with a
// continuation is joined to the last note of the nearest earlier bar holding the voice, if that
// note is incomplete. An empty voice gets a whole-bar rest unless a held note covers the bar. With
// a placement both searches are table lookups; without one they walk the bars and the notes.
void ScoreModel::PlaceBar(std::unique_ptr<ScoreBar> bar, uint32_t index, const Placement* placement)
{
  const uint32_t staves = StaffCount();
  for (uint32_t staffIndex = 0; staffIndex < staves; ++staffIndex) {
    const auto s = static_cast<uint8_t>(staffIndex);
    for (uint8_t v = 0; v < 4; ++v) {
      const bool empty = bar->VoiceIsEmpty(s, v);
      if (!empty && !bar->VoiceStartsWithContinuation(s, v)) continue;
      const int32_t p = placement != nullptr ? placement->PreviousBar(s, v) : FindPreviousBarWithVoice(index, s, v);
      const ScoreBar* previous = p >= 0 ? bars_[static_cast<uint32_t>(p)].get() : nullptr;
      if (!empty) {
        if (previous != nullptr && previous->VoiceHasNotes(s, v) && !previous->LastNoteIsComplete(s, v)) {
          // The piece must be taken over before it is removed: in the other order
          // ContinueVoiceInto would find a different note or none.
          bars_[static_cast<uint32_t>(p)]->ContinueVoiceInto(*bar, s, v);
          bar->RemoveFirstElementOfVoice(s, v);
        }
        continue;
      }
      // A held note runs through this bar, so no rest is due. Once its next piece is placed,
      // ContinueVoiceInto adds this bar's share to the note.
      if (previous != nullptr && previous->VoiceEndsWithContinuation(s, v) && !previous->LastNoteIsComplete(s, v)) {
        continue;
      }
      // A rest is kept by the note that follows it. After note 7 the search starts at 8; after a
      // rest kept by note 7 it starts at 7 again, as the silence still leads up to that note.
      uint32_t k = 0;
      if (previous != nullptr) {
        const INotation* last = previous->LastElementOfVoice(s, v);
        int32_t lastNote = 0;
        last->GetNoteIndex(lastNote);
        k = static_cast<uint32_t>(lastNote) + (last->IsNote() ? 1 : 0);
      }
      int32_t restNote = -1;
      if (placement != nullptr) {
        restNote = placement->RestNoteFrom(k, s, v);
      } else {
        for (uint32_t n = k; n < ScoreNoteCount() && restNote < 0; ++n) {
          const NoteRecord& note = *ScoreNote(n);
          if (note.staff == s && note.voice == v && note.extraNotationSegments.count != -1) {
            restNote = static_cast<int32_t>(n);
          }
        }
      }
      // Without such a note no record can keep the rest, and the voice stays empty in this bar.
      if (restNote >= 0) bar->AddWholeBarRest(static_cast<uint32_t>(restNote));
    }
  }
  Store(std::move(bar), index);
}

void ScoreModel::Store(std::unique_ptr<ScoreBar> bar, uint32_t index)
{
  // A bar beyond the end is stored under its own index: the bars in
  // between are added empty.
  while (bars_.size() < index) bars_.push_back(ScoreBar::Empty(BarReference::For(BarCount())));
  if (index < bars_.size()) {
    bars_[index] = std::move(bar);
  } else {
    bars_.push_back(std::move(bar));
  }
}

// Lays one bar out from the notes and places it at index. An unsupported signature, a bar without
// positive length or a grid without steps leaves the stored bars as they are.
int32_t ScoreModel::RebuildBar(uint32_t index, const TimeSignatureValue& signature, MetricNode& tree)
{
  TimeSignatureValue ts(signature.Numerator() != 0 ? signature.Numerator() : 4,
                        signature.Denominator() != 0 ? signature.Denominator() : 4);
  if (!ts.IsSupported()) return 0;
  ScoreLayout& layout = GetScoreLayout();
  // Must come before the bar is made, which copies the layout's step counts. The tree's level
  // count can raise the depth and so refine the grid.
  layout.Require(ts, tree.LevelCount());
  const BarReference reference = BarReference::For(index);
  if (!(reference.end > reference.start) || layout.StepsPerWhole() == 0) return 0;
  VoiceLayout voices(reference, ts, layout.StepsPerWhole());
  if (voices.StepsPerBar() == 0) return 0;
  PlaceBar(ScoreBar::FromNotes(voices, index), index);
  return 0;
}

int32_t ScoreModel::FindPreviousBarWithVoice(uint32_t index, uint8_t staff, uint8_t voice) const
{
  // i runs one above the bar tested, so the unsigned loop can end after bar 0. An index beyond the
  // end starts at the last stored bar.
  for (uint32_t i = std::min(index, BarCount()); i > 0; --i) {
    if (bars_[i - 1]->VoiceHasElements(staff, voice)) return static_cast<int32_t>(i - 1);
  }
  return -1;
}

void ScoreModel::TruncateBars(uint32_t first)
{
  // The test keeps resize from growing the list with null bars.
  if (first < bars_.size()) bars_.resize(first);
}

double ScoreModel::FirstBarStart() const
{
  if (!bars_.empty()) return bars_.front()->Start();
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->gridOrigin : 0.0;
}

std::string ScoreModel::Describe() const
{
  std::string text;
  for (const auto& bar : bars_) text += bar->Describe();
  return text;
}

// Answers the first or last note of a bar, 0 for an absent or empty bar. As a rest is kept by the
// note after it, a largest index that comes from a rest steps back: a rest kept by note 9 gives 8,
// note 9 itself gives 9.
uint32_t ScoreModel::FindBarBoundaryNote(uint32_t bar, bool smallest) const
{
  if (bar >= BarCount() || Bar(bar).IsEmpty()) return 0;
  bool isNote = false;
  uint32_t index = Bar(bar).NoteIndexBound(smallest, &isNote);
  if (!smallest && index > 0 && (!isNote || index == ScoreNoteCount())) --index;
  return index;
}

namespace {

// Joins neighbouring whole-bar rest segments of a note into one.
void MergeWholeBarRests(NoteRecord& note)
{
  auto& rests = note.extraNotationSegments;
  if (!rests.segments || rests.count < 2) return;
  int32_t i = 0;
  while (i + 1 < std::min(rests.count, rests.kCapacity)) {
    NotationSegment& first = rests.segments[i];
    NotationSegment& second = rests.segments[i + 1];
    if (first.beam == 0 || second.beam == 0) {
      ++i;
      continue;
    }
    first.beam += second.beam;
    std::move(&rests.segments[i + 2], &rests.segments[rests.count], &rests.segments[i + 1]);
    rests.segments[rests.count - 1] = NotationSegment{};
    --rests.count;
  }
}

}  // namespace

// Writes a range of bars into the note records. The list works both ways: its entries can pull the
// first bar down (firstBar 5 with 3 and 8 listed begins at 3), and it returns the bars whose
// writing failed. Without bars or a track it returns empty.
void ScoreModel::WriteBarRange(std::vector<uint32_t>& bars, uint32_t firstBar, int32_t lastBar, bool wholeRange)
{
  uint32_t b0 = firstBar;
  for (uint32_t listed : bars) b0 = std::min(b0, listed);
  bars.clear();
  const TrackRecord* track = TrackAt(-1);
  if (BarCount() == 0 || track == nullptr) return;
  int32_t last = lastBar;
  // This may move last past lastBar; the bars gained are laid out from the notes below, before
  // they are written.
  AdvanceBarToVoiceEnds(last, [this](int32_t bar, uint8_t staff, uint8_t voice) {
    if (bar < 0 || static_cast<uint32_t>(bar) >= BarCount()) return false;
    const INotation* element = Bar(static_cast<uint32_t>(bar)).LastElementOfVoice(staff, voice);
    return element != nullptr && element->IsNote();
  });
  const TimeSignatureValue signature(track->timeSignatureNumerator, track->timeSignatureDenominator);
  MetricNode tree;
  BuildMetricalTree(tree, signature, 32);
  for (int32_t bar = std::max(lastBar + 1, 0); bar <= last; ++bar) RebuildBar(static_cast<uint32_t>(bar), signature, tree);
  const uint32_t firstNote = FindBarBoundaryNote(b0, true);
  const uint32_t count = ScoreNoteCount();
  uint32_t lastNote = 0;
  if (wholeRange) {
    lastNote = count > 0 ? count - 1 : 0;
  } else {
    const float lastEnd = BarTime(static_cast<uint32_t>(std::max(last, 0)));
    for (uint32_t n = 0; n < count; ++n) {
      // A start exactly on the final bar's end belongs to the next bar and does not count.
      if (ScoreNote(n)->firstStart < lastEnd) lastNote = n;
    }
  }
  const auto lastIndex = static_cast<uint32_t>(std::max(last, 0));
  // Old segments go first, so that the new ones do not stand beside them.
  ClearNotationInBars(firstNote, lastNote, b0, lastIndex, wholeRange);
  for (uint32_t bar = b0; bar <= lastIndex && bar < BarCount(); ++bar) {
    // The limit holds the last bar index in its upper 32 bits and 0 below.
    if (!Bar(bar).WriteSegments(static_cast<uint64_t>(lastIndex) << 32)) bars.push_back(bar);
  }
  ReleaseMetricalTree(tree);
  // Merging waits until the bars are written, when the rests of neighbouring bars lie side by side
  // in a record.
  for (uint32_t n = firstNote; n <= lastNote && n < count; ++n) {
    NoteRecord& note = *ScoreNote(n);
    if (IsNoteInstrumentEnabled(note, -1)) MergeWholeBarRests(note);
  }
}

// --- Clearing notation ----------------------------------------------------------------

namespace {

// Overwrites the set with the kept segments and blanks the old remainder: with 2 kept of 5, slots
// 2 to 4 are blanked. The count changes last because the blanking loop needs the old one. A split
// can make kept longer than before, but it must fit the capacity.
template <typename Set>
void KeepSegments(Set& set, const std::vector<NotationSegment>& kept)
{
  for (size_t i = 0; i < kept.size(); ++i) set.segments[i] = kept[i];
  for (int32_t i = static_cast<int32_t>(kept.size()); i < set.count; ++i) set.segments[i] = NotationSegment{};
  set.count = static_cast<int32_t>(kept.size());
}

}  // namespace

// Removes the notation of firstBar to lastBar from the given notes, and with wholeRange that of
// later bars too. Segments with beam 0 are kept or dropped whole; a rest with a higher beam covers
// that many bars and is trimmed or split.
void ClearNotationInBars(uint32_t firstNote, uint32_t lastNote, uint32_t firstBar, uint32_t lastBar, bool wholeRange)
{
  const auto ripLast = static_cast<uint32_t>(WVGetLastBarIndex());
  const auto keep = [&](uint32_t bar) {
    return bar <= ripLast && (bar < firstBar || (!wholeRange && bar > lastBar));
  };
  const uint32_t count = ScoreNoteCount();
  for (uint32_t n = firstNote; n <= lastNote && n < count; ++n) {
    NoteRecord& note = *ScoreNote(n);
    auto& notes = note.notationSegments;
    if (notes.segments && notes.count > 0) {
      std::vector<NotationSegment> kept;
      for (int32_t i = 0; i < std::min(notes.count, notes.kCapacity); ++i) {
        if (keep(notes.segments[i].barIndex)) kept.push_back(notes.segments[i]);
      }
      KeepSegments(notes, kept);
    }
    auto& rests = note.extraNotationSegments;
    if (!rests.segments || rests.count <= 0) continue;
    std::vector<NotationSegment> kept;
    const int32_t stored = std::min(rests.count, rests.kCapacity);
    for (int32_t i = 0; i < stored; ++i) {
      const NotationSegment& segment = rests.segments[i];
      if (segment.beam == 0) {
        if (keep(segment.barIndex)) kept.push_back(segment);
        continue;
      }
      // A whole-bar rest covers bars a to e.
      const uint64_t a = segment.barIndex;
      // With firstBar 4, lastBar 6 and ripLast 20, a rest at bar 2 with beam 8 covers bars 2 to 9.
      // The front part keeps beam 2 (bars 2 and 3), the back part starts at 7 with beam 3 (bars 7
      // to 9).
      const uint64_t e = a + segment.beam - 1;
      if (a < firstBar) {
        NotationSegment before = segment;
        before.beam = static_cast<uint32_t>(std::min<uint64_t>(e, firstBar - 1) - a + 1);
        kept.push_back(before);
      }
      if (wholeRange) continue;
      // The sum is formed in 64 bits so that the largest bar index does not wrap to 0. A rest that
      // ends inside the range gets a start above its end and leaves no back part.
      const uint64_t afterStart = std::max<uint64_t>(a, uint64_t{lastBar} + 1);
      const uint64_t afterEnd = std::min<uint64_t>(e, ripLast);
      if (afterStart > afterEnd) continue;
      // A full rest area keeps no split-off part: the next rebuild gives
      // those bars their whole-bar rest again.
      if (a < firstBar && static_cast<int32_t>(kept.size()) + (stored - i) > rests.kCapacity) continue;
      NotationSegment after = segment;
      after.barIndex = static_cast<uint32_t>(afterStart);
      after.beam = static_cast<uint32_t>(afterEnd - afterStart + 1);
      kept.push_back(after);
    }
    // Written back after the scan, since a split could otherwise overwrite segments not yet read.
    KeepSegments(rests, kept);
  }
}
