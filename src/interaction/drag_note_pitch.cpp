/*
 * Shifts a note's pitch by scaling the fundamental of its analysis frames, and offers helpers that
 * replay such a shift, check a note's length and fill its silent frames. A move first copies the
 * old frames and fields, then changes the record in place, so the glide and rephase steps can
 * compare new with old. The drag copy outlives the call, and the replay later reads it as its
 * reference, so it must still belong to the same note.
 */
#include "interaction/drag_note_pitch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_record.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/note_means.h"
#include "editing/phase_continuity.h"
#include "interaction/neighbour_glide.h"
#include "notes/note_rows.h"
#include "view/pitch_axis.h"

namespace {

constexpr float kSmallestMove = 0.01f;
constexpr float kLongestNote = 30.0f;
constexpr float kShortestNote = 0.05f;

NoteRecord* TrackNote(int32_t track, uint32_t note)
{
    TrackRecord* record = TrackAt(track);
    // The comparison is by value across signed and unsigned types, so an index equal to the count
    // is already refused.
    if (record == nullptr || std::cmp_greater_equal(note, record->noteArrays[0].count)) return nullptr;
    return &record->noteArrays[0].notes[note];
}

// The moved frames as indices of the record.
struct FrameRange {
    int32_t first = 0;
    int32_t end = 0;
};

// Turns absolute track frames into record frames; a negative bound keeps the record's own. For a
// note starting at frame 500 with record frames 0 to 100, a request for 520 to 560 gives 20 to 60.
// The end is clamped from the new first frame, so a reversed request yields an empty range.
FrameRange RecordRange(const HarmonicRecord& record, int32_t startFrame, int32_t noteStartFrame, int32_t endFrame)
{
    FrameRange range{record.firstFrame, record.endFrame};
    if (startFrame >= 0) range.first = std::clamp(startFrame - noteStartFrame, record.firstFrame, record.endFrame);
    if (endFrame >= 0) range.end = std::clamp(endFrame - noteStartFrame, range.first, record.endFrame);
    return range;
}

// Levels lie layer after layer, each layer holding one value per frame. With 100 frames starting
// at 10, layer 2 at frame 15 is index 2 x 100 + 5 = 205.
uint16_t& AmplitudeAt(HarmonicRecord& record, int32_t layer, int32_t frame)
{
    const int32_t frames = HarmonicFrameCount(record);
    return record.harmonics[0]->amplitudes[layer * frames + (frame - record.firstFrame)];
}

// A negative source frame means there is nothing to copy, and writes 0 to every layer.
void CopyFirstHarmonicLevel(HarmonicRecord& record, int32_t from, int32_t to)
{
    for (int32_t layer = 0; layer < record.layerCounts[0]; ++layer) {
        AmplitudeAt(record, layer, to) = from >= 0 ? AmplitudeAt(record, layer, from) : 0;
    }
}

}  // namespace

std::unique_ptr<HarmonicRecord>& DragLayerCopy()
{
    static std::unique_ptr<HarmonicRecord> copy;
    return copy;
}

void CopyNoteLayersForDrag(const NoteRecord& note)
{
    std::unique_ptr<HarmonicRecord>& copy = DragLayerCopy();
    copy = DuplicateNote(NoteAnalysis(note), false, false);
    if (!copy) return;
    // Only the range is shifted, not the data: record frames 0 to 100 of a note starting at frame
    // 500 become 500 to 600, which lets the copy be looked up by absolute frame.
    const int32_t startFrame = SecondsToFrame(-1, note.start);
    copy->firstFrame += startFrame;
    copy->endFrame += startFrame;
}

void DragNotePitch(int32_t track, uint32_t note, bool glideAtStart, bool glideAtEnd, bool skipSameNoteNumber,
                   bool selectedNeighboursOnly, float semitones, bool unselectedNeighboursOnly, bool force,
                   bool scanFromFirst, int32_t startFrame, int32_t endFrame, bool rephase, bool respreadHarmonics)
{
    NoteRecord* moved = TrackNote(track, note);
    if (std::fabs(semitones) < kSmallestMove || moved == nullptr || IsDragFixedNote(*moved)) return;
    const PitchAxis axis = ComputePitchAxis();
    semitones = std::clamp(semitones, axis.lowNote - moved->pitch, axis.highNote - moved->pitch);
    // Checked again because the clamp can shrink the move to nothing at the edge of the axis;
    // leaving here keeps the earlier backup and drag copy.
    if (std::fabs(semitones) < kSmallestMove) return;

    FreeNoteBackupHarmonics();
    PitchEditBackup = DuplicateNote(NoteAnalysis(*moved), false, false);
    CopyNoteLayersForDrag(*moved);
    NoteRecord before;
    CopyNoteFields(*moved, before);

    HarmonicRecord* record = NoteAnalysis(*moved);
    const FrameRange range = record != nullptr
                                 ? RecordRange(*record, startFrame, SecondsToFrame(track, moved->start), endFrame)
                                 : FrameRange{};
    // A note without analysis counts as moved whole, so its cached pitch and frequency still
    // change before the return below.
    const bool fromFirst = record == nullptr || range.first == record->firstFrame;
    const bool toEnd = record == nullptr || range.end == record->endFrame;
    if (fromFirst && toEnd) {
        moved->pitch += semitones;
        moved->frequency = MidiToFrequency(moved->pitch, kReferencePitch);
    }
    if (record == nullptr) return;
    // Twelve semitones up give a factor of 2, twelve down 0.5.
    const double factor = std::exp2(static_cast<double>(semitones) / 12.0);
    for (int32_t frame = range.first; frame < range.end; ++frame) ScalePitchAtFrame(record, frame, factor);

    // An end glides only if the moved range reaches it; a move starting inside the row leaves the
    // join with the previous note alone.
    if (DragLayerCopy() && ((fromFirst && glideAtStart) || (toEnd && glideAtEnd))) {
        GlideOptions glide;
        glide.atStart = fromFirst && glideAtStart;
        glide.atEnd = toEnd && glideAtEnd;
        glide.skipSameNoteNumber = skipSameNoteNumber;
        glide.selectedOnly = selectedNeighboursOnly;
        glide.unselectedOnly = unselectedNeighboursOnly;
        glide.force = force;
        glide.scanFromFirst = scanFromFirst;
        GlideNeighbourJoins(track, note, before, *DragLayerCopy(), glide);
    }
    if (respreadHarmonics) ResampleHarmonicsForPitch(*record, false, 0.0f);
    // Comes after scaling, glides and respreading, so that it sees the final frames, with the
    // backup and the old fields describing the state before the move.
    if (rephase) {
        RephaseFromPreviousNote(note, true, PitchEditBackup.get(), &before, false, track, false, nullptr, -1);
    }
    // Measured last, so the average includes any glide. A whole move keeps the plain shift set
    // above instead.
    if (!(fromFirst && toEnd)) {
        moved->frequency = NotePitch(*moved, -1, -1);
        moved->pitch = FrequencyToMidi(moved->frequency, kReferencePitch);
    }
}

void ReapplyDragPitchRatios(uint32_t note)
{
    NoteRecord* target = TrackNote(-1, note);
    HarmonicRecord* record = target != nullptr ? NoteAnalysis(*target) : nullptr;
    const HarmonicRecord* copy = DragLayerCopy().get();
    if (record == nullptr || copy == nullptr) return;
    const int32_t startFrame = SecondsToFrame(-1, target->start);
    for (int32_t frame = record->firstFrame; frame < record->endFrame; ++frame) {
        const float now = NoteFrequencyAtFrame(record, frame);
        const float then = NoteFrequencyAtFrame(copy, startFrame + frame);
        if (now == 0.0f || then <= 0.0f) continue;
        // If the copy holds 220 Hz and the note now 440 Hz, the difference is 12 semitones and the
        // frame is doubled again to 880 Hz.
        const double semitones = FrequencyToNoteNumber(now, kReferencePitch) - FrequencyToNoteNumber(then, kReferencePitch);
        ScalePitchAtFrame(record, frame, std::exp2(semitones / 12.0));
    }
}

bool NoteLengthAcceptable(uint32_t note, bool checkMinimum)
{
    NoteRecord* checked = TrackNote(-1, note);
    if (checked == nullptr) return false;
    // The clamped times are written into the note itself, and stay there even when the length is
    // then refused.
    checked->start = std::max(checked->start, 0.0f);
    checked->end = std::max(checked->end, 0.0f);
    const float length = checked->end - checked->start;
    if (length > kLongestNote) return false;
    const TrackRecord* track = TrackAt(-1);
    // At 0.01 s per frame the 0.05 s floor decides; at 0.04 s per frame, 1.5 frames make the
    // minimum 0.06 s.
    const auto shortest = std::max(static_cast<float>(1.5 * track->secondsPerFrame), kShortestNote);
    return !(checkMinimum && length < shortest);
}

void FillUnvoicedFrames(NoteRecord& note)
{
    HarmonicRecord* record = NoteAnalysis(note);
    // The size test keeps the fundamental lookups below in bounds, and a record without harmonics
    // has no first harmonic to write to.
    if (record == nullptr || IsPercussionRecord(*record) || record->harmonicCount == 0 ||
        std::cmp_less(record->fundamental.size(), HarmonicFrameCount(*record))) {
        return;
    }
    const auto voiced = [record](int32_t frame) {
        return record->fundamental[static_cast<size_t>(frame - record->firstFrame)] != 0.0f;
    };
    // Going forwards carries a level through a whole gap, since each filled frame feeds the next.
    // With only frame 2 of 0 to 4 voiced, 0 copies 2, 1 copies 0, 3 copies 2 and 4 copies 3. The
    // fundamental stays 0, so filled frames still count as silent.
    for (int32_t frame = record->firstFrame; frame < record->endFrame; ++frame) {
        if (voiced(frame)) continue;
        int32_t source = frame - 1;
        if (frame == record->firstFrame) {
            source = -1;
            for (int32_t later = frame; later < record->endFrame && source < 0; ++later) {
                if (voiced(later)) source = later;
            }
        }
        CopyFirstHarmonicLevel(*record, source, frame);
    }
}
