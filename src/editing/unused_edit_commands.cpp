/*
 * Carries out edits on the current Rip's notes and on whole tracks, and answers small questions
 * about tracks, bar lines and timing. Volume and timing edits run over the selection inside one
 * note operation, which can refuse to start. The commands that work on whole tracks store an undo
 * step first and change nothing if that fails; those that rewrite notes then hold the document
 * lock while they work. Removing a track or splitting a note changes indices and counts, so the
 * loops that do so look them up again in each round.
 */
#include "editing/unused_edit_commands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/interaction_hooks.h"
#include "audio/playback_commands.h"
#include "document/bar_lines.h"
#include "document/document_lock_hold.h"
#include "document/harmonic_record.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_phases.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "editing/direct_note_edits.h"
#include "editing/interaction_hooks.h"
#include "editing/selection_queries.h"
#include "editing/time_range_edits.h"
#include "editing/track_commands.h"
#include "notes/interaction_hooks.h"
#include "notes/note_split.h"
#include "platform/alerts.h"

namespace {

constexpr float kBarTolerance = 0.001f;
constexpr float kCoverTolerance = 0.001f;
// How many indices before the last shown note are searched for a note that ends later.
constexpr int32_t kTrimLookBack = 32;
constexpr int32_t kMoveResizeMode = 4;
constexpr int32_t kUnsetSelectionKey = 0xffff;

// A pitch jump: the windows' note numbers differ by more than this.
constexpr double kJumpSemitones = 0.75;

// The current Rip's notes when they hold the note, else null.
NoteArray* NotesHolding(uint32_t note)
{
  NoteArray* notes = CurrentRipNotes();
  // A negative index arrives here as a huge unsigned number, so the one comparison refuses it as
  // well.
  return notes != nullptr && note < static_cast<uint32_t>(notes->count) ? notes : nullptr;
}

bool ReadingOrRecording() { return WaveLoadActive != 0 || RecordingActive != 0; }

bool IsShown(NoteRecord& note) { return IsNoteInstrumentEnabled(note, ResolveTrack(-1)); }

// The selected notes with the note-operation frame: progress after each.
void EditSelectedNotes(const char* caption, void (*edit)(uint32_t note, double argument), double argument)
{
  editing::InteractionHooks& frame = editing::interactionHooks();
  if (!frame.BeginNoteOperation(caption, false, false, true)) return;
  const NoteList& selection = NoteSelection();
  // With an empty selection the loop does not run, so the percentage below never divides by zero.
  const int32_t count = selection.count;
  for (int32_t k = 0; k < count; ++k) {
    edit(selection.items[k], argument);
    document::interactionHooks().ProgressUpdate(100 * (k + 1) / count);
  }
  frame.EndNoteOperation(false);
}

// --- Splitting at pitch jumps ------------------------------------------------

// A duration in frames of the Rip: trunc(seconds / s + 0.5), at least 1.
int32_t FramesFor(double seconds, double secondsPerFrame)
{
  // For 0.1 seconds at 0.03 seconds per frame this is 3.33 + 0.5, cut to 3. The minimum of 1 keeps
  // the analysis windows from being empty.
  return std::max(static_cast<int32_t>(seconds / secondsPerFrame + 0.5), 1);
}

// The note number of the level-weighted mean fundamental of the w frames
// from index first of the record; false when they carry no weight.
bool WindowNoteNumber(const HarmonicRecord& record, int32_t first, int32_t w, double& number)
{
  double weight = 0.0;
  double weighted = 0.0;
  for (int32_t i = first; i < first + w; ++i) {
    const int32_t frame = record.firstFrame + i;
    const double level = SumNoteAmplitudes(&record, frame, -1, 0, 0, nullptr);
    weight += level;
    weighted += level * NoteFrequencyAtFrame(&record, frame);
  }
  // Silent windows have no mean, and a mean of 0 Hz has no note number.
  if (weight <= 0.0 || weighted <= 0.0) return false;
  // The mean is taken in Hz and converted once: level 3 at 440 Hz and level 1 at 480 Hz give (1320
  // + 480) / 4 = 450 Hz.
  number = FrequencyToNoteNumber(weighted / weight, kReferencePitch);
  return true;
}

// The frame index before the first window of w frames whose note number
// leaves the reference window's (at the skip) by more than the jump; -1
// when none does before the guard at the end.
int32_t FindPitchJump(const HarmonicRecord& record, int32_t skip, int32_t w, int32_t guard)
{
  double reference = 0.0;
  if (!WindowNoteNumber(record, skip, w, reference)) return -1;
  // Keeps the sliding windows inside the record and away from its end. With 90 frames, a guard of
  // 12 and w = 15 the limit is 75, so the last window starts at 74 and ends at 88.
  const int32_t limit = HarmonicFrameCount(record) - std::max(guard, w);
  for (int32_t start = skip + 1; start < limit; ++start) {
    double number = 0.0;
    if (!WindowNoteNumber(record, start, w, number)) continue;
    // The comparison is with the fixed reference and not with the previous window, so a slow glide
    // counts too once it has drifted far enough. Against a reference of 60, a window at 60.8 is a
    // jump and one at 60.75 is not.
    if (std::fabs(number - reference) > kJumpSemitones) return start - 1;
  }
  return -1;
}

// Around the jump, the frame index with the largest change of fundamental
// to the next frame.
int32_t SteepestFrame(const HarmonicRecord& record, int32_t skip, int32_t jump, int32_t w)
{
  const int32_t frames = HarmonicFrameCount(record);
  // A window already leaves the reference when only its later frames have the new pitch, so the
  // real step can lie up to a window's length after the jump index. The search therefore covers w
  // frames to each side, within the skip and the record.
  const int32_t last = std::min(frames - 1, jump + w - 1);
  int32_t steepest = std::max(skip, jump - w);
  double largest = -1.0;
  for (int32_t i = steepest; i <= last && i + 1 < frames; ++i) {
    const int32_t frame = record.firstFrame + i;
    const double change =
        std::fabs(NoteFrequencyAtFrame(&record, frame + 1) - NoteFrequencyAtFrame(&record, frame));
    // Starting from -1 lets the first frame win even without any change, and the strict comparison
    // keeps the earliest of equal changes.
    if (change > largest) {
      largest = change;
      steepest = i;
    }
  }
  return steepest;
}

// One pass over a note with windows of w frames; true when it was split.
bool SplitAtJump(uint32_t index, int32_t skip, int32_t w, int32_t guard, double secondsPerFrame)
{
  NoteRecord& note = CurrentRipNotes()->notes[index];
  const HarmonicRecord& record = *NoteAnalysis(note);
  const int32_t jump = FindPitchJump(record, skip, w, guard);
  if (jump < 0) return false;
  const int32_t frame = SteepestFrame(record, skip, jump, w);
  // The stretch ratio turns record frames into the note's present time: start 2.0, frame 50, ratio
  // 1 and 0.01 seconds per frame split at 2.5 seconds.
  const double time = note.start + frame * NoteStretchRatio(note, -1) * secondsPerFrame;
  return SplitNote(2, static_cast<int32_t>(index), false, -1, static_cast<float>(time));
}

void SplitNoteAtPitchJump(uint32_t index, double secondsPerFrame)
{
  const int32_t frames = HarmonicFrameCount(*NoteAnalysis(CurrentRipNotes()->notes[index]));
  // For 90 frames of 0.01 seconds the skip is min(10, 22) = 10, the wide window max(min(30, 25),
  // 5) = 25, the narrow one 15 and the guard 12. Short notes get a smaller skip and window through
  // the fractions of their length.
  const int32_t skip = std::min(FramesFor(0.1, secondsPerFrame), frames / 4);
  const int32_t wide = std::max(std::min(frames / 3, FramesFor(0.25, secondsPerFrame)), FramesFor(0.05, secondsPerFrame));
  const int32_t narrow = std::min(wide, FramesFor(0.15, secondsPerFrame));
  const int32_t guard = FramesFor(0.12, secondsPerFrame);
  if (SplitAtJump(index, skip, narrow, guard, secondsPerFrame)) return;
  // The wide window is tried only after the narrow one made no split, and only if it differs; an
  // equal width would repeat the same search.
  if (narrow < wide) SplitAtJump(index, skip, wide, guard, secondsPerFrame);
}

// --- Tracks --------------------------------------------------------------------

// Keeps the current Rip on its track after a track was removed; when the
// current track itself went, the track now at its place (or the last) is
// made current.
void FollowRemovedTrack(int32_t removed)
{
  TrackStore& store = trackStore();
  if (removed < store.current) {
    // The current track moved down one place with the removal, so only its index changes and no
    // switch is needed.
    --store.current;
  } else if (removed == store.current) {
    store.current = -1;
    // The count is already the one after the removal: if track 3 of four was current and went,
    // min(3, 2) selects track 2. With no track left, current stays -1.
    if (store.count > 0) editing::interactionHooks().SwitchToRip(std::min(removed, store.count - 1), false);
  }
}

// The bar lines around a time: the index of the first line after it, with
// that line's time and the one before; -1 when no line follows.
int32_t BarLineAfter(float time, float& before, float& after)
{
  const int32_t bar = audio::interactionHooks().FindBarAtTime(time, before, after);
  // The line time filled in by the call decides whether a line follows; a negative one means there
  // is none, whatever index came back.
  return after < 0.0f ? -1 : bar;
}

}  // namespace

// --- Commands ------------------------------------------------------------------

void SetVolumePercentCommand(double percent)
{
  EditSelectedNotes("MGS_adjustingvolume", [](uint32_t note, double value) { SetNoteVolumePercent(note, value); },
                    percent);
}

void AdjustTimingCommand()
{
  EditSelectedNotes("MGS_adjustingtiming", [](uint32_t note, double) { AdjustNoteTiming(note); }, 0.0);
}

void AdjustNoteTiming(uint32_t note)
{
  NoteArray* notes = NotesHolding(note);
  if (notes == nullptr) return;
  NoteRecord& target = notes->notes[note];
  BeginDirectNoteEdit(target);
  if (notes::interactionHooks().HasTimeSelection() && NoteSelection().start < 0.0f) FitSelectionTimeRange(false);
  const float length = target.end - target.start;
  // Carries the present length over to the first times: start 1, end 3 and firstStart 0.5 give a
  // firstEnd of 2.5.
  target.firstEnd = target.firstStart + length;
  target.end = target.start + length;
  // Sorting comes last because it can move the note to another index, after which `target` may
  // refer to a different one.
  SortTrackNotes(-1, 0, true);
}

void TrimSilenceAroundNotes()
{
  const TrackRecord* track = TrackAt(-1);
  if (ReadingOrRecording() || track == nullptr || track->frameCount <= 0) return;
  if (track->noteArrays[0].count == 0) {
    ShowMessageById(0, "ER_WVneed1note");
    return;
  }
  StopSelectionPlayback(false);
  if (!StoreEditUndoStep(nullptr, -1, true)) return;
  {
    const DocumentLockHold hold;
    const NoteArray& notes = *CurrentRipNotes();
    const int32_t first = NextShownNote(0);
    if (first < notes.count) DeleteNotesInRange(false, 0.0f, notes.notes[first].start);
    // Looked up only after the front was cut, since that call can change both the indices and the
    // times of the notes.
    const int32_t last = PreviousShownNote(notes.count - 1);
    if (last >= 0) {
      float latestEnd = notes.notes[last].end;
      // The last shown note in list order need not be the one that ends last, so earlier ones are
      // checked too. With the last at index 100 the search goes back to index 68.
      for (int32_t n = PreviousShownNote(last - 1); n >= 0 && n >= last - kTrimLookBack; n = PreviousShownNote(n - 1)) {
        latestEnd = std::max(latestEnd, notes.notes[n].end);
      }
      // The last argument is a length and not an end time: with the latest end at 58 and a Rip of
      // 60 seconds, 2 seconds from 58 on are handed over.
      DeleteNotesInRange(false, latestEnd, static_cast<float>(RipDurationSeconds(-1)) - latestEnd);
    }
    // Selected notes and bars refer to the track as it was before the cut, so both are dropped.
    ClearSelection(true);
    document::interactionHooks().SetSelectedBars(nullptr, 0);
  }
  WVSetTrackSaved(0, -1);
}

void TransposeTrackNotes(int32_t track, int32_t semitones)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return;
  const int32_t previous = trackStore().current;
  const NoteIdSet undo = NoteIdSetFromTrack(t);
  if (!StoreEditUndoStep(&undo, t, true)) return;
  {
    const DocumentLockHold hold;
    const int32_t count = TrackAt(t)->noteArrays[0].count;
    for (int32_t i = 0; i < count; ++i) {
      NoteRecord& note = TrackAt(t)->noteArrays[0].notes[i];
      const double pitch = FrequencyToNoteNumber(note.frequency, kReferencePitch) + semitones;
      // A note that would leave the range is left as it is, not clamped: with a highest pitch of
      // 96, a note at 95 moved by 2 stays at 95 while its neighbours move.
      if (pitch >= AnalysisTiming.lowestNotePitch && pitch <= AnalysisTiming.highestNotePitch) {
        BeginDirectNoteEdit(note);
        note.frequency = static_cast<float>(NoteNumberToFrequency(pitch, kReferencePitch));
        note.pitch = static_cast<float>(pitch);
        document::interactionHooks().DragNotePitch(t, static_cast<uint32_t>(i), false, false, false, false,
                                                   static_cast<float>(semitones), false, false, false, -1, -1,
                                                   false, false);
        if (HarmonicRecord* record = NoteAnalysis(note)) {
          // Cleared before the phases are rebuilt, so that the rebuild sees the value the record
          // keeps.
          record->inharmonicity = 0.0f;
          RebuildNotePhases(note, t, false);
        }
      }
      document::interactionHooks().ProgressUpdate(100 * (i + 1) / count);
    }
  }
  // Restores the track that was current at the start in case the work on the notes has switched to
  // another.
  if (trackStore().current != previous) editing::interactionHooks().SwitchToRip(previous, false);
}

void ResolveNoteOverlaps()
{
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  if (!StoreEditUndoStep(nullptr, -1, true)) return;
  const DocumentLockHold hold;
  // Only neighbours in the list are compared, and the longer note keeps its extent. Notes at 0-4
  // and 3-10 become 0-3 and 3-10; notes at 0-6 and 5-8 become 0-6 and 6-8. Going left to right, a
  // shortened second note is the first of the next pair.
  for (int32_t i = 0; i + 1 < notes->count; ++i) {
    NoteRecord& a = notes->notes[i];
    NoteRecord& b = notes->notes[i + 1];
    if (a.firstEnd <= b.firstStart) continue;
    if (b.end - b.start > a.end - a.start) {
      // Cutting the first note here would leave it with no length, so the pair stays as it is.
      if (b.start <= a.start) continue;
      a.end = b.start;
      a.firstEnd = b.firstStart;
    } else {
      // The second note ends within the first and would have nothing left after the cut; the
      // overlap stays.
      if (a.end >= b.end) continue;
      b.start = a.end;
      b.firstStart = a.firstEnd;
    }
  }
}

void RemoveToggledTracks()
{
  const std::vector<int32_t> toggled = ToggledTracks();
  if (toggled.empty()) return;
  // Collected before any removal, while the toggled indices still point at the tracks whose notes
  // the undo step needs.
  const NoteIdSet undo = NoteIdSetOfTracks(toggled);
  if (!StoreEditUndoStep(&undo, -1, true)) return;
  // The last remaining track is kept even if it is toggled.
  while (trackStore().count > 1) {
    const int32_t track = FirstToggledTrack();
    // The first toggled track is searched anew each round, as a removal shifts the indices. A
    // failed removal must end the loop, which would otherwise meet the same track again and again.
    if (track < 0 || !RemoveTrack(track, false, 1, true)) break;
    FollowRemovedTrack(track);
  }
}

void SplitAtPitchJumps()
{
  const TrackRecord* track = TrackAt(-1);
  // The frame duration is a divisor in FramesFor, so it has to be positive.
  if (track == nullptr || track->secondsPerFrame <= 0.0) return;
  const double secondsPerFrame = track->secondsPerFrame;
  if (!StoreEditUndoStep(nullptr, -1, true)) return;
  const DocumentLockHold hold;
  // The count is read again each round because a split adds a note; a part placed behind the
  // current index gets its own turn and can be split further.
  for (uint32_t i = 0; i < static_cast<uint32_t>(CurrentRipNotes()->count); ++i) {
    if (NoteAnalysis(CurrentRipNotes()->notes[i]) != nullptr) SplitNoteAtPitchJump(i, secondsPerFrame);
  }
}

// --- Queries and small routines --------------------------------------------------

bool IsMoveResizeMode() { return document::interactionHooks().ViewMode() == kMoveResizeMode; }

std::vector<int32_t> ToggledTracks()
{
  std::vector<int32_t> tracks;
  const TrackStore& store = trackStore();
  for (int32_t t = 0; t < store.count; ++t) {
    if (store.marks[t] != 0) tracks.push_back(t);
  }
  return tracks;
}

int32_t FirstToggledTrack()
{
  const std::vector<int32_t> tracks = ToggledTracks();
  // The list is built in ascending order, so its front is the lowest toggled index.
  return tracks.empty() ? -1 : tracks.front();
}

NoteIdSet NoteIdSetOfTracks(const std::vector<int32_t>& tracks)
{
  int32_t notes = 0;
  // A first round over the tracks finds the size for the set, a second fills it. Each index must
  // belong to an existing track, because the result of TrackAt is used directly.
  for (const int32_t t : tracks) notes += TrackAt(t)->noteArrays[0].count;
  NoteIdSet set(notes);
  for (const int32_t t : tracks) NoteIdSetAddTrack(set, t);
  return set;
}

int32_t FindTrackBySelectionKey(int32_t key)
{
  // Both 0 and 0xffff mean that no key is set, and they match each other: searching for 0 also
  // finds a track that stores 0xffff.
  const auto unset = [](int32_t k) { return k == 0 || k == kUnsetSelectionKey; };
  const TrackStore& store = trackStore();
  for (int32_t t = 0; t < store.count; ++t) {
    const int32_t own = store.records[t].savedSelectionKey;
    if (own == key || (unset(own) && unset(key))) return t;
  }
  return -1;
}

int32_t FirstUnmarkedTrack()
{
  const TrackStore& store = trackStore();
  for (int32_t t = 0; t < store.count; ++t) {
    if ((store.records[t].flags & kTrackNew) == 0) return t;
  }
  return -1;
}

float PlaybackEndTime()
{
  const float end = EditEndTime();
  // The edit end counts only when it lies clearly before the end of the Rip. For a Rip of 60
  // seconds an edit end of 45 is returned, while one of 60 falls through to the stored marker and
  // then to the longest track.
  if (end < RipDurationSeconds(-1) - kBarTolerance) return end;
  const float marker = editing::interactionHooks().StoredEndMarker();
  if (marker >= 0.0f) return marker;
  const TrackRecord* longest = TrackAt(LongestTrack());
  return longest != nullptr ? static_cast<float>(longest->barCount) : 0.0f;
}

int32_t NextNoteAfterBar(uint32_t note, float& time)
{
  time = 0.0f;
  NoteArray* notes = NotesHolding(note);
  if (notes == nullptr) return -1;
  float before = 0.0f;
  float line = 0.0f;
  // Stepping back by the tolerance lets a note that ends on a bar line use that very line: an end
  // of 4.0 searches from 3.999 and finds the line at 4.0, not the one after it.
  if (BarLineAfter(notes->notes[note].end - kBarTolerance, before, line) < 0) {
    // Without a further line the next shown note is taken and `time` stays 0. The result can equal
    // the count, so a caller must check it before using it as an index.
    return std::min(notes->count, NextShownNote(static_cast<int32_t>(note) + 1));
  }
  time = -1.0f;
  for (int32_t n = static_cast<int32_t>(note) + 1; n < notes->count; ++n) {
    NoteRecord& candidate = notes->notes[n];
    const bool shown = IsShown(candidate);
    time = shown ? candidate.start : -1.0f;
    if (shown && candidate.start >= line - kBarTolerance) return n;
  }
  // No shown note starts at or after the line: the last index is returned, with `time` holding
  // that note's start if it is shown and -1 if not.
  return notes->count - 1;
}

int32_t PreviousNoteBeforeBar(uint32_t note, float& time)
{
  time = 0.0f;
  NoteArray* notes = NotesHolding(note);
  if (notes == nullptr) return -1;
  float bound = 0.0f;
  float line = 0.0f;
  // Stepping forward makes a line at the note's own start the bound: a start of 4.0 searches from
  // 4.001, so the line before it is 4.0 and notes ending by 4.001 qualify.
  if (BarLineAfter(notes->notes[note].start + kBarTolerance, bound, line) < 0) {
    return std::max(0, PreviousShownNote(static_cast<int32_t>(note) - 1));
  }
  for (int32_t n = static_cast<int32_t>(note) - 1; n >= 0; --n) {
    NoteRecord& candidate = notes->notes[n];
    if (IsShown(candidate) && candidate.end <= bound + kBarTolerance) {
      // Reports the bar line and not the end of the note found, which may lie earlier.
      time = bound;
      return n;
    }
  }
  // Index 0 is also the answer when no note qualifies; `time` is then still 0.
  return 0;
}

void PadNoteRowsToLength(uint32_t note)
{
  NoteArray* notes = NotesHolding(note);
  if (notes == nullptr) return;
  NoteRecord& target = notes->notes[note];
  HarmonicRecord* record = NoteAnalysis(target);
  const double secondsPerFrame = TrackAt(-1)->secondsPerFrame;
  if (record == nullptr || secondsPerFrame <= 0.0) return;
  const double covered = HarmonicFrameCount(*record) * secondsPerFrame;
  const double length = target.end - target.start;
  if (covered >= length - kCoverTolerance) return;
  // Kept from before the resize, so that the loop below fills only the added frames.
  const int32_t oldEnd = record->endFrame;
  const auto frames = static_cast<int32_t>((length - covered) / secondsPerFrame + record->endFrame + 1);
  if (!ResizeNote(*record, frames, 255, nullptr, 0.0)) return;
  record->endFrame = record->firstFrame + frames;
  const bool percussion = IsPercussionRecord(*record);
  // The added frames are made silent but keep a pitch: fundamentals take the note's frequency,
  // except for percussion. The rows count from firstFrame and may be shorter or empty, hence the
  // size checks, while the harmonic setters take the record's own frame numbers.
  for (int32_t frame = oldEnd; frame < record->endFrame; ++frame) {
    const auto i = static_cast<size_t>(frame - record->firstFrame);
    if (!percussion && i < record->fundamental.size()) record->fundamental[i] = target.frequency;
    if (!percussion && i < record->referenceFundamental.size()) record->referenceFundamental[i] = target.frequency;
    if (i < record->pan.size()) record->pan[i] = 0;
    for (int32_t h = 0; h < record->harmonicCount; ++h) {
      for (int32_t l = 0; l < record->layerCounts[h]; ++l) {
        WVSetNoteAmplitude(record, h, frame, l, 0.0f);
        SetHarmonicPhasePair(*record, h, frame, kNoPhasePair, l);
      }
    }
  }
}

double TimingRamp(double t, double duration, double value, double amount)
{
  if (duration <= 0.0) return value;
  // The change grows evenly and reaches the full percentage at the end: value 2, duration 4 and
  // amount 50 give 2.5 at t = 2 and 3 at t = 4.
  return value + t * amount * (value / duration) / 100.0;
}

double TimingFramePercent(double amount)
{
  const TrackRecord* track = TrackAt(-1);
  // The given percentage of one frame's duration: 50 at 0.01 seconds per frame is 0.005.
  return track != nullptr ? amount * track->secondsPerFrame / 100.0 : 0.0;
}

// The amount is a signed percentage: value 2 with amount -25 gives 1.5.
double TimingScaled(double value, double amount) { return value * (1.0 + amount / 100.0); }

double TimingPeaked(double t, double duration, double value, double amount)
{
  if (duration <= 0.0) return value;
  // The exponent is zero at both ends and largest in the middle, where an amount of 100 doubles
  // the value. With duration 4 and t = 1 the exponent is 0.5, a factor of about 1.41.
  return value * std::pow(2.0, std::min(t, duration - t) * amount / (duration / 2.0) / 100.0);
}
