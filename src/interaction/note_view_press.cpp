#include "interaction/note_view_press.h"

#include <algorithm>
#include <cmath>

#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/track_store.h"
#include "interaction/note_drag.h"
#include "interaction/pointer_follow.h"
#include "interaction/pointer_hit.h"
#include "interaction/pointer_readout.h"
#include "interaction/selection_backup.h"
#include "interaction/view_layout.h"

uint8_t SpanAnchorFlag = 0;
uint8_t ClickSpanFlag = 0;
float SpanAnchorStart = -1.0f;
float SpanAnchorEnd = -1.0f;
int32_t SelectedBarCount = 0;
std::array<int32_t, kMaxSelectedBars> SelectedBarIndices{};
LongPoint PressPoint;
uint8_t PressConsumedFlag = 0;
uint8_t PendingReselectFlag = 0;

namespace {

constexpr float kSpanTolerance = 0.0001f;

NoteArray* CurrentRipNotes()
{
    TrackRecord* track = TrackAt(-1);
    return track != nullptr ? &track->noteArrays[0] : nullptr;
}

bool NoteInSpan(const NoteRecord& note, float start, float end, bool overlapping)
{
    if (overlapping) return note.end >= start - kSpanTolerance && note.start <= end + kSpanTolerance;
    return note.start >= start - kSpanTolerance && note.end <= end + kSpanTolerance;
}

}  // namespace

SelectionIndexBounds SelectionIndexRange()
{
    const NoteList& selection = NoteSelection();
    if (selection.count <= 0) return {};
    // The selection keeps its indices ascending.
    return {static_cast<int32_t>(selection.items.front()),
            static_cast<int32_t>(selection.items[static_cast<size_t>(selection.count - 1)])};
}

NoteNumberRange SelectedNoteNumberRange(int32_t note)
{
    NoteNumberRange range;
    NoteArray* notes = CurrentRipNotes();
    if (notes == nullptr || note < 0 || note >= notes->count) return range;
    const NoteList& selection = NoteSelection();
    const auto number = static_cast<int32_t>(std::lround(notes->notes[static_cast<size_t>(note)].pitch));
    for (int32_t i = 0; i < selection.count; ++i) {
        if (selection.items[static_cast<size_t>(i)] != static_cast<uint32_t>(note)) continue;
        range.low = std::min(range.low, number);
        range.high = std::max(range.high, number);
    }
    return range;
}

void SelectNotesInSpan(bool overlapping)
{
    NoteList& selection = NoteSelection();
    const float start = selection.start;
    const float end = selection.end;
    const bool timeSpan = TimeSpanValid();
    ClearSelection(false);
    NoteArray* notes = CurrentRipNotes();
    if (notes != nullptr && start >= 0.0f) {
        for (int32_t i = 0; i < notes->count; ++i) {
            NoteRecord& note = notes->notes[static_cast<size_t>(i)];
            if (!IsNoteInstrumentEnabled(note, -1) || !NoteInSpan(note, start, end, overlapping)) continue;
            SelectNote(static_cast<uint32_t>(i), true, nullptr, nullptr);
        }
    }
    selection.start = start;
    selection.end = end;
    SetTimeSpanValid(timeSpan);
}

std::array<uint8_t, 4> SelectionBytes()
{
    return {static_cast<uint8_t>(TimeSpanValid() ? 1 : 0), ClickSpanFlag, PendingReselectFlag, SpanAnchorFlag};
}

void SetSelectionBytes(std::array<uint8_t, 4> bytes)
{
    SetTimeSpanValid(bytes[0] != 0);
    ClickSpanFlag = bytes[1];
    PendingReselectFlag = bytes[2];
    SpanAnchorFlag = bytes[3];
}

int32_t CopySelectedBars(int32_t* bars, int32_t capacity)
{
    const int32_t count = std::clamp(SelectedBarCount, 0, std::max(capacity, 0));
    if (bars != nullptr) std::copy_n(SelectedBarIndices.begin(), count, bars);
    return count;
}

void SetSelectedBars(const int32_t* bars, int32_t count)
{
    SelectedBarCount = bars != nullptr ? std::clamp(count, 0, kMaxSelectedBars) : 0;
    std::copy_n(bars, SelectedBarCount, SelectedBarIndices.begin());
}

void ResetTransientEditState()
{
    PressPoint = {};
    PressConsumedFlag = 0;
    PendingReselectFlag = 0;
    ClickSpanFlag = 0;
    SpanAnchorFlag = 0;
    SpanAnchorStart = -1.0f;
    SpanAnchorEnd = -1.0f;
    SelectedBarCount = 0;
    noteDrag() = NoteDragState{};
    rubberBand() = RubberBandState{};
    PointerFollowDragActive = false;
    BackupSelection(false);
    viewLayout().rowsAreaScroll = 0;
    ResetHoverState();
    ClearPointerInfo();
}
