/*
 * Answers where bars begin and end, and lengthens or cuts the grid for bar-edit mode. The lookups
 * rest on GridBarCount, which bounds the stored count, and on BarEndOf and BarLineOf, which clamp
 * indices; the functions without a track argument fetch the current track and pass it to these.
 * Bar-edit mode is a pair of calls: ExtendBarGrid pads the grid to a fixed size and
 * TrimBarGridToNotes later cuts it back to the notes. Both tell the scripts which bars were added
 * or removed.
 */
#include "document/bar_grid.h"

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/loop_markers.h"
#include "document/note_accessors.h"
#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "platform/clocks.h"
#include "platform/tolerant_float.h"

namespace {

constexpr float kNoteTimeTolerance = 0.001f;
constexpr int32_t kCompletionNotes = 32;  // the last notes that must lie within the grid
// These bounds lie far outside a grid, so a track without notes spans it from bar 0 to the last
// bar.
constexpr float kNoNotesStart = -1e8f;
constexpr float kNoNotesEnd = 1e8f;
constexpr int32_t kVoicesPerStaff = 4;

int32_t GridBarCount(const TrackRecord& track)
{
  // A track without a bar array counts as empty, and a stored count out of range is bounded, so
  // loops up to this count stay inside the array.
  return track.barEnds ? std::clamp(track.barCount, 0, kMaxBars) : 0;
}

// One beat of bar i: its length over the time-signature numerator.
float BeatOf(const TrackRecord& track, int32_t i)
{
  // A numerator of 0 makes the whole bar one beat instead of dividing by zero.
  const float numerator = track.timeSignatureNumerator != 0 ? track.timeSignatureNumerator : 1.0f;
  return BarLengthOf(track, i) / numerator;
}

const NoteArray& NotesOf(const TrackRecord& track) { return track.noteArrays[0]; }

std::unique_ptr<BarGridChecker>& checkerSlot()
{
  // The slot owns the checker, so a reference from GetBarGridChecker is dangling once
  // DeleteBarGridChecker has run.
  static std::unique_ptr<BarGridChecker> checker;
  return checker;
}

bool LastNotesWithinGrid(const TrackRecord& track)
{
  const NoteArray& notes = NotesOf(track);
  const float lastBarEnd = BarEndOf(track, GridBarCount(track) - 1);
  // With fewer than 32 notes the loop starts at note 0. It compares firstEnd, not the end that
  // TrimGridToNotes uses.
  for (int32_t n = std::max(0, notes.count - kCompletionNotes); n < notes.count; ++n) {
    if (notes.notes[n].firstEnd > lastBarEnd + kBarTimeTolerance) return false;
  }
  return true;
}

// Fills the grid from its bar count up to kBarEditGridBars bars: an empty
// grid gets bars of the default length from origin 0, otherwise the last
// bar's length is repeated (the default length when it is not positive).
void FillGridForBarEdit(TrackRecord& track)
{
  const int32_t count = GridBarCount(track);
  if (count >= kBarEditGridBars || !track.barEnds || !track.barValues) return;
  double step = kBarEditDefaultBarLength;
  double last = 0.0;
  if (count == 0) {
    track.gridOrigin = 0.0f;
  } else {
    last = track.barEnds[count - 1];
    // A single bar is measured from the origin because it has no earlier bar end. Ends at 2.0 and
    // 4.0 give a step of 2.0, so the first added bar ends at 6.0.
    const double interval = count == 1 ? last - track.gridOrigin : last - track.barEnds[count - 2];
    if (interval > 0.0) step = interval;
  }
  for (int32_t i = count; i < kBarEditGridBars; ++i) {
    // Each end is computed from the last original end rather than from its neighbour, so float
    // rounding does not build up over the added bars.
    track.barEnds[i] = static_cast<float>(last + (i - count + 1) * step);
    track.barValues[i] = 0.0;
  }
  track.barCount = kBarEditGridBars;
  // The key is taken from the store's current track, so the record passed in must be that track's.
  document::scriptingHooks().ShiftBarObjects(TrackRipKey(trackStore().current), count, kBarEditGridBars - count);
}

// Cuts the grid after the first bar that ends at or after the latest note
// end - 0.001; unchanged when every bar ends earlier.
void TrimGridToNotes(TrackRecord& track)
{
  const NoteArray& notes = NotesOf(track);
  // Starting from 0 means a track without notes keeps just the bars up to the first one ending at
  // or after -0.001.
  float latestEnd = 0.0f;
  for (int32_t n = 0; n < notes.count; ++n) latestEnd = std::max(latestEnd, notes.notes[n].end);
  const int32_t count = GridBarCount(track);
  for (int32_t i = 0; i < count; ++i) {
    // With 1024 bars of 2.4 s and a latest note end of 5.0, the bar ending at 7.2 is the first
    // match: three bars stay, and the scripts are told of -1021 bars at index 3. The tolerance
    // keeps a note ending at 4.8005 from needing that third bar.
    if (track.barEnds[i] >= latestEnd - kNoteTimeTolerance) {
      track.barCount = i + 1;
      if (count > i + 1) document::scriptingHooks().ShiftBarObjects(TrackRipKey(trackStore().current), i + 1, -(count - i - 1));
      return;
    }
  }
}

}  // namespace

// --- Lookups on a track record ----------------------------------------------

float BarLineOf(const TrackRecord& track, int32_t n)
{
  // The origin is returned even for an empty grid, which lets appended bars start from it.
  return n <= 0 ? track.gridOrigin : BarEndOf(track, n - 1);
}

float BarEndOf(const TrackRecord& track, int32_t i)
{
  const int32_t count = GridBarCount(track);
  if (count == 0) return 0.0f;
  return track.barEnds[std::clamp(i, 0, count - 1)];
}

// In a grid with bars, an index at or past the count gives 0, because both ends clamp to the last
// bar's end.
float BarLengthOf(const TrackRecord& track, int32_t i) { return BarEndOf(track, i) - BarLineOf(track, i); }

// --- Lookups on the current track -------------------------------------------

bool SetBarTime(uint32_t i, float t)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr || !track->barEnds || i >= static_cast<uint32_t>(kMaxBars)) return false;
  TimingChangedHook();
  track->barEnds[i] = t;
  // The count follows the index just written, so bars have to be set in ascending order; setting
  // an earlier one drops all bars after it.
  track->barCount = static_cast<int32_t>(i) + 1;
  return true;
}

float BarLineTime(uint32_t n)
{
  const TrackRecord* track = TrackAt(-1);
  // The limit is applied before the cast because a huge unsigned index would turn negative and
  // return the origin.
  return track != nullptr ? BarLineOf(*track, static_cast<int32_t>(std::min<uint32_t>(n, kMaxBars))) : 0.0f;
}

float BarTime(uint32_t i)
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? BarEndOf(*track, static_cast<int32_t>(std::min<uint32_t>(i, kMaxBars))) : 0.0f;
}

int32_t BarIndexAtTime(float t)
{
  const TrackRecord* track = TrackAt(-1);
  const int32_t count = track != nullptr ? GridBarCount(*track) : 0;
  if (count == 0) return 0;
  const TolerantFloat time(t);
  for (int32_t i = 0; i < count; ++i) {
    // A time on a bar line belongs to the bar that ends there: with ends 2.0 and 4.0, time 2.0
    // gives bar 0.
    if (time.LessOrNearlyEqual(track->barEnds[i])) return i;
  }
  return count - 1;
}

int32_t BarIndexOfNote(uint32_t note)
{
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr || note >= static_cast<uint32_t>(NotesOf(*track).count)) return 0;
  return BarIndexAtTime(NotesOf(*track).notes[note].start);
}

bool NoteBarSpan(int32_t trackIndex, int32_t& first, int32_t& last, int32_t& firstAlternative)
{
  const TrackRecord* track = TrackAt(trackIndex);
  if (track == nullptr) return false;
  const NoteArray& notes = NotesOf(*track);
  float earliest = kNoNotesStart;
  float latest = kNoNotesEnd;
  if (notes.count > 0) {
    earliest = notes.notes[0].start;
    latest = notes.notes[0].start;
    for (int32_t n = 1; n < notes.count; ++n) {
      earliest = std::min(earliest, notes.notes[n].start);
      latest = std::max(latest, notes.notes[n].start);
    }
    // The margin lets a note starting up to 0.001 s before a bar line count as reaching the next
    // bar.
    latest += kNoteTimeTolerance;
  }

  const int32_t count = GridBarCount(*track);
  first = -1;
  for (int32_t j = 0; j < count && first < 0; ++j) {
    // A note in the last beat of a bar is assigned to the following bar. With four-beat bars of
    // 2.0 s from origin 0, an earliest start of 1.6 is past 1.5, so first becomes 1; as 1.6 is
    // before that bar's line at 2.0, firstAlternative becomes 0.
    if (earliest < BarEndOf(*track, j) - BeatOf(*track, j)) first = j;
  }
  // Reached with an empty grid, or when the earliest start is in or after the last bar's last
  // beat. first is then -1 and the other two outputs are untouched.
  if (first < 0) return false;
  firstAlternative = first > 0 && earliest < BarLineOf(*track, first) ? first - 1 : first;
  last = 0;
  for (int32_t k = count - 2; k >= 0; --k) {
    // The end of bar k is the start line of bar k + 1, so the search begins at the second-to-last
    // bar, and bar 0 needs no test.
    if (latest >= track->barEnds[k]) {
      last = k + 1;
      break;
    }
  }
  return true;
}

// --- Completion test for the bar finder -------------------------------------

BarGridChecker& GetBarGridChecker()
{
  std::unique_ptr<BarGridChecker>& checker = checkerSlot();
  if (!checker) checker = std::make_unique<BarGridChecker>();
  return *checker;
}

void DeleteBarGridChecker() { checkerSlot().reset(); }

bool IsBarGridComplete(BarGridChecker& checker)
{
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr || GridBarCount(*track) == 0) return false;
  if (NotesOf(*track).count == 0) return true;
  if (LastNotesWithinGrid(*track)) {
    checker.doneByNotes = 1;
    return true;
  }
  // Without a minimum to wait for, the notes alone decide, and the finder has to continue.
  if (checker.minimumDuration <= 0.0f && checker.minimumBarCount <= 0) return false;
  const float elapsed = static_cast<float>(ClockCentiseconds()) / 100.0f - checker.startTime;
  // The default minimum of -1 bars is met by any grid that gets this far.
  return GridBarCount(*track) >= checker.minimumBarCount && checker.hold == 0 && elapsed >= checker.minimumDuration;
}

// --- Notation segments by bar ------------------------------------------------

void FindNotationSegmentsByKey(int32_t key, std::vector<NotationSegmentLocation>& segments)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  NoteArray& notes = track->noteArrays[0];
  const auto collect = [&](const auto& set, uint32_t note, uint8_t setIndex) {
    if (!set.segments) return;
    // The count is limited to the set's capacity so that a wrong count cannot read past its
    // segments.
    const int32_t count = std::min(set.count, set.kCapacity);
    for (int32_t s = 0; s < count; ++s) {
      if (set.segments[s].barIndex == static_cast<uint32_t>(key)) segments.push_back({note, setIndex, s});
    }
  };
  for (int32_t n = 0; n < notes.count; ++n) {
    NoteRecord& note = notes.notes[n];
    if (!IsNoteInstrumentEnabled(note, -1)) continue;
    collect(note.notationSegments, static_cast<uint32_t>(n), 0);
    collect(note.extraNotationSegments, static_cast<uint32_t>(n), 1);
  }
}

void AdvanceBarToVoiceEnds(int32_t& bar, const VoiceEndsWithNote& voiceEndsWithNote)
{
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr || bar < 0 || bar >= GridBarCount(*track)) return;
  // The set holds each staff and voice pair once, so a candidate bar asks about it once however
  // many notes use it. With no pairs the first bar is accepted at once; if no bar is accepted, the
  // index stops at the last one.
  std::set<std::pair<uint8_t, uint8_t>> voices;
  const NoteArray& notes = NotesOf(*track);
  for (int32_t n = 0; n < notes.count; ++n) {
    if (notes.notes[n].voice < kVoicesPerStaff) voices.insert({notes.notes[n].staff, notes.notes[n].voice});
  }
  const auto accepted = [&](int32_t candidate) {
    return std::all_of(voices.begin(), voices.end(),
                       [&](const auto& voice) { return voiceEndsWithNote(candidate, voice.first, voice.second); });
  };
  while (bar + 1 < GridBarCount(*track) && !accepted(bar)) ++bar;
}

// --- Bar-edit mode -------------------------------------------------------------

bool IsBarGridMode() { return document::interactionHooks().ViewMode() == kBarEditViewMode; }

void ExtendBarGrid()
{
  DocumentLockHold hold;
  const document::InteractionHooks& interaction = document::interactionHooks();
  interaction.LeaveHarmonicEditMode();
  interaction.SetViewModeValue(kBarEditViewMode);
  interaction.CursorForPointer();
  InitLoopMarkerRows();
  if (TrackRecord* track = TrackAt(-1)) FillGridForBarEdit(*track);
  // The rebuild comes after the fill so that the timeline can take in the added bars.
  RebuildLoopTimeline();
  document::viewHooks().UpdateTimeScrollBar();
}

void TrimBarGridToNotes()
{
  // Outside bar-edit mode this must do nothing, or it would cut a grid that had not been padded.
  if (!IsBarGridMode()) return;
  DocumentLockHold hold;
  if (TrackRecord* track = TrackAt(-1)) TrimGridToNotes(*track);
  document::interactionHooks().SetViewModeValue(kDefaultViewMode);
  document::panesHooks().ClearTimeline();
  document::viewHooks().UpdateTimeScrollBar();
  document::viewHooks().ClearNoteImageCache(-1);
}
