/*
 * Carries out the note view's editing, transfer, clipboard and playback keys on the current
 * selection. Delete and paste hold the document lock, have an undo step stored before notes go,
 * and mark the Rip as modified at the end. Pitch steps and grouping run between BeginNoteOperation
 * and EndNoteOperation instead. The arrows change their meaning with the transfer mode, and edits
 * that can be heard finish with PreviewSelection. A cut is a copy followed by the ordinary delete,
 * so it passes the delete's guards too.
 */
#include "interaction/view_key_commands.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/engine_activity.h"
#include "audio/playback_commands.h"
#include "audio/recording.h"
#include "document/bar_lines.h"
#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/note_groups.h"
#include "document/note_id_set.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/track_store.h"
#include "document/undo_modes.h"
#include "document/undo_store.h"
#include "editing/effect_commands.h"
#include "editing/harmonic_transfer.h"
#include "editing/note_clipboard.h"
#include "editing/note_join.h"
#include "editing/note_list_edits.h"
#include "editing/percussion_buffer.h"
#include "editing/selection_queries.h"
#include "editing/time_range_edits.h"
#include "editing/track_commands.h"
#include "interaction/harmonic_edit_mode.h"
#include "interaction/note_drag.h"
#include "interaction/note_operation.h"
#include "interaction/note_view_press.h"
#include "interaction/pointer_hit.h"
#include "interaction/progress_message.h"
#include "interaction/selection_span.h"
#include "interaction/view_cursor.h"
#include "interaction/view_keys.h"
#include "interaction/view_layout.h"
#include "interaction/view_menus.h"
#include "notes/note_split.h"
#include "platform/alerts.h"
#include "platform/key_state.h"
#include "view/note_image_cache.h"

namespace {

constexpr uint8_t kPlaybackFlagBit = 0x80;
constexpr int32_t kAllLayers = 255;
constexpr float kNoteEndTolerance = 0.001f;

// The threshold a span must exceed to be copied or deleted: with 0.01 seconds per frame it is
// 0.005 seconds. Without a track it is 0, and any span of positive length passes.
float HalfFrame()
{
    const TrackRecord* track = TrackAt(-1);
    return track != nullptr ? static_cast<float>(track->secondsPerFrame / 2) : 0.0f;
}

// Callers preset start and end to -1 before asking for the span, so a span that was never filled
// in fails the first test.
bool SpanLongerThanHalfFrame(float start, float end) { return start >= 0.0f && end - start > HalfFrame(); }

bool NotesSelected() { return NoteSelection().count > 0; }

void MarkCurrentRipModified() { WVSetTrackSaved(0, -1); }

// Selected notes and no time span: the delete acts on the notes, after any
// pending transfer has been carried out. False when a transfer was refused
// or failed (the notes are kept); stepStored tells whether a transfer
// stored the undo step.
bool ApplyPendingTransfers(int32_t code, const NoteIdSet& undoSet, bool& stepStored)
{
    CloseAllMenus(false);
    // Three things ask for the percussion transfer: the code -1, Shift held during any delete, or
    // the percussion transfer mode being on.
    const bool toPercussion = code == kViewKeyDeleteToPercussion || IsKeyDown(kKeyShift) || IsPercussionTransferMode();
    // Both transfers or none: the band notes must fit before the harmonic
    // transfer changes anything.
    if (toPercussion && !PercussionTransferFits()) {
        ShowMessageById(0, "ER_WVeditnotelimit");
        return false;
    }
    // An amount of 0 means that nothing is pending, so the mode alone neither transfers nor stores
    // a step.
    if (IsHarmonicTransferMode() && HarmonicTransferAmount() != 0.0f) {
        if (!TransferHarmonics(2, true, &undoSet)) return false;
        stepStored = true;
    }
    if (toPercussion) {
        if (!TransferPercussion(kAllLayers, &undoSet)) return false;
        stepStored = true;
    }
    return true;
}

// False, with nothing deleted, when the undo step could not be stored.
bool DeleteSelectedNotesCut(const NoteIdSet& undoSet, bool stepStored)
{
    // The step comes before the cut, so that undo brings back the notes
    // whole.
    if (!stepStored && !StoreEditUndoStep(&undoSet, -1, true)) return false;
    CropNoteListToRange(nullptr, true, true, false);
    int32_t lastIndex = -1;
    DeleteSelectedNotes(&lastIndex);
    ClearSelection(true);
    return true;
}

// The notes of the time span go, with one undo step, and the span
// collapses to its start. False, with nothing deleted, when the undo step
// could not be stored.
bool DeleteTimeSpanNotes(float start)
{
    if (!DeleteNoteListRange(static_cast<int32_t>(NoteSelection().key), true)) return false;
    NoteSelection().start = start;
    NoteSelection().end = start;
    SortTrackNotes(trackStore().current, 0, true);
    ClearNoteImageCache(-1);
    return true;
}

// The arrows' shared refusals.
bool ArrowAllowed()
{
    const TrackRecord* track = TrackAt(-1);
    return NotesSelected() && track != nullptr && track->noteArrays[0].count > 0 && !KeyEngineBusy() &&
           KeyPlaybackAllowed() && ClickSpanFlag == 0;
}

void EnterTransferForKey(int32_t direction)
{
    EnterTransferMode(direction);
    RefreshMenus(-1, true);
}

void StepTransferForKey(int32_t step)
{
    StepHarmonicTransfer(step);
    RefreshMenus(-1, true);
}

void PreviewTransferForKey(float amount)
{
    PreviewHarmonicTransfer(amount);
    RefreshMenus(-1, true);
}

// Left, Right and their Control forms: the preview amounts, or the layers
// moved in percussion transfer mode.
void SideArrow(int32_t index, bool control)
{
    // The row is picked by Control and the column by direction: Control with Right reads
    // kAmounts[1][1], 1.2, six times the plain step.
    static constexpr float kAmounts[2][2] = {{-0.2f, 0.2f}, {-1.2f, 1.2f}};
    // The signs run against those of the amounts: Left passes 1 and Right -1, or 255 and -255 with
    // Control.
    static constexpr int32_t kLayers[2][2] = {{1, -1}, {kAllLayers, -kAllLayers}};
    if (IsHarmonicTransferMode()) {
        PreviewTransferForKey(kAmounts[control ? 1 : 0][index]);
    } else if (IsPercussionTransferMode()) {
        TransferPercussion(kLayers[control ? 1 : 0][index], nullptr);
        RefreshMenus(-1, true);
    }
}

// Moves every selected note by semitones in one undoable operation; with
// Option the notes at the selection's ends glide into their unselected
// neighbours.
void StepSelectedPitch(float semitones)
{
    // When the operation cannot begin, nothing has changed and EndNoteOperation must not be
    // called; every path below this line reaches it.
    if (!BeginNoteOperation(nullptr, false, false, true)) return;
    const NoteList& selection = NoteSelection();
    // The loop walks its own copy of the note ids, so a selection that changes during the drags
    // cannot upset it.
    const std::vector<uint32_t> notes(selection.items.begin(), selection.items.begin() + selection.count);
    float spanStart = 0.0f;
    float spanEnd = 0.0f;
    GetSelectionSpan(spanStart, spanEnd, nullptr);
    const bool glide = IsKeyDown(kKeyOption);
    const int32_t track = trackStore().current;
    const NoteArray& array = TrackAt(track)->noteArrays[0];
    const auto count = static_cast<int32_t>(notes.size());
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t note = notes[static_cast<size_t>(k)];
        // Ends are compared with a tolerance: for a span starting at 1.0, a note starting at
        // 1.0005 counts as being at the start and one at 1.002 does not. A note that reaches both
        // ends glides on both sides.
        const bool glideStart = glide && std::fabs(array.notes[note].start - spanStart) < kNoteEndTolerance;
        const bool glideEnd = glide && std::fabs(array.notes[note].end - spanEnd) < kNoteEndTolerance;
        document::interactionHooks().DragNotePitch(track, note, glideStart, glideEnd, false, false, semitones, glide,
                                                   glide, false, -1, -1, true, false);
        // Counting from k + 1 makes the last note report 100: four notes give 25, 50, 75 and 100.
        ProgressUpdate(100 * (k + 1) / count, nullptr, false);
    }
    EndNoteOperation(false);
    PreviewSelection();
}

// Down, Up and their Control forms: transfer previews in harmonic transfer
// mode, pitch steps otherwise.
void VerticalArrow(float semitones, float amount)
{
    // In harmonic transfer mode the pitch is never stepped from here: with an amount set the
    // preview moves, and with an amount of 0 the menus are merely refreshed.
    if (IsHarmonicTransferMode()) {
        if (HarmonicTransferAmount() != 0.0f) {
            PreviewTransferForKey(amount);
        } else {
            RefreshMenus(-1, true);
        }
        return;
    }
    StepSelectedPitch(semitones);
}

}  // namespace

bool KeyEngineBusy() { return IsWaveWorkActive(); }

bool KeyPlaybackAllowed()
{
    bool selectionOnly = false;
    // The call on the left fills in selectionOnly, so the two operands must keep this order.
    return !IsWavePlaybackActive(true, nullptr, &selectionOnly) || selectionOnly;
}

void PreviewSelection(const NoteList* list)
{
    if (!NotesSelected() || !KeyPlaybackAllowed()) return;
    const TrackRecord* track = TrackAt(-1);
    const bool flag = track != nullptr && (track->flags & kPlaybackFlagBit) != 0;
    StartPlayback(true, list, false, true, flag, false, -1.0f, -1.0f);
}

void DeleteSelectionForKey(int32_t code)
{
    if (KeyEngineBusy() || ClickSpanFlag != 0) return;
    StopSelectionPlayback(false);
    // Taken before the transfers and the crop, so that the set holds the notes as they were
    // selected when the key came.
    const NoteIdSet undoSet = NoteIdSetFromList(false, nullptr);
    // A valid time span takes precedence: even with notes selected, the delete then works on the
    // span and skips the pending transfers.
    const bool onNotes = NotesSelected() && !TimeSpanValid();
    bool stepStored = false;
    if (onNotes && !ApplyPendingTransfers(code, undoSet, stepStored)) return;
    float start = -1.0f;
    float end = -1.0f;
    GetSelectionSpan(start, end, nullptr);
    // Both kinds of delete stop here during a drag, or when the span is no longer than half a
    // frame.
    if (noteDrag().mode != kDragNone || !SpanLongerThanHalfFrame(start, end)) return;
    {
        // The inner block limits the hold to the deletion and the bar lines; it is released before
        // the hover and the saved state are updated, and on the early return as well.
        const DocumentLockHold hold;
        const bool deleted = onNotes ? DeleteSelectedNotesCut(undoSet, stepStored) : DeleteTimeSpanNotes(start);
        if (!deleted) return;
        ExtendCurrentBarLines();
    }
    // The hovered note may be among those just deleted, so its index must not be kept.
    SetHoveredNote(-1);
    MarkCurrentRipModified();
}

void SelectAllForKey(bool onlyHarmonic, bool onlyPercussion)
{
    StopSelectionPlayback(false);
    const DocumentLockHold hold;
    SelectAllNotes(onlyHarmonic, onlyPercussion);
    // Selecting notes replaces a selection of bars, so the bar count goes back to 0.
    SelectedBarCount = 0;
}

void CopySelectionForKey(bool cut)
{
    if (KeyEngineBusy()) return;
    float start = -1.0f;
    float end = -1.0f;
    NoteClipboardRecord& clipboard = NoteClipboard();
    const int32_t previousKind = clipboard.kind;
    // The copy reads the new kind; a copy of nothing keeps the old one, so
    // that the next paste treats the clipboard as what it holds.
    clipboard.kind = GetSelectionSpan(start, end, nullptr);
    // The length is tested first, so a span that is too short never reaches the clipboard's
    // contents.
    const bool copied = SpanLongerThanHalfFrame(start, end) && CopyRangeToClipboard(false, start, end - start);
    if (!copied) {
        clipboard.kind = previousKind;
        return;
    }
    // A new copy cancels a paste that was waiting for its click; left set, it would keep
    // CursorForPointer on the adjust cursor.
    PendingPasteKind = 0;
    // Reached only after a successful copy, so a failed cut deletes nothing. The Backspace code
    // does not itself ask for the percussion transfer, though a held Shift still does.
    if (cut) DeleteSelectionForKey(kViewKeyBackspace);
}

void PasteForKey()
{
    const int32_t kind = NoteClipboard().kind;
    if (KeyEngineBusy() || kind == kClipboardEmpty) return;
    float start = -1.0f;
    float end = -1.0f;
    GetSelectionSpan(start, end, nullptr);
    // Unlike copy and delete, a paste accepts a span of no length, so it can insert at a single
    // position; a start still at -1 means there is no target.
    if (start < 0.0f) return;
    StopSelectionPlayback(false);
    {
        const DocumentLockHold hold;
        // The whole paste or nothing: the notes must fit before the step is
        // stored and the target's notes go.
        if (!PasteFitsCurrentRip(start, end)) {
            ShowMessageById(0, "ER_WVeditnotelimit");
            return;
        }
        const int32_t track = trackStore().current;
        // One undo step holds the target's notes before the paste changes
        // anything, the paste included.
        bool stored = false;
        // For a time range the deletion stores the undo step itself. For other kinds the step is
        // stored explicitly, and no notes are deleted before PasteFromClipboard runs.
        if (kind == kClipboardTimeRange) {
            WVBeginGroupUpdate(track);
            stored = DeleteNoteListRange(static_cast<int32_t>(NoteSelection().key), true);
        } else {
            const NoteIdSet undoSet = NoteIdSetFromList(false, nullptr);
            stored = StoreEditUndoStep(&undoSet, -1, true);
        }
        if (stored) PasteFromClipboard(false, start, end - start, 0.0f);
        // The group update is closed before the failure return, so that an undo step that could
        // not be stored does not leave it open.
        if (kind == kClipboardTimeRange) WVEndGroupUpdate(track);
        if (!stored) return;
    }
    PreviewSelection();
    MarkCurrentRipModified();
}

void GroupSelectionForKey(bool group)
{
    if (!BeginNoteOperation(nullptr, false, false, true)) return;
    if (group) {
        WVGroupNotes(NoteSelection());
    } else {
        WVUngroupNotes(NoteSelection());
    }
    EndNoteOperation(false);
}

void DigitKey(int32_t code)
{
    if (!NotesSelected() || KeyEngineBusy() || !KeyPlaybackAllowed()) return;
    // Without a note in the harmonic editor, the digits set the stereo position in this mode too.
    if (ViewMode == kViewModeHarmonicEdit && document::interactionHooks().HarmonicEditHasNote()) {
        // The digits 1 to 9 become the layers 0 to 8.
        ToggleHarmonicLayer(code - kViewKeyDigit1);
        return;
    }
    constexpr int32_t kStep = 32;
    constexpr int32_t kLimit = 127;
    constexpr int32_t kScale = 256;
    // Digit 5 is the centre, 0; digit 7 gives 2 * 32 * 256 = 16384. Digit 9 would reach 128 * 256
    // = 32768, one more than int16_t holds, so it is limited to 127 first and gives 32512; digit 1
    // gives -32512.
    const int32_t position = std::clamp((code - kViewKeyDigit5) * kStep, -kLimit, kLimit) * kScale;
    SetStereoPosition(static_cast<int16_t>(position));
    PreviewSelection();
}

void StereoStepKey(int32_t step)
{
    if (!NotesSelected() || KeyEngineBusy() || !KeyPlaybackAllowed()) return;
    AdjustStereoPosition(static_cast<int16_t>(step));
    PreviewSelection();
}

void PlayKey()
{
    if (!IsEngineBusy()) PreviewSelection();
}

void StopKey()
{
    if (IsEngineBusy()) StartRecording(false);
    DeleteTempPlaybackFiles();
    if (IsWavePlaying(false)) StopWavePlayback(true);
}

void FinishTransferKey()
{
    // Outside the transfer modes the key does nothing at all, and open menus stay open.
    if (!IsHarmonicTransferMode() && !IsPercussionTransferMode()) return;
    CloseAllMenus(false);
    LeaveTransferMode(false);
}

void JoinKey() { JoinNotesCutAtSpan(); }

void ArrowKey(int32_t code)
{
    // One test covers entering a transfer, the previews and the pitch steps, so all of them need
    // selected notes.
    if (!ArrowAllowed()) return;
    switch (code) {
    case kViewKeyLeft + kViewKeyShiftStep: EnterTransferForKey(-1); return;
    case kViewKeyRight + kViewKeyShiftStep: EnterTransferForKey(1); return;
    case kViewKeyDown + kViewKeyShiftStep: StepTransferForKey(-1); return;
    case kViewKeyUp + kViewKeyShiftStep: StepTransferForKey(1); return;
    case kViewKeyLeft: SideArrow(0, false); return;
    case kViewKeyRight: SideArrow(1, false); return;
    case kViewKeyLeft + kViewKeyControlStep: SideArrow(0, true); return;
    case kViewKeyRight + kViewKeyControlStep: SideArrow(1, true); return;
    case kViewKeyDown: VerticalArrow(-1.0f, -0.2f); return;
    case kViewKeyUp: VerticalArrow(1.0f, 0.2f); return;
    // With Control the pitch moves by 12 semitones, an octave.
    case kViewKeyDown + kViewKeyControlStep: VerticalArrow(-12.0f, -1.2f); return;
    case kViewKeyUp + kViewKeyControlStep: VerticalArrow(12.0f, 1.2f); return;
    // The semitone codes skip VerticalArrow, so they step the pitch even in harmonic transfer
    // mode, where Up and Down would change the preview.
    case kViewKeySemitoneDown: StepSelectedPitch(-1.0f); return;
    case kViewKeySemitoneUp: StepSelectedPitch(1.0f); return;
    default: return;
    }
}

void TogglePlaybackMode()
{
    SetPlaybackMode(PlaybackMode() == kPlaybackModeWhole ? kPlaybackModeSelection : kPlaybackModeWhole, false);
}

void ToggleMoveDrawTool() { SetViewMode(ViewMode == kViewModeMoveResize ? kViewModeDrawPitch : kViewModeMoveResize); }

void ResetPitchAxisMode() { ResetScaleMode(false); }
