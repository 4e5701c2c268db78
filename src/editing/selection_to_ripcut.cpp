#include "editing/selection_to_ripcut.h"

#include <algorithm>
#include <vector>

#include "document/document_lock_hold.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/rip_cuts.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "editing/interaction_hooks.h"
#include "editing/note_clipboard.h"
#include "editing/time_range_edits.h"
#include "editing/track_commands.h"
#include "editing/unused_edit_commands.h"
#include "platform/alerts.h"

namespace {

// The note flag that marks the notes being moved between tracks: the
// copies carry it into their track, where they are selected by it.
constexpr uint32_t kNoteMovingBetweenTracks = 0x02;

// Lets the note operations that work on the current Rip (time insertion,
// note placement) work on another track for a while. The selection is
// taken to be the current Rip's, so the caller keeps its own copy.
class WorkOnTrack {
 public:
  explicit WorkOnTrack(int32_t track) : previous_(trackStore().current) { trackStore().current = track; }
  ~WorkOnTrack() { trackStore().current = previous_; }
  WorkOnTrack(const WorkOnTrack&) = delete;
  WorkOnTrack& operator=(const WorkOnTrack&) = delete;

 private:
  int32_t previous_;
};

// Placed notes take their instrument entries from the track they come from.
class ClipboardSource {
 public:
  explicit ClipboardSource(int32_t track) : previous_(NoteClipboard().sourceRipKey)
  {
    NoteClipboard().sourceRipKey = TrackRipKey(track);
  }
  ~ClipboardSource() { NoteClipboard().sourceRipKey = previous_; }
  ClipboardSource(const ClipboardSource&) = delete;
  ClipboardSource& operator=(const ClipboardSource&) = delete;

 private:
  uint32_t previous_;
};

// The selection's items and range, to be put back after work on other
// tracks.
struct SavedSelection {
  std::vector<uint32_t> items;
  float start = -1.0f;
  float end = -1.0f;
};

SavedSelection SaveSelection()
{
  const NoteList& selection = NoteSelection();
  return {{selection.items.begin(), selection.items.begin() + selection.count}, selection.start, selection.end};
}

void RestoreSelection(const SavedSelection& saved)
{
  NoteList& selection = NoteSelection();
  selection.items = saved.items;
  selection.count = static_cast<int32_t>(saved.items.size());
  selection.start = saved.start;
  selection.end = saved.end;
}

// The selected notes of the current Rip, each once, in index order.
std::vector<uint32_t> SelectedNotes(const SavedSelection& saved)
{
  std::vector<uint32_t> notes;
  const int32_t count = TrackAt(-1)->noteArrays[0].count;
  for (const uint32_t n : saved.items) {
    if (n < static_cast<uint32_t>(count)) notes.push_back(n);
  }
  std::sort(notes.begin(), notes.end());
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
  return notes;
}

bool TargetsCanTake(const std::vector<int32_t>& targets, size_t notes)
{
  return std::all_of(targets.begin(), targets.end(), [&](int32_t t) {
    return static_cast<size_t>(TrackAt(t)->noteArrays[0].count) + notes <= static_cast<size_t>(kMaxNotesPerArray);
  });
}

void TakeOverBarLines(const TrackRecord& source, int32_t target)
{
  TrackRecord& record = *TrackAt(target);
  const uint32_t key = TrackRipKey(target);
  document::scriptingHooks().ShiftBarObjects(key, 0, -record.barCount);
  std::copy_n(source.barEnds.get(), source.barCount, record.barEnds.get());
  std::copy_n(source.barValues.get(), source.barCount, record.barValues.get());
  record.barCount = source.barCount;
  record.gridOrigin = source.gridOrigin;
  document::scriptingHooks().ShiftBarObjects(key, 0, record.barCount);
}

// A new RipCut track of the source right after it: its settings, the next
// running name, its bar lines and the toggle. -1 when it cannot be added.
int32_t AddRipCutTrack(int32_t source)
{
  const int32_t at = source + 1;
  if (WVAddTrack(static_cast<uint32_t>(at), 1, 1, 0, 1, 1) < 0) return -1;
  TrackStore& store = trackStore();
  CopyRipTrackSettings(store.records[source], store.records[at]);
  NameNewTrack(store.records[at].name);
  TakeOverBarLines(store.records[source], at);
  store.marks[at] = 1;
  return at;
}

// Pads a target to the source's duration, places a copy of every selected
// note, gives it the source's bar lines when the copies reach past its own
// and sorts it.
void FillTarget(int32_t source, int32_t target, const std::vector<uint32_t>& notes)
{
  const TrackRecord& rip = *TrackAt(source);
  TrackRecord& record = *TrackAt(target);
  const WorkOnTrack work(target);
  const double missing = RipDurationSeconds(source) - RipDurationSeconds(target);
  if (missing > record.secondsPerFrame / 2.0) InsertTime(false, 0.0f, static_cast<float>(missing));
  float latestEnd = 0.0f;
  for (const uint32_t n : notes) {
    latestEnd = std::max(latestEnd, PlaceClipNote(rip.noteArrays[0].notes[n], true, -1, false, nullptr, 0.0f, 1.0f));
  }
  if (record.barCount == 0 || latestEnd > record.barEnds[record.barCount - 1]) TakeOverBarLines(rip, target);
  SortTrackNotes(target, 0, true);
}

// Marks or unmarks notes of a track as being moved.
void MarkNotes(int32_t track, const std::vector<uint32_t>& notes, bool mark)
{
  NoteArray& array = TrackAt(track)->noteArrays[0];
  for (const uint32_t n : notes) {
    uint32_t& flags = array.notes[n].flags;
    flags = mark ? flags | kNoteMovingBetweenTracks : flags & ~kNoteMovingBetweenTracks;
  }
}

// The notes of a track that carry the moving mark, which is cleared.
std::vector<uint32_t> TakeMarkedNotes(int32_t track)
{
  std::vector<uint32_t> marked;
  NoteArray& array = TrackAt(track)->noteArrays[0];
  for (int32_t n = 0; n < array.count; ++n) {
    if ((array.notes[n].flags & kNoteMovingBetweenTracks) != 0) marked.push_back(static_cast<uint32_t>(n));
  }
  MarkNotes(track, marked, false);
  return marked;
}

}  // namespace

bool MoveSelectionToTrack(bool copyOnly, bool storeUndo, int32_t& addedTrack)
{
  addedTrack = -1;
  const int32_t source = ResolveTrack(-1);
  if (source < 0) return false;
  const SavedSelection saved = SaveSelection();
  const std::vector<uint32_t> notes = SelectedNotes(saved);
  if (notes.empty()) return false;
  std::vector<int32_t> targets = ToggledTracks();
  targets.erase(std::remove(targets.begin(), targets.end(), source), targets.end());
  if (storeUndo) {
    std::vector<int32_t> tracks = targets;
    tracks.insert(tracks.begin(), source);
    const NoteIdSet undo = NoteIdSetOfTracks(tracks);
    if (!StoreEditUndoStep(&undo, source, true)) return false;
  }
  {
    const DocumentLockHold hold;
    if (targets.empty()) {
      if (trackStore().count >= kMaxTracks) {
        ShowMessageById(0, "MGS_WVMaxTracksReached");
        return false;
      }
      addedTrack = AddRipCutTrack(source);
      if (addedTrack < 0) return false;
      targets.push_back(addedTrack);
    } else if (!TargetsCanTake(targets, notes.size())) {
      return false;
    }
    {
      const ClipboardSource placedFrom(source);
      for (const int32_t target : targets) FillTarget(source, target, notes);
    }
    RestoreSelection(saved);
    if (!copyOnly) {
      DeleteSelectedNotes(nullptr);
      ClearSelection(true);
    }
  }
  document::viewHooks().RequestRedraw();
  return true;
}

bool CutSelectionToRipCut(int32_t target, bool copyOnly, bool storeUndo)
{
  TrackStore& store = trackStore();
  const int32_t source = ResolveTrack(-1);
  if (source < 0 || target < 0 || target >= store.count) return false;
  const std::vector<uint32_t> selected = SelectedNotes(SaveSelection());
  if (selected.empty()) return false;

  std::vector<uint8_t> toggles(store.marks, store.marks + store.count);
  MarkNotes(source, selected, true);
  std::fill(store.marks, store.marks + store.count, uint8_t{0});
  store.marks[target] = 1;
  int32_t added = -1;
  const bool moved = MoveSelectionToTrack(copyOnly, storeUndo, added);
  int32_t destination = added >= 0 ? added : target;
  if (added >= 0) toggles.insert(toggles.begin() + added, uint8_t{0});
  std::copy(toggles.begin(), toggles.end(), store.marks);
  TakeMarkedNotes(source);
  if (!moved) return false;

  if (TrackAt(source)->noteArrays[0].count == 0 && RemoveTrack(source, false, 1, true)) {
    if (destination > source) --destination;
    store.current = -1;
  }
  editing::interactionHooks().SwitchToRip(destination, false);
  const std::vector<uint32_t> copies = TakeMarkedNotes(destination);
  if (store.current != destination) return true;
  ClearSelection(true);
  for (const uint32_t n : copies) SelectNote(n, true, nullptr, nullptr);
  return true;
}
