/*
 * Fills the function tables through which the document, audio, view, interaction and notes code
 * call the side panes. Most entries are plain function pointers; lambdas stand where a signature
 * has to be adapted, an argument fixed or a variable read at call time. The instrument pane's
 * entries must come after the mixes pane's, because they overwrite two shared entries with
 * versions that serve both panes. The adapters for the loop builder also live here: one rebuilds
 * the timeline as a single lane of bars, another adds records to it, and both share a set of note
 * cursors.
 */
#include "panes/install_panes_hooks.h"

#include <algorithm>
#include <array>
#include <limits>

#include "audio/panes_hooks.h"
#include "document/loop_markers.h"
#include "document/panes_hooks.h"
#include "document/track_store.h"
#include "interaction/panes_hooks.h"
#include "notes/panes_hooks.h"
#include "panes/drop_area.h"
#include "panes/drop_area_drawing.h"
#include "panes/help_bubble.h"
#include "panes/instrument_pane.h"
#include "panes/instrument_pane_drawing.h"
#include "panes/mix_timeline.h"
#include "panes/mixes_pane_drawing.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes/mixes_pane_texts.h"
#include "panes/pane_settings.h"
#include "panes/polling_task.h"
#include "panes/riplist_naming.h"
#include "panes/riplist_removal.h"
#include "panes/riplist_selection.h"
#include "panes/timeline_drawing.h"
#include "panes/timeline_render.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"
#include "view/frame_composition.h"
#include "view/note_drawing_pass.h"
#include "view/panes_hooks.h"

namespace {

// The loop builder's note cursors: one per marker lane and one for the
// current Rip's own bars.
std::array<int32_t, kOwnBarCounterSlot + 1>& loopNoteCursors()
{
  // Lives across calls: PrepareLoopTimelineBars zeroes the cursors and AddLoopTimelineRecord then
  // picks one of them for each record. Slots run from 0 to kOwnBarCounterSlot inclusive, hence the
  // extra element.
  static std::array<int32_t, kOwnBarCounterSlot + 1> cursors{};
  return cursors;
}

// The loop builder's single lane, replacing any lanes: exactly one empty
// block per bar.
void PrepareLoopTimelineBars(const float* barDurations, int32_t count)
{
  // Reset before the early returns, so that a new loop starts from zero cursors even when no lane
  // gets built.
  loopNoteCursors().fill(0);
  // Held to the end of the function: whoever takes TimelineLock finds either the old timeline or
  // the finished bars, not a lane whose durations are still to be filled in.
  MutexHold hold(&TimelineLock);
  if (IsTimelineActive()) ClearTimeline();
  // The old timeline is already gone at this point, so a count of zero or less simply leaves it
  // cleared.
  if (count <= 0) return;
  const int32_t lane = AddTimelineLane(count);
  if (lane < 0) return;
  std::vector<TimelineBlock>& blocks = mixTimeline().lanes[static_cast<size_t>(lane)].blocks;
  // Sets the number of blocks to exactly count whatever the lane came with, so the loop below
  // stays in range. barDurations must hold count values.
  blocks.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) blocks[static_cast<size_t>(i)].barDuration = barDurations[i];
}

void AddLoopTimelineRecord(int32_t entry, int32_t ripCut, int32_t bar, int32_t counterSlot, float fromBar,
                           float toBar, float offset, uint8_t mark)
{
  // A slot outside the cursor array drops the whole record; the test must precede the index.
  if (counterSlot < 0 || counterSlot > kOwnBarCounterSlot) return;
  int32_t& cursor = loopNoteCursors()[static_cast<size_t>(counterSlot)];
  AddTimelineRecord(entry, ripCut, 0, bar, cursor, nullptr, fromBar, toBar, offset, mark);
}

int32_t TimelineDurationFrames(int32_t track)
{
  // Compared in 64 bits before narrowing: a length of 3,000,000,000 frames comes back as
  // 2,147,483,647, where a bare cast would turn it negative.
  return static_cast<int32_t>(
      std::min<int64_t>(GetTimelineDurationFrames(track), std::numeric_limits<int32_t>::max()));
}

void InstallDocumentEntries()
{
  document::PanesHooks& panes = document::panesHooks();
  panes.IsTimelineActive = IsTimelineActive;
  panes.GetTimelineDuration = GetTimelineDuration;
  panes.GetTimelineDurationFrames = TimelineDurationFrames;
  panes.AddTimelineRecord = AddLoopTimelineRecord;
  panes.ClearTimeline = ClearTimeline;
  panes.PrepareLoopTimelineBars = PrepareLoopTimelineBars;
  panes.SumTimelineLanes = SumTimelineLanes;
  // A pair for callers that need the timeline unchanged over several calls: the lock waits without
  // limit, so each LockTimeline needs its UnlockTimeline or other threads stall on TimelineLock.
  panes.LockTimeline = [] { LockMutexTimed(&TimelineLock, kWaitForever); };
  panes.UnlockTimeline = [] { UnlockMutex(&TimelineLock); };
  panes.IsEntryInTimeline = [](int32_t entry, bool orLater) { return IsEntryInTimeline(entry, -1, orLater); };
  panes.GetPaneSessionState = GetPaneSettings;
  panes.SetPaneSessionState = SetPaneSettings;
}

// The timeline's playback and its layers of the frame.
void InstallTimelineEntries()
{
  audio::panesHooks().RenderTimelineEffects = [](float* buffer, uint32_t first, uint32_t end, uint32_t channels,
                                                 int32_t lockDocument) {
    RenderTimelineEffects(buffer, first, end, channels, lockDocument != 0);
  };
  view::PanesHooks& view = view::panesHooks();
  view.DrawTimelineBlocks = [](int32_t& count, const NotePassGeometry& geometry) {
    // TrackAt(-1) is the current track. It can be null, and the blocks are then drawn with a time
    // signature numerator of 0.
    const TrackRecord* current = TrackAt(-1);
    DrawTimelineBlocks(count, geometry, geometry.firstTime, geometry.lastTime,
                       current != nullptr ? current->timeSignatureNumerator : 0);
  };
  view.DrawTimelineOverNotes = [](int32_t& count, const NotePassGeometry& geometry, bool prepare) {
    DrawTimelineOverNotes(count, geometry, prepare, geometry.firstTime, geometry.lastTime, PressedKeys);
  };
}

// The RipList operations: selection, saved positions, references into the
// list, creation, naming and removal.
void InstallRipListEntries()
{
  document::PanesHooks& document = document::panesHooks();
  document.SelectMixesPaneItem = SelectMixesPaneItem;
  document.SaveEntryPosition = SaveEntryPosition;
  document.SyncRipListItemFromTrack = SyncRipListItemFromTrack;
  document.RememberedRipCutIndex = RememberedRipCutIndex;
  document.SetRememberedRipCutIndex = SetRememberedRipCutIndex;
  document.SetMixesPaneSelection = SetMixesPaneSelection;
  document.MustStayLoaded = MustStayLoaded;
  document.ResetRipListReferences = ResetRipListReferences;
  document.RipListEntryRemoved = RipListEntryRemoved;
  document.RipListEntryMoved = RipListEntryMoved;
  document.ScrollMixesPaneToEntry = ScrollMixesPaneToEntry;
  document.BuildInstrumentRowTable = BuildInstrumentRowTable;
  audio::PanesHooks& audio = audio::panesHooks();
  audio.CreateRip = [](const Text16* path) { return CreateRip(path, true, false); };
  audio.RemoveTrackFromRipList = RemoveTrackFromRipList;
  view::panesHooks().SetEntryViewPosition = SetEntryViewPosition;
  interaction::PanesHooks& interaction = interaction::panesHooks();
  interaction.ScaleByViewZoom = ScaleByViewZoom;
  interaction.SelectedEntrySavedPosition = [] { return SavedPositionOfItem(-1, -1); };
  interaction.CreateRipList = CreateRipList;
  interaction.RenameRipList = RenameRipList;
  interaction.RenameRip = RenameRip;
  interaction.RenameRipCut = RenameRipCut;
  interaction.RemoveRipListItem = RemoveRipListItem;
  interaction.ReselectPreviousItem = ReselectPreviousItem;
}

// The mixes pane's layout, pointer and press.
void InstallMixesPaneEntries()
{
  document::PanesHooks& document = document::panesHooks();
  document.LayoutMixesPane = LayoutMixesPane;
  document.ScrollMixesPane = ScrollMixesPane;
  // A stored copy would freeze the value at installation; the lambda reads MixesReorderEntry at
  // each call. The other lambdas that return a variable work the same way.
  document.ReorderDragStartEntry = [] { return MixesReorderEntry; };
  view::PanesHooks& view = view::panesHooks();
  view.MixesPaneLeft = MixesPaneLeft;
  view.MixesPaneBodyRect = MixesPaneBodyRect;
  view.PointerOverMixesPane = [] { return MixesPointer.overPane; };
  view.MixesPaneMouseMoved = MixesPaneMouseMoved;
  view.DrawMixesPanePanels = DrawMixesPanePanels;
  view.DrawMixesPane = DrawMixesPane;
  interaction::PanesHooks& interaction = interaction::panesHooks();
  interaction.MixesPaneMouseDown = MixesPaneMouseDown;
  interaction.MixesPaneMouseUp = MixesPaneMouseUp;
  // This entry and the splitter test below cover the mixes pane alone until
  // InstallInstrumentPaneEntries replaces them.
  interaction.ResetPanePointerState = ResetMixesPaneMouse;
  interaction.IsPointerOverSplitter = IsPointerOverMixesSplitter;
  interaction.SetSidePaneWidth = SetSidePaneWidth;
  interaction.DragInstrumentPaneSplitter = DragInstrumentPaneSplitter;
}

// The instrument pane's rows, layout, pointer, drags and drawing. After the
// mixes pane's entries: the pointer reset (the help bubble's too) and the
// splitter test serve both.
void InstallInstrumentPaneEntries()
{
  document::PanesHooks& document = document::panesHooks();
  document.BuildInstrumentRowTable = BuildInstrumentRowTable;
  document.IsInstrumentPaneTracking = IsInstrumentPaneTracking;
  notes::panesHooks().ScrollInstrumentPaneToInstrument = [](uint16_t instrument) {
    ScrollInstrumentPaneToInstrument(instrument);
  };
  view::PanesHooks& view = view::panesHooks();
  view.InstrumentPaneEdge = InstrumentPaneEdge;
  // Pairs the pointed instrument with the time its hover began; that time is 0 unless the pointer
  // was on the level slider when the pointed instrument changed.
  view.InstrumentHighlight = [] {
    return view::ViewInstrumentHighlight{InstrumentPointer.instrument, InstrumentHoverStartMs};
  };
  view.PointerOverInstrumentPane = [] { return InstrumentPointer.overPane; };
  view.DrawInstrumentRow = DrawInstrumentRow;
  view.DrawInstrumentPane = DrawInstrumentPane;
  view.ScrollInstrumentPane = ScrollInstrumentPane;
  interaction::PanesHooks& interaction = interaction::panesHooks();
  // Despite the names, the first is the hover test run by every pointer movement and the second
  // carries out the press, using what the hover test recorded. The help bubble's pair divides the
  // work the same way.
  interaction.InstrumentPaneMouseDown = InstrumentPaneMouseDown;
  interaction.InstrumentPaneMouseUp = InstrumentPaneMouseUp;
  interaction.IsInstrumentPaneButtonHovered = IsInstrumentPaneButtonHovered;
  interaction.ToggleInstrumentPane = ToggleInstrumentPane;
  // The instrument pane's hover test sets what it finds without clearing the rest, so its record
  // has to be emptied before a pass; a pane left out here could go on reporting the button or row
  // of an earlier position.
  interaction.ResetPanePointerState = [] {
    ResetMixesPaneMouse();
    ResetInstrumentPaneMouse();
    ResetHelpBubbleMouse();
  };
  // The drag mode picks the kind of splitter. Both panes are asked and either may answer, since
  // each has splitters of its own.
  interaction.IsPointerOverSplitter = [](int32_t dragMode) {
    return IsPointerOverMixesSplitter(dragMode) || IsPointerOverInstrumentSplitter(dragMode);
  };
  interaction.DragInstrumentLevelSlider = DragInstrumentLevelSlider;
  interaction.MoveInstrumentRow = MoveInstrumentRow;
  interaction.SetInstrumentPaneHeight = SetInstrumentPaneHeight;
}

// The interactive help's bubble: its layout, drawing and pointer, and the
// Help menu's switch.
void InstallHelpEntries()
{
  view::PanesHooks& view = view::panesHooks();
  view.LayoutHelpBubble = LayoutHelpBubble;
  view.DrawHelpBubble = DrawHelpBubble;
  view.DrawHelpBubbleText = DrawHelpBubbleText;
  view.IsHelpBubbleCompact = IsHelpBubbleCompact;
  interaction::PanesHooks& interaction = interaction::panesHooks();
  interaction.HelpBubbleMouseDown = HelpBubbleMouseDown;
  interaction.HelpBubbleMouseUp = HelpBubbleMouseUp;
  interaction.IsHelpOn = IsHelpOn;
  interaction.ToggleInteractiveHelp = ToggleInteractiveHelp;
}

// The RipList drop area: its layout, drawing, pointer, drop and strip drag.
void InstallDropAreaEntries()
{
  view::PanesHooks& view = view::panesHooks();
  view.LayoutRipListDropText = LayoutRipListDropText;
  view.IsDropAreaShown = IsDropAreaShown;
  view.DrawRipListDropArea = DrawRipListDropArea;
  view.DrawRipListDropText = DrawRipListDropText;
  interaction::PanesHooks& interaction = interaction::panesHooks();
  interaction.UpdateCopyToBarsCount = UpdateCopyToBarsCount;
  interaction.DropActive = [] { return DropActive; };
  interaction.DropAreaPress = DropAreaPress;
  interaction.CaptureDraggedNotes = CaptureDraggedNotes;
  interaction.ApplyCopyToBars = ApplyCopyToBars;
  interaction.ResetDropArea = ResetDropArea;
  interaction.DragDropStrip = DragDropStrip;
  // Read at call time, so the caller gets the strip's top as the latest layout left it.
  interaction.DropAreaTop = [] { return DropStripRect.top; };
}

}  // namespace

void InstallPanesHooks()
{
  InstallDocumentEntries();
  InstallTimelineEntries();
  InstallRipListEntries();
  InstallMixesPaneEntries();
  InstallInstrumentPaneEntries();
  InstallHelpEntries();
  InstallDropAreaEntries();
  // QuitFlag is loaded afresh at each call, so code polling this entry notices the flag once it is
  // raised.
  view::panesHooks().QuitFlag = [] { return QuitFlag.load() != 0; };
}
