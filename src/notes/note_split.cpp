#include "notes/note_split.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "document/document_lock_hold.h"
#include "document/document_state.h"
#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_groups.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "notes/editing_hooks.h"
#include "notes/interaction_hooks.h"
#include "notes/note_measures.h"
#include "notes/note_rows.h"
#include "notes/scripting_hooks.h"
#include "notes/view_hooks.h"

namespace {

constexpr int32_t kMaxSplitParts = 8;
// Note flag bits that a split's new part does not inherit: changed (undo
// records it) and automatic phasing off.
constexpr uint32_t kFlagsNotInherited = kNoteChanged | 0x40;

NoteArray* NotesOf(int32_t track)
{
  TrackRecord* record = TrackAt(track);
  return record != nullptr ? &record->noteArrays[0] : nullptr;
}

// The note's record when the track exists.
HarmonicRecord* RecordOf(NoteRecord& note, int32_t track)
{
  return TrackAt(track) != nullptr ? NoteAnalysis(note) : nullptr;
}

// The shortest part a split may leave, and the tolerance by which a note
// must cross a time to be cut there: one frame of the note less 1 ms.
double FrameTolerance(const NoteRecord& note, int32_t track)
{
  return static_cast<double>(NoteSecondsPerFrame(note, track)) - 0.001;
}

// A bound of a range moved outward onto the note's own frame grid (its
// start plus whole frames): a range start down, a range end up. A note that
// crosses the range by less than one of its frames is then not cut, and
// cuts fall between its frames.
double SnapToNoteFrames(const NoteRecord& note, int32_t track, double time, bool rangeEnd)
{
  constexpr double kSlack = 1e-6;  // frames; keeps a bound on the grid where it is
  const double secondsPerFrame = NoteSecondsPerFrame(note, track);
  if (!(secondsPerFrame > 0.0)) return time;
  const double frames = (time - note.start) / secondsPerFrame;
  return note.start + (rangeEnd ? std::ceil(frames - kSlack) : std::floor(frames + kSlack)) * secondsPerFrame;
}

// ResizeNote to a frame count, keeping the harmonics and their multiples.
bool ResizeFrames(HarmonicRecord& record, int32_t frames)
{
  uint8_t multiples[kMaxHarmonics] = {};
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    if (record.harmonics[h] != nullptr) multiples[h] = record.harmonics[h]->multiple;
  }
  if (!ResizeNote(record, frames, 255, nullptr, 0.0)) return false;
  for (int32_t h = 0; h < record.harmonicCount; ++h) record.harmonics[h]->multiple = multiples[h];
  return true;
}

// Calls visit with the first value of every series of per-frame values of
// the record (fundamentals and layer frequencies only when they are per
// frame, that is not in a percussion record).
template <typename Visit>
void ForEachFrameSeries(HarmonicRecord& record, Visit&& visit)
{
  const int32_t frames = HarmonicFrameCount(record);
  const bool percussion = IsPercussionRecord(record);
  if (!percussion && !record.fundamental.empty()) visit(record.fundamental.data());
  if (!percussion && !record.referenceFundamental.empty()) visit(record.referenceFundamental.data());
  if (!record.pan.empty()) visit(record.pan.data());
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    HarmonicLayers* harmonic = record.harmonics[h];
    if (harmonic == nullptr) continue;
    for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
      const size_t offset = static_cast<size_t>(l) * static_cast<size_t>(frames);
      visit(harmonic->amplitudes + offset);
      if (harmonic->phases != nullptr) visit(harmonic->phases + offset);
      if (!percussion && harmonic->frequencies != nullptr) visit(harmonic->frequencies + offset);
    }
  }
}

// The two fundamentals of the last frame before `frame` where both are
// voiced; the default pitch (middle C when 0) for both without one.
std::pair<float, float> PitchBefore(const HarmonicRecord& record, int32_t frame, float defaultPitch)
{
  for (int32_t i = std::min(frame, static_cast<int32_t>(record.fundamental.size())) - 1; i >= 0; --i) {
    const float current = record.fundamental[static_cast<size_t>(i)];
    const float reference = static_cast<size_t>(i) < record.referenceFundamental.size()
                                ? record.referenceFundamental[static_cast<size_t>(i)]
                                : current;
    if (current != 0.0f && reference != 0.0f) return {current, reference};
  }
  const float pitch = defaultPitch != 0.0f ? defaultPitch : kMiddleCFrequency;
  return {pitch, pitch};
}

// Gives the count frames from `first` (silent, just inserted) the pitch
// before them, partial frequencies from it and phases that continue from the
// frame before.
void VoiceNewFrames(HarmonicRecord& record, int32_t first, int32_t count, float defaultPitch, double secondsPerFrame)
{
  const auto [current, reference] = PitchBefore(record, first, defaultPitch);
  const size_t frames = static_cast<size_t>(HarmonicFrameCount(record));
  for (int32_t i = first; i < first + count; ++i) {
    const size_t frame = static_cast<size_t>(i);
    record.fundamental[frame] = current;
    if (frame < record.referenceFundamental.size()) record.referenceFundamental[frame] = reference;
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      HarmonicLayers* harmonic = record.harmonics[h];
      if (harmonic == nullptr || harmonic->frequencies == nullptr) continue;
      const float frequency = PartialFrequency(1, static_cast<float>(h + 1), record.inharmonicity, current);
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
        const size_t slot = static_cast<size_t>(l) * frames + frame;
        harmonic->frequencies[slot] = frequency;
        if (harmonic->phases == nullptr) continue;
        harmonic->phases[slot] =
            frame == 0 ? 0u
                       : AdvancePhasePair(harmonic->phases[slot - 1], harmonic->frequencies[slot - 1], secondsPerFrame);
      }
    }
  }
}

// Moves the note's start (atStart) or end by seconds: the current and first
// pairs by seconds, the unstretched pair by seconds / ratio.
void MoveNoteEdge(NoteRecord& note, bool atStart, double seconds, double ratio)
{
  if (atStart) {
    note.start = static_cast<float>(note.start + seconds);
    note.firstStart = static_cast<float>(note.firstStart + seconds);
    note.unstretchedStart = static_cast<float>(note.unstretchedStart + seconds / ratio);
  } else {
    note.end = static_cast<float>(note.end + seconds);
    note.firstEnd = static_cast<float>(note.firstEnd + seconds);
    note.unstretchedEnd = static_cast<float>(note.unstretchedEnd + seconds / ratio);
  }
}

// A record of the same shape and frame count that reads the layers of
// `record` in place from frame `first` on: only its table and its per-frame
// values (from `first`; the single values of a percussion record whole) are
// its own. Reshaping it to the frames after `first` copies just those, where
// a whole duplicate would copy every frame first. A missing harmonic reads as
// silence with the multiple a duplicate gives it. Null when memory runs out.
std::unique_ptr<HarmonicRecord> BorrowFramesFrom(const HarmonicRecord& record, int32_t first)
{
  try {
    std::unique_ptr<HarmonicRecord> view = RecordShapedLike(record);
    const bool percussion = IsPercussionRecord(record);
    const auto from = [](const auto& values, size_t offset) {
      using Values = std::decay_t<decltype(values)>;
      return offset < values.size() ? Values(values.begin() + static_cast<std::ptrdiff_t>(offset), values.end())
                                    : Values();
    };
    const size_t offset = static_cast<size_t>(first);
    view->fundamental = from(record.fundamental, percussion ? 0 : offset);
    view->referenceFundamental = from(record.referenceFundamental, percussion ? 0 : offset);
    view->pan = from(record.pan, offset);
    view->harmonicBlock.resize(record.harmonicCount);
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      HarmonicLayers& layers = view->harmonicBlock[static_cast<size_t>(h)];
      view->harmonics[h] = &layers;
      const HarmonicLayers* source = record.harmonics[h];
      if (source == nullptr) {
        layers.multiple = static_cast<uint8_t>(h + 1);
        continue;
      }
      layers.multiple = source->multiple;
      if (source->amplitudes != nullptr) layers.amplitudes = source->amplitudes + offset;
      if (source->phases != nullptr) layers.phases = source->phases + offset;
      if (source->frequencies != nullptr) layers.frequencies = source->frequencies + (percussion ? 0 : offset);
    }
    return view;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// The record without n frames from frame g (fromEnd: the last n), built
// apart from it; null when memory runs out. A cut at either end copies only
// the frames kept.
std::unique_ptr<HarmonicRecord> WithoutFrames(const HarmonicRecord& record, bool fromEnd, int32_t g, int32_t n)
{
  const int32_t frames = HarmonicFrameCount(record);
  std::unique_ptr<HarmonicRecord> work;
  if (fromEnd || g == 0) {
    work = BorrowFramesFrom(record, fromEnd ? 0 : n);
  } else {
    work = DuplicateNote(&record, false, false);
    if (work) CutNoteFrames(*work, work->firstFrame + g, n);
  }
  if (!work || !ResizeFrames(*work, frames - n)) return nullptr;
  return work;
}

// Removes n (1 .. frames - g) frames from frame g (fromEnd: the last n) and
// moves the start later by seconds when the cut begins at the first frame of
// the start, else the end earlier. The record is reshaped apart from it and
// the times move only when that worked, so a failure leaves the note whole.
int32_t CutFrames(NoteRecord& note, int32_t track, bool fromEnd, int32_t g, int32_t n, double seconds)
{
  HarmonicRecord& record = *note.analysis;
  const double ratio = UsableStretchRatio(note, track);
  const int32_t frames = HarmonicFrameCount(record);
  std::unique_ptr<HarmonicRecord> work = WithoutFrames(record, fromEnd, g, n);
  if (!work) return kNoteResizeFailed;
  work->firstFrame = record.firstFrame;
  work->endFrame = record.firstFrame + frames - n;
  SwapHarmonicArrays(record, *work);
  const bool startMoves = !fromEnd && g == 0;
  MoveNoteEdge(note, startMoves, startMoves ? seconds : -seconds, ratio);
  return n;
}

// Inserts n (at least 1) frames at frame f (0 .. frames) and moves the
// start earlier (atStart) or the end later by n frames; see CutFrames for
// the copy.
// At most the whole frames between 0 s and the note's start: an extension
// at the start never moves a note before 0 s.
int32_t FramesBeforeStart(const NoteRecord& note, int32_t track, int32_t n)
{
  // A start that is a whole number of frames (within float error) takes
  // all of them.
  constexpr double kFrameSlack = 1e-4;
  const double secondsPerFrame = NoteSecondsPerFrame(note, track);
  const double room = note.start > 0.0f ? std::floor(note.start / secondsPerFrame + kFrameSlack) : 0.0;
  return static_cast<int32_t>(std::min<double>(n, room));
}

int32_t ExtendFrames(NoteRecord& note, int32_t track, bool atStart, int32_t f, int32_t n, float defaultPitch)
{
  HarmonicRecord& record = *note.analysis;
  const double secondsPerFrame = NoteSecondsPerFrame(note, track);
  const double ratio = UsableStretchRatio(note, track);
  const int32_t frames = HarmonicFrameCount(record);
  if (n > std::numeric_limits<int32_t>::max() - frames) return kNoteResizeFailed;
  std::unique_ptr<HarmonicRecord> work = DuplicateNote(&record, false, false);
  if (!work || !ResizeFrames(*work, frames + n)) return kNoteResizeFailed;
  work->firstFrame = record.firstFrame;
  work->endFrame = record.firstFrame + frames + n;
  ForEachFrameSeries(*work, [&](auto* values) {
    std::copy_backward(values + f, values + frames, values + frames + n);
    std::fill(values + f, values + f + n, 0);
  });
  if (!IsPercussionRecord(*work)) VoiceNewFrames(*work, f, n, defaultPitch, secondsPerFrame);
  SwapHarmonicArrays(record, *work);
  const double seconds = n * secondsPerFrame;
  MoveNoteEdge(note, atStart, atStart ? -seconds : seconds, ratio);
  if (atStart) {
    // What the frame slack lets through is float error, not time.
    note.start = std::max(note.start, 0.0f);
    note.firstStart = std::max(note.firstStart, 0.0f);
  }
  note.frequency = NotePitch(note, -1, -1);
  note.pitch = FrequencyToMidi(note.frequency, kReferencePitch);
  return n;
}

// --- Splitting ------------------------------------------------------------

// The times at which SplitNote cuts the note (ascending); none when it is
// not to be split.
std::vector<float> SplitTimes(int32_t parts, uint32_t index, int32_t track, float time, double shortest)
{
  const NoteRecord& note = NotesOf(track)->notes[index];
  if (time >= 0.0f) return {time};
  parts = std::min(parts, kMaxSplitParts);
  const double start = note.start;
  const double length = static_cast<double>(note.end) - start;
  if (parts <= 2 && track == trackStore().current && documentState().view.pointerNote == static_cast<int32_t>(index)) {
    // A pointer within the shortest part of either end (or off the note)
    // splits in the middle.
    double pointer = notes::interactionHooks().PointerTime();
    if (pointer < start + shortest || pointer > note.end - shortest) pointer = start + length / 2.0;
    return {static_cast<float>(pointer)};
  }
  std::vector<float> times;
  for (int32_t k = 1; k < parts; ++k) times.push_back(static_cast<float>(start + k * length / parts));
  return times;
}

// Adds the part of the note from splitTime on as the note after it: a copy
// with its own record (new note id), notation segments and no script
// object, in the note's group; both are cut at the split time.
bool AddPartAfter(int32_t track, uint32_t index, float splitTime)
{
  NoteArray& notes = *NotesOf(track);
  NoteRecord part;
  if (!CopyNoteRecord(notes.notes[index], part, true)) return false;
  part.flags &= ~kFlagsNotInherited;
  if (!WVAddNote(static_cast<uint32_t>(track), 0)) return false;
  NoteRecord* records = notes.notes.get();
  std::move_backward(records + index + 1, records + notes.count - 1, records + notes.count);
  records[index + 1] = std::move(part);
  ShiftNoteReferences(track, index + 1, 1);

  NoteRecord& first = records[index];
  NoteRecord& second = records[index + 1];
  const bool cut = CutNote(first, true, track, 0.0, static_cast<double>(first.end) - splitTime) >= 0 &&
                   CutNote(second, false, track, 0.0, static_cast<double>(splitTime) - second.start) >= 0;
  if (second.groupId != 0) AddToGroup(second.groupId, index + 1, track);
  return cut;
}

// The split itself, without the command's steps.
bool SplitTrackNote(int32_t parts, uint32_t index, int32_t track, float time)
{
  NoteArray* notes = NotesOf(track);
  if (notes == nullptr || index >= static_cast<uint32_t>(notes->count)) return false;
  if (NoteAnalysis(notes->notes[index]) == nullptr) return false;
  const double shortest = std::max(FrameTolerance(notes->notes[index], track), 0.001);
  const std::vector<float> times = SplitTimes(parts, index, track, time, shortest);
  if (times.empty()) return false;
  const NoteRecord& note = notes->notes[index];
  for (const float t : times) {
    if (!(t >= note.start + shortest && t <= note.end - shortest)) return false;
  }
  // Every part must fit, or nothing is split.
  if (static_cast<int64_t>(notes->count) + static_cast<int64_t>(times.size()) > kMaxNotesPerArray) return false;

  UndoRecordNote(TrackRipKey(track), track, static_cast<int32_t>(index));
  size_t added = 0;
  for (auto t = times.rbegin(); t != times.rend() && AddPartAfter(track, index, *t); ++t) ++added;
  for (size_t i = 0; i <= added; ++i) UpdateNoteRowSummary(notes->notes[index + i], 0);
  return added == times.size();
}

// The command's checks and first steps: finds the one selected note and
// stores its undo step (false, nothing changed, when it cannot be).
bool TakeSelectedNoteForSplit(int32_t track, uint32_t& index)
{
  if (WaveLoadActive != 0 || RecordingActive != 0 || RecordingFinishing == 1) return false;
  const TrackRecord* record = TrackAt(track);
  const NoteList& selection = NoteSelection();
  if (record == nullptr || record->frameCount == 0 || selection.count != 1) return false;
  index = selection.items[0];
  if (index >= static_cast<uint32_t>(record->noteArrays[0].count)) return false;
  StopSelectionPlayback(false);
  const NoteIdSet set = NoteIdSetFromNote(track, static_cast<int32_t>(index));
  return StoreEditUndoStep(&set, track, true);
}

void FinishSplitCommand(int32_t track, uint32_t index)
{
  SelectNote(index, false, nullptr, nullptr);
  notes::viewHooks().RenderSelectedNoteImages(true);
  if (notes::interactionHooks().HasTimeSelection()) notes::editingHooks().FitSelectionTimeRange(false);
  SortTrackNotes(track, 0, false);
  document::viewHooks().RequestRedraw();
  WVSetTrackSaved(0, -1);
}

void SortListItems(NoteList& list)
{
  std::sort(list.items.begin(), list.items.begin() + list.count);
}

bool HoldsNote(const NoteList* list, uint32_t note)
{
  return list != nullptr && NoteListContains(*list, note, -1, nullptr);
}

// --- Cropping a list -------------------------------------------------------

struct ListCrop {
  NoteList& list;
  NoteList* other;  // the track's selection list when it is another list
  int32_t track;
  bool cropStart;
  bool cropEnd;
  bool keepOutside;
  bool snap;  // the selection: the range is snapped to each note's frames
  double start;
  double end;
  bool addedToOther = false;
  bool whole = true;

  NoteRecord& Note(uint32_t index) const { return NotesOf(track)->notes[index]; }
  double Start(const NoteRecord& note) const { return snap ? SnapToNoteFrames(note, track, start, false) : start; }
  double End(const NoteRecord& note) const { return snap ? SnapToNoteFrames(note, track, end, true) : end; }

  void AddToOther(uint32_t note)
  {
    if (NoteListAddNote(*other, track, note, false, nullptr)) addedToOther = true;
  }

  // The note at the position leaves the list: deleted from the track, or
  // with keepOutside only taken out of the list. The next item then takes
  // the position.
  void Drop(int32_t position, uint32_t note)
  {
    if (keepOutside) {
      RemoveNoteListItemAt(list, position);
    } else {
      DeleteNote(note, track, kNoRipKey, false);
    }
  }
};

// Cuts the part before the range start off the note at the position; the
// inner part's index, or nothing when the item left the list or stays whole.
std::optional<uint32_t> CropItemStart(ListCrop& crop, int32_t position, uint32_t index)
{
  const NoteRecord& note = crop.Note(index);
  const double tolerance = FrameTolerance(note, crop.track);
  const double start = crop.Start(note);
  if (!(note.start < start - tolerance)) return index;
  if (note.end <= start + tolerance) {
    crop.Drop(position, index);
    return std::nullopt;
  }
  const bool otherHeld = HoldsNote(crop.other, index);
  if (!SplitNote(2, static_cast<int32_t>(index), false, crop.track, static_cast<float>(start))) {
    crop.whole = false;
    return index;
  }
  int32_t& pointer = documentState().view.pointerNote;
  if (crop.track == trackStore().current && pointer == static_cast<int32_t>(index)) pointer = static_cast<int32_t>(index + 1);
  crop.list.items[static_cast<size_t>(position)] = index + 1;
  if (otherHeld) crop.AddToOther(index + 1);
  if (crop.keepOutside) {
    ++index;
  } else {
    DeleteNote(index, crop.track, kNoRipKey, false);
  }
  const NoteRecord& inner = crop.Note(index);
  if (inner.start >= crop.End(inner) - FrameTolerance(inner, crop.track)) {
    crop.Drop(position, index);
    return std::nullopt;
  }
  return index;
}

// Cuts the part after the range end off the note at the position; true
// when the item left the list.
bool CropItemEnd(ListCrop& crop, int32_t position, uint32_t index)
{
  const NoteRecord& note = crop.Note(index);
  const double tolerance = FrameTolerance(note, crop.track);
  const double end = crop.End(note);
  if (!(note.end > end + tolerance)) return false;
  if (note.start >= end - tolerance) {
    crop.Drop(position, index);
    return true;
  }
  const bool otherHeld = HoldsNote(crop.other, index);
  if (!SplitNote(2, static_cast<int32_t>(index), false, crop.track, static_cast<float>(end))) {
    crop.whole = false;
    return false;
  }
  if (!crop.keepOutside) {
    DeleteNote(index + 1, crop.track, kNoRipKey, false);
  } else if (otherHeld) {
    crop.AddToOther(index + 1);
  }
  return false;
}

}  // namespace

// --- Interface ----------------------------------------------------------------

bool SplitNote(int32_t parts, int32_t note, bool takeLock, int32_t track, float time)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return false;
  const bool command = note < 0;
  uint32_t index = static_cast<uint32_t>(note);
  if (command && !TakeSelectedNoteForSplit(t, index)) return false;
  std::optional<DocumentLockHold> lock;
  if (takeLock) lock.emplace();
  if (!SplitTrackNote(parts, index, t, time)) return false;
  if (command) FinishSplitCommand(t, index);
  return true;
}

int32_t CutNote(NoteRecord& note, bool fromEnd, int32_t track, double offset, double seconds)
{
  const HarmonicRecord* record = RecordOf(note, track);
  const double secondsPerFrame = NoteSecondsPerFrame(note, track);
  if (record == nullptr || !(secondsPerFrame > 0.0)) return 0;
  int32_t n = SecondsToNoteFrames(note, track, seconds);
  if (n <= 0) return 0;
  const int32_t frames = HarmonicFrameCount(*record);
  const int32_t g = fromEnd ? 0 : std::max(SecondsToNoteFrames(note, track, offset), 0);
  if (g >= frames) return 0;
  if (n > frames - g) {
    // No more than the frames there are; the times follow the frames.
    n = frames - g;
    seconds = n * secondsPerFrame;
  }
  return CutFrames(note, track, fromEnd, g, n, seconds);
}

int32_t ExtendNote(NoteRecord& note, bool atStart, int32_t track, double offset, double seconds, float defaultPitch)
{
  const HarmonicRecord* record = RecordOf(note, track);
  if (record == nullptr || !(NoteSecondsPerFrame(note, track) > 0.0f)) return 0;
  int32_t n = SecondsToNoteFrames(note, track, seconds);
  if (atStart) n = FramesBeforeStart(note, track, n);
  if (n <= 0) return 0;
  const int32_t frames = HarmonicFrameCount(*record);
  int32_t f = atStart ? 0 : std::max(SecondsToNoteFrames(note, track, offset), 0);
  if (f > frames) {
    if (f - frames > std::numeric_limits<int32_t>::max() - n) return kNoteResizeFailed;
    n += f - frames;
    f = frames;
  }
  return ExtendFrames(note, track, atStart, f, n, defaultPitch);
}

int32_t ExtendNoteByFrames(NoteRecord& note, int32_t frame, int32_t count, bool atStart, int32_t track,
                           uint32_t ripKey, uint32_t noteIndex)
{
  const HarmonicRecord* record = RecordOf(note, track);
  if (record == nullptr || count <= 0 || !(NoteSecondsPerFrame(note, track) > 0.0f)) return 0;
  const int32_t frames = HarmonicFrameCount(*record);
  int32_t f = atStart ? 0 : std::max(frame, 0);
  int32_t n = atStart ? FramesBeforeStart(note, track, count) : count;
  if (n <= 0) return 0;
  if (f > frames) {
    if (f - frames > std::numeric_limits<int32_t>::max() - n) return kNoteResizeFailed;
    n += f - frames;
    f = frames;
  }
  if (ripKey != kNoRipKey) notes::scriptingHooks().ShiftSliceObjects(ripKey, noteIndex, f, n);
  return ExtendFrames(note, track, atStart, f, n, 0.0f);
}

int32_t TrimNoteByFrames(NoteRecord& note, int32_t frame, int32_t count, bool fromEnd, int32_t track,
                         uint32_t ripKey, uint32_t noteIndex)
{
  const HarmonicRecord* record = RecordOf(note, track);
  const double secondsPerFrame = NoteSecondsPerFrame(note, track);
  if (record == nullptr || count <= 0 || !(secondsPerFrame > 0.0)) return 0;
  const int32_t frames = HarmonicFrameCount(*record);
  const int32_t g = fromEnd ? 0 : std::max(frame, 0);
  if (g >= frames) return 0;
  const int32_t n = std::min(count, frames - g);
  if (ripKey != kNoRipKey) {
    notes::scriptingHooks().ShiftSliceObjects(ripKey, noteIndex, fromEnd ? frames - n : g, -n);
  }
  return CutFrames(note, track, fromEnd, g, n, n * secondsPerFrame);
}

bool MergeNotePair(uint32_t a, uint32_t b, bool takeLock)
{
  std::optional<DocumentLockHold> lock;
  if (takeLock) lock.emplace();
  NoteArray* notes = NotesOf(-1);
  if (notes == nullptr || a == b || a >= static_cast<uint32_t>(notes->count) ||
      b >= static_cast<uint32_t>(notes->count)) {
    return false;
  }
  NoteRecord& first = notes->notes[a];
  const NoteRecord& second = notes->notes[b];
  HarmonicRecord* record = NoteAnalysis(first);
  if (record == nullptr) return false;
  const double ratio = UsableStretchRatio(first, -1);
  const float end = second.end;
  int32_t firstStart = 0;
  int32_t firstEnd = 0;
  int32_t secondStart = 0;
  int32_t secondEnd = 0;
  NoteRowFrameRange(first, 0, firstStart, firstEnd, true);
  if (NoteAnalysis(second) != nullptr) {
    NoteRowFrameRange(second, 0, secondStart, secondEnd, true);
  } else {
    secondEnd = SecondsToFrame(-1, second.end);  // a note without frames ends at its time
  }

  const float oldEnds[] = {first.end, first.firstEnd, first.unstretchedEnd};
  if (secondEnd > firstEnd) {
    const int32_t frames = static_cast<int32_t>(std::trunc((secondEnd - firstStart) / ratio + 0.5));
    std::unique_ptr<HarmonicRecord> work = DuplicateNote(record, false, false);
    if (!work || !ResizeFrames(*work, frames)) return false;
    work->firstFrame = record->firstFrame;
    work->endFrame = record->firstFrame + frames;  // the end follows the frames
    SwapHarmonicArrays(*record, *work);
    // The times follow the frames before b's are copied in, which finds
    // where they go through a's stretch ratio.
    first.end = first.firstEnd = end;
    first.unstretchedEnd = static_cast<float>(first.unstretchedStart + (end - first.start) / ratio);
  }
  if (NoteAnalysis(second) != nullptr) {
    const float lastPitch = NoteRowPitchAtFrame(first, 0, firstEnd - 1);
    for (int32_t frame = firstEnd; frame < secondStart; ++frame) {
      for (int32_t h = 0; h < record->harmonicCount; ++h) SetNoteRowHarmonicLevel(first, 0, h, frame, 0.0f);
      SetNoteRowPitchAtFrame(first, 0, frame, false, lastPitch);
    }
    if (!InsertNoteHarmonics(first, 0, second, 0, -1, -1, 0)) {
      first.end = oldEnds[0];
      first.firstEnd = oldEnds[1];
      first.unstretchedEnd = oldEnds[2];
      return false;
    }
  }

  DeleteNote(b, -1, kNoRipKey, false);
  const uint32_t merged = b < a ? a - 1 : a;
  UpdateNoteRowSummary(notes->notes[merged], 0);
  RecheckNotesTuning(static_cast<int32_t>(merged), static_cast<int32_t>(merged));
  return true;
}

bool CropNoteListToRange(NoteList* list, bool cropStart, bool cropEnd, bool keepOutside)
{
  NoteList& cropped = list != nullptr ? *list : NoteSelection();
  const int32_t track = NoteListTrack(cropped);
  if (TrackAt(track) == nullptr) return false;
  if (cropped.count == 0 || cropped.end < 0.0f) return true;
  std::optional<DocumentLockHold> lock;
  if (cropped.keep == 0) lock.emplace();
  NoteList* other = TrackSelectionList(track);
  ListCrop crop{cropped, other != &cropped ? other : nullptr, track, cropStart, cropEnd, keepOutside,
                &cropped == &NoteSelection(), cropped.start, cropped.end};

  for (int32_t position = 0; position < cropped.count;) {
    std::optional<uint32_t> index = cropped.items[static_cast<size_t>(position)];
    if (cropStart) index = CropItemStart(crop, position, *index);
    if (!index || (cropEnd && CropItemEnd(crop, position, *index))) continue;
    ++position;
  }
  if (cropped.keep == 0) SortTrackNotes(track, 0, false);
  if (crop.addedToOther) SortListItems(*crop.other);
  return crop.whole;
}

bool SplitNotesAtTime(int32_t track, NoteList* list, float time)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return false;
  NoteArray& notes = *NotesOf(t);
  NoteList* other = TrackSelectionList(t);
  if (other == list) other = nullptr;
  bool whole = true;
  bool addedToList = false;
  bool addedToOther = false;
  for (int32_t i = 0; i < notes.count; ++i) {
    const NoteRecord& note = notes.notes[i];
    const double tolerance = FrameTolerance(note, t);
    if (NoteAnalysis(note) == nullptr || !(note.start < time - tolerance && note.end > time + tolerance)) continue;
    const uint32_t index = static_cast<uint32_t>(i);
    const bool inList = HoldsNote(list, index);
    const bool inOther = HoldsNote(other, index);
    if (!SplitNote(2, i, false, t, time)) {
      whole = false;
      continue;
    }
    ++i;  // the new part begins at the time
    if (inList) addedToList |= NoteListAddNote(*list, t, index + 1, false, nullptr);
    if (inOther) addedToOther |= NoteListAddNote(*other, t, index + 1, false, nullptr);
  }
  if (addedToList) SortListItems(*list);
  if (addedToOther) SortListItems(*other);
  return whole;
}

void ClearNoteFrames(NoteRecord& note, int32_t frame, int32_t count, const uint8_t* harmonicMask, int32_t track)
{
  HarmonicRecord* record = RecordOf(note, track);
  if (record == nullptr || count <= 0) return;
  const int32_t frames = HarmonicFrameCount(*record);
  const int32_t first = std::max(frame, 0);
  const int32_t end = static_cast<int32_t>(std::min<int64_t>(int64_t{frame} + count, frames));
  for (int32_t h = 0; h < record->harmonicCount; ++h) {
    HarmonicLayers* harmonic = record->harmonics[h];
    if (harmonic == nullptr || (harmonicMask != nullptr && harmonicMask[h] == 0)) continue;
    for (int32_t l = 0; l < record->layerCounts[h]; ++l) {
      uint16_t* amplitudes = harmonic->amplitudes + static_cast<size_t>(l) * static_cast<size_t>(frames);
      if (first < end) std::fill(amplitudes + first, amplitudes + end, uint16_t{0});
    }
  }
}

bool MaskCoversAllHarmonics(const NoteRecord& note, const uint8_t* harmonicMask, int32_t track)
{
  const HarmonicRecord* record = TrackAt(track) != nullptr ? NoteAnalysis(note) : nullptr;
  if (record == nullptr) return false;
  if (harmonicMask == nullptr) return true;
  return std::all_of(harmonicMask, harmonicMask + record->harmonicCount, [](uint8_t byte) { return byte != 0; });
}

bool CropNoteToList(NoteRecord& note, const NoteList& list, int32_t track)
{
  if (list.count == 0 || list.end < 0.0f || RecordOf(note, track) == nullptr) return false;
  const int32_t head = SecondsToNoteFrames(note, track, static_cast<double>(list.start) - note.start);
  const int32_t tail = SecondsToNoteFrames(note, track, static_cast<double>(note.end) - list.end);
  bool trimmed = false;
  if (head > 0) trimmed |= TrimNoteByFrames(note, 0, head, false, track, kNoRipKey, 0) > 0;
  if (tail > 0) trimmed |= TrimNoteByFrames(note, 0, tail, true, track, kNoRipKey, 0) > 0;
  return trimmed;
}

void TrimSilentNoteEnds(NoteRecord& note, int32_t track)
{
  const HarmonicRecord* record = RecordOf(note, track);
  if (record == nullptr) return;
  const auto silent = [&](int32_t i) {
    return SumNoteAmplitudes(note.analysis.get(), note.analysis->firstFrame + i, -1, 0, 0, nullptr) == 0.0f;
  };
  int32_t frames = HarmonicFrameCount(*record);
  int32_t tail = 0;
  while (tail < frames && silent(frames - 1 - tail)) ++tail;
  if (tail > 0) TrimNoteByFrames(note, 0, tail, true, track, kNoRipKey, 0);
  frames = HarmonicFrameCount(*note.analysis);
  int32_t head = 0;
  while (head < frames && silent(head)) ++head;
  if (head > 0) TrimNoteByFrames(note, 0, head, false, track, kNoRipKey, 0);
}

NoteList* TrackSelectionList(int32_t track)
{
  const int32_t t = ResolveTrack(track);
  if (t < 0) return nullptr;
  if (notes::scriptingHooks().ScriptHoldsDocument()) {
    const uint32_t key = TrackSelectionListKey(t, false);
    return key != 0 ? FindNoteList(static_cast<int32_t>(key)) : nullptr;
  }
  return t == trackStore().current ? &NoteSelection() : nullptr;
}
