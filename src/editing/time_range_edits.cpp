/*
 * Turns times in seconds into frame counts and applies them to the current Rip's notes, bar lines
 * and frame total. Copying fills the note clipboard and records its length; pasting reads that
 * length and the clipboard's kind to decide whether a gap is opened before the notes are placed.
 * Inserting through a paste is the same path with the notes left out, and both duplicates chain a
 * copy, an undo step and a paste. The clipboard's kind has to be set before a copy, because it
 * selects which notes are taken.
 */
#include "editing/time_range_edits.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "audio/engine_activity.h"
#include "document/audio_hooks.h"
#include "document/bar_lines.h"
#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_groups.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "editing/note_clipboard.h"
#include "editing/note_list_edits.h"
#include "editing/interaction_hooks.h"
#include "editing/range_grid.h"
#include "editing/view_hooks.h"
#include "platform/alerts.h"
#include "platform/messages.h"

namespace {

// Seconds of slack for comparing float times, so a time that rounding left a hair before a
// boundary still counts as lying on it.
constexpr float kTimeTolerance = 0.0001f;
// A note within this many frames of both range ends lies in the range.
constexpr float kInsideFrames = 1.5f;
// No note is shortened below this many frames.
constexpr float kShortestFrames = 2.0f;

bool ReadingOrRecording()
{
  return WaveLoadActive != 0 || RecordingActive != 0;
}

// The status text of a long edit, from the strings table.
class StatusText {
 public:
  // The shown flag is stored because the destructor tests it again: each BeginBusy is matched by
  // one EndBusy on every way out of the edit, early returns included.
  StatusText(bool shown, const char* identifier) : shown_(shown)
  {
    if (!shown_) return;
    document::interactionHooks().BeginBusy();
    LoadLocalizedString(nullptr, identifier, text_.data(), static_cast<int32_t>(text_.size()));
    StatusTextHook(text_.data());
  }
  ~StatusText()
  {
    if (!shown_) return;
    document::interactionHooks().EndBusy();
    StatusTextHook(nullptr);
  }
  // A copy would call EndBusy a second time for a single BeginBusy.
  StatusText(const StatusText&) = delete;
  StatusText& operator=(const StatusText&) = delete;

 private:
  bool shown_;
  // Holds the text for as long as it is displayed; the destructor passes null to the hook before
  // this buffer goes away.
  std::array<Text16, 256> text_{};
};

// Moves a time that lies at or after the range start back by the length,
// never before the range start.
void MoveBack(float& time, float floor, float start, float length)
{
  if (start <= time + kTimeTolerance) time = std::max(floor, time - length);
}

// Moves three start and end pairs of the note. Each start goes first, since the floor of its end
// is built from the start already moved. With a range from 2 s of length 3 and 0.01 s frames, a
// note from 4 to 5.016 gets start 2, and its end, which would be 2.016, is held at 2.02. An end
// before the range start is not touched.
void MoveNoteBack(NoteRecord& note, float start, float length, float secondsPerFrame)
{
  const float shortest = kShortestFrames * secondsPerFrame;
  for (auto [from, to] : {std::pair{&note.start, &note.end}, std::pair{&note.firstStart, &note.firstEnd},
                          std::pair{&note.unstretchedStart, &note.unstretchedEnd}}) {
    MoveBack(*from, start, start, length);
    MoveBack(*to, std::max(start, *from + shortest), start, length);
  }
}

// The notes inside the range go, in one pass; the others move back.
void DeleteNotesOfRange(int32_t track, float start, float length, float secondsPerFrame)
{
  NoteArray& notes = TrackAt(track)->noteArrays[0];
  const float margin = kInsideFrames * secondsPerFrame;
  std::vector<uint32_t> inside;
  for (int32_t n = 0; n < notes.count; ++n) {
    NoteRecord& note = notes.notes[n];
    if (note.start + margin >= start && start + length > note.end - margin) {
      // Only the index is noted here; deleting inside the loop would shift the notes still to be
      // visited.
      inside.push_back(static_cast<uint32_t>(n));
    } else {
      MoveNoteBack(note, start, length, secondsPerFrame);
    }
  }
  DeleteNotes(track, inside, kNoRipKey);
}

// Lines at or before the start stay, lines up to and including the range end go, later ones move
// back. For lines at 1 to 6 with start 2 and length 2, 3 and 4 go while 5 and 6 become 3 and 4.
// The line at the range end must go, or it would land on the one kept at the start.
void CloseBarGap(int32_t track, float start, float length)
{
  TrackRecord& record = *TrackAt(track);
  for (int32_t b = 0; b < record.barCount;) {
    const float t = record.barEnds[b];
    if (t - kTimeTolerance <= start) {
      ++b;
    } else if (t - kTimeTolerance < start + length) {
      document::scriptingHooks().ShiftBarObjects(TrackRipKey(track), b, -1);
      std::copy(record.barEnds.get() + b + 1, record.barEnds.get() + record.barCount, record.barEnds.get() + b);
      std::copy(record.barValues.get() + b + 1, record.barValues.get() + record.barCount,
                record.barValues.get() + b);
      // The index stays put, because the next line has just slid into this slot.
      --record.barCount;
    } else {
      record.barEnds[b] = std::max(start, t - length);
      ++b;
    }
  }
  if (start <= record.gridOrigin + kTimeTolerance) record.gridOrigin = std::max(start, record.gridOrigin - length);
}

// The pasted length and its frames: an empty stretch of emptyLength, else
// the copied length.
void PastedLength(float emptyLength, float secondsPerFrame, float& length, int32_t& frames)
{
  // An empty stretch is cut down to whole frames and its length follows them: 0.029 s at 0.01 s
  // per frame gives 2 frames and 0.02 s. A copied length stays exact and only its frame count is
  // rounded, so 0.029 s gives 3 frames.
  if (emptyLength != 0.0f) {
    frames = static_cast<int32_t>((emptyLength + kTimeTolerance) / secondsPerFrame);
    length = static_cast<float>(frames) * secondsPerFrame;
  } else {
    length = NoteClipboard().copiedLength;
    frames = static_cast<int32_t>(length / secondsPerFrame + 0.5f);
  }
}

// How many notes cross the time: a gap opened there cuts each in two.
int32_t NotesCrossing(float time)
{
  // Both comparisons are strict, so a note that merely starts or ends at the time is not counted,
  // as nothing would be cut off it.
  const NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return 0;
  int32_t crossing = 0;
  for (int32_t n = 0; n < notes->count; ++n) {
    if (notes->notes[n].start < time && notes->notes[n].end > time) ++crossing;
  }
  return crossing;
}

// Moves later notes and bar lines later by length from position.
bool OpenGapAt(int32_t track, float position, float length)
{
  // The gap is described by a temporary note list spanning it. The list that the insertion returns
  // only tells success, and both lists are deleted here, the range also when the insertion failed.
  const int32_t range = NoteListFromTimeRange(track, true, position, position + length);
  if (range < 0) return false;
  const int32_t inserted = InsertTimeAtNoteList(range, false);
  if (inserted >= 0) DeleteNoteList(inserted);
  DeleteNoteList(range);
  return inserted >= 0;
}

void SelectPastedRange(float position, float length)
{
  NoteList& selection = NoteSelection();
  selection.start = position;
  selection.end = std::min(static_cast<float>(RipDurationSeconds(-1)), position + length);
  selectionModes().timeRange = 1;
  selectionModes().crossTrack = 0;
}

// A duplicate's first steps: the selected span copied (its kind the
// clipboard's) and an undo step of the Rip's notes stored. The span start,
// or -1 when there is nothing to duplicate.
float CopySelectionForDuplicate()
{
  const TrackRecord* record = TrackAt(-1);
  if (record == nullptr) return -1.0f;
  float start = -1.0f;
  float end = -1.0f;
  // The kind is set before the copy because CopyRangeToClipboard chooses its notes by it. Start
  // and end keep their -1 when no span is filled in, which the next check catches.
  NoteClipboard().kind = document::interactionHooks().GetSelectionSpan(start, end, nullptr);
  if (start < 0.0f || end - start <= static_cast<float>(record->secondsPerFrame) / 2.0f) return -1.0f;
  if (!CopyRangeToClipboard(false, start, end - start)) return -1.0f;
  const NoteIdSet notes = NoteIdSetFromTrack(-1);
  return StoreEditUndoStep(&notes, -1, false) ? start : -1.0f;
}

}  // namespace

bool TimeRangeToFrames(float start, float length, int32_t& firstFrame, int32_t& frameCount)
{
  if (start < 0.0f) {
    if (start + length < 0.0f) return false;
    length += start;
    start = 0.0f;
  }
  firstFrame = SecondsToFrame(-1, start);
  // The count is the difference of two converted ends, not a converted length, so ranges that meet
  // at a time also meet at the same frame.
  frameCount = SecondsToFrame(-1, static_cast<double>(start) + length) - firstFrame;
  return frameCount >= 0;
}

bool DeleteNotesInRange(bool quiet, float start, float length)
{
  if (!quiet && IsWaveWorkActive()) return false;
  const int32_t track = ResolveTrack(-1);
  if (track < 0) return false;
  // TimeRangeToFrames clips only its own copies, and the unclipped values would reach the note and
  // bar line moves below.
  if (start < 0.0f) {
    length += start;
    start = 0.0f;
  }
  length = std::min(length, static_cast<float>(RipDurationSeconds(track)) - start);
  int32_t firstFrame = 0;
  int32_t frameCount = 0;
  if (length < 0.0f || !TimeRangeToFrames(start, length, firstFrame, frameCount)) return false;
  TrackRecord& record = *TrackAt(track);
  // Deleting all of a 100-frame Rip takes 99 frames, so one is left.
  if (firstFrame == 0 && frameCount >= record.frameCount) frameCount = std::max(record.frameCount - 1, 0);
  const StatusText status(!quiet, "MGS_WVdeleting");
  {
    const DocumentLockHold hold;
    record.frameCount = std::max(record.frameCount - frameCount, 0);
    DeleteNotesOfRange(track, start, length, static_cast<float>(record.secondsPerFrame));
    if (quiet) return true;
    CloseBarGap(track, start, length);
  }
  document::viewHooks().ZoomToFitRip();
  return true;
}

int32_t InsertTime(bool viaPaste, float position, float length)
{
  if (ReadingOrRecording()) return 0;
  TrackRecord* record = TrackAt(-1);
  if (record == nullptr || record->secondsPerFrame <= 0.0) return 0;
  const auto secondsPerFrame = static_cast<float>(record->secondsPerFrame);
  // Besides refusing tiny lengths, this keeps zero from reaching the paste, where an emptyLength
  // of 0 means pasting the notes.
  if (length <= secondsPerFrame / 2.0f) return 1;
  if (!viaPaste) {
    record->frameCount += static_cast<int32_t>(length / secondsPerFrame + 0.5f);
    return 0;
  }
  NoteClipboardRecord& clipboard = NoteClipboard();
  const int32_t kind = clipboard.kind;
  // The kind is switched for the call so that the paste opens a gap and does not refuse an empty
  // clipboard; it is put back whether or not the paste succeeds.
  clipboard.kind = kClipboardTimeRange;
  const bool pasted = PasteFromClipboard(true, std::max(position, 0.0f), 0.0f, length);
  clipboard.kind = kind;
  return pasted ? 1 : 0;
}

bool CopyRangeToClipboard(bool quiet, float start, float length)
{
  if (IsWaveWorkActive()) return false;
  const int32_t track = ResolveTrack(-1);
  int32_t firstFrame = 0;
  int32_t frameCount = 0;
  if (track < 0 || !TimeRangeToFrames(start, length, firstFrame, frameCount)) return false;
  const StatusText status(!quiet, "MGS_WVcopying");
  NoteClipboardRecord& clipboard = NoteClipboard();
  const NoteList& selection = NoteSelection();
  bool copied = false;
  if (clipboard.kind == kClipboardTimeRange && !quiet) {
    const TemporaryRangeList range(track, selection.start, selection.end);
    if (!range.Valid()) {
      ShowMessage(nullptr, u"There was a problem adding notes to the clipboard (2).", 0);
      return false;
    }
    copied = CopyNotesInRange(false, nullptr, false, nullptr, FindNoteList(range.Key()), start, length);
  } else {
    copied = CopyNotesInRange(quiet, nullptr, false, nullptr, &selection, start, length);
  }
  // Length and source Rip are recorded only after a successful copy, as later pastes size their
  // gap from that length.
  if (!copied) return false;
  clipboard.copiedLength = length;
  clipboard.sourceRipKey = TrackRipKey(track);
  return true;
}

// A note from 1 to 5 s with a span of 2 to 4 s counts at both ends, since it leaves two extra
// parts. When start equals end there is one cut, counted once.
bool PasteFitsCurrentRip(float start, float end)
{
  const NoteClipboardRecord& clipboard = NoteClipboard();
  size_t added = clipboard.notes.size();
  if (clipboard.kind == kClipboardTimeRange) {
    added += static_cast<size_t>(NotesCrossing(start));
    if (end > start) added += static_cast<size_t>(NotesCrossing(end));
  }
  return CurrentRipHasRoomFor(added);
}

bool PasteFromClipboard(bool quiet, float position, float length, float emptyLength)
{
  NoteClipboardRecord& clipboard = NoteClipboard();
  if (ReadingOrRecording() || clipboard.kind == kClipboardEmpty) return false;
  const int32_t track = ResolveTrack(-1);
  position = std::max(position, 0.0f);
  int32_t firstFrame = 0;
  int32_t frameCount = 0;
  if (track < 0 || !TimeRangeToFrames(position, length, firstFrame, frameCount)) return false;
  TrackRecord& record = *TrackAt(track);
  if (record.secondsPerFrame <= 0.0) return false;
  const auto secondsPerFrame = static_cast<float>(record.secondsPerFrame);
  const bool busyShown = !quiet && !IsEngineBusy();
  const bool placesNotes = emptyLength == 0.0f;
  const bool opensGap = clipboard.kind == kClipboardTimeRange;
  {
    const DocumentLockHold hold;
    // Every note must find its place before the paste changes anything.
    NoteArrayCopy copies;
    const bool prepared =
        !placesNotes || (PasteFitsCurrentRip(position, position) && PrepareArrayInsert(nullptr, position, 1.0f, copies));
    if (!prepared) return false;
    float pasted = 0.0f;
    int32_t frames = 0;
    PastedLength(emptyLength, secondsPerFrame, pasted, frames);
    // A time range takes its own frames, so the music after it keeps its
    // place inside the Rip.
    const int32_t added = opensGap ? frames : 0;
    // In a Rip of 1000 frames, 200 frames pasted at frame 900 give 1200 for a time range, but 1100
    // for plain notes, which only extend the Rip as far as they reach.
    record.frameCount = std::max({record.frameCount + added, firstFrame + frames, 0});
    const StatusText status(busyShown, "MGS_WVpasting");
    WVBeginGroupUpdate(track);
    // The gap opens before the notes are placed; the other way round, the pasted notes would be
    // moved later as well.
    if (opensGap) OpenGapAt(track, position, pasted);
    if (placesNotes && !PlacePreparedNotes(quiet, nullptr, std::move(copies), !quiet, position, 1.0f)) {
      WVEndGroupUpdate(track);
      return false;
    }
    WVEndGroupUpdate(track);
    ExtendCurrentBarLines();
    document::viewHooks().ClearNoteImageCache(-1);
    if (!quiet && opensGap && placesNotes) SelectPastedRange(position, pasted);
  }
  if (busyShown) {
    document::viewHooks().ZoomToFitRip();
    if (selectionModes().timeRange != 0) editing::viewHooks().KeepTimeVisible(false, NoteSelection().end, NoteSelection().end);
  }
  return true;
}

bool DuplicateSelectionLater()
{
  constexpr float kDuplicateOffset = 0.5f;
  const float start = CopySelectionForDuplicate();
  return start >= 0.0f && PasteFromClipboard(false, start + kDuplicateOffset, 0.0f, 0.0f);
}

// Copy and undo step come before the switch because both work on the current Rip, which is still
// the source then. The paste takes the DocumentLock again within this hold, so it relies on nested
// holds.
bool DuplicateSelectionIntoRip(int32_t rip, float position)
{
  const DocumentLockHold hold;
  document::audioHooks().StopWavePlayback(false);
  if (CopySelectionForDuplicate() < 0.0f) return false;
  if (!editing::interactionHooks().SwitchToRip(rip, false)) return false;
  return PasteFromClipboard(false, position, 0.0f, 0.0f);
}
