/*
 * Rewrites the pitch of a few frames at the edges of a moved note. GlideNeighbourJoins checks the
 * note, takes the glide's length from FramesFor, then scans the track, drops unsuitable notes with
 * PassesFilters and looks for a join in time and pitch with the note as it was before the move.
 * The line is drawn in the live row towards its present pitch, so the caller must move the live
 * frames first and pass the old state in the copies. The scan ends once the wanted ends are done.
 */
#include "interaction/neighbour_glide.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_record.h"
#include "document/note_selection.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "notes/instrument_models.h"
#include "notes/note_rows.h"

namespace {

constexpr float kJoinMismatchSemitones = 0.67f;
constexpr float kLargestGlideSemitones = 2.5f;
constexpr double kGlideSeconds = 0.1;
constexpr double kJoinToleranceSeconds = 0.05;
constexpr double kLongNoteSeconds = 0.2;
constexpr double kLongNoteToleranceSeconds = 0.15;
constexpr int32_t kScanBack = 64;

float Semitones(float frequency) { return FrequencyToMidi(frequency, kReferencePitch); }

uint16_t InstrumentOf(const HarmonicRecord& record) { return record.candidates[0].instrument; }

// The frame counts of a glide on a row of rowFrames frames: the glide's
// length and the join tolerance; none without frame timing.
struct GlideFrames {
    int32_t glide = 0;
    int32_t tolerance = 0;
};

GlideFrames FramesFor(double frameSeconds, int32_t rowFrames)
{
    // Both counts stay 0, which makes the caller leave, and the division below is avoided.
    if (frameSeconds <= 0.0) return {};
    const auto scaled = [frameSeconds](double seconds) {
        return std::max<int32_t>(1, static_cast<int32_t>(std::lround(seconds / frameSeconds)));
    };
    // Short rows limit both counts. At 0.01 s per frame a row of 90 frames gets 10 and 5, a row of
    // 12 gets 4 and 3, and a row of 2 gets a glide of 0.
    return {std::min(scaled(kGlideSeconds), rowFrames / 3), std::min(scaled(kJoinToleranceSeconds), rowFrames / 4)};
}

bool PassesFilters(NoteRecord& neighbour, int32_t index, int32_t track, uint16_t instrument,
                   const GlideOptions& options)
{
    const HarmonicRecord* record = NoteAnalysis(neighbour);
    if (record == nullptr || HarmonicFrameCount(*record) <= 0 || IsDragFixedNote(neighbour)) return false;
    if (InstrumentOf(*record) != instrument || !IsNoteInstrumentEnabled(neighbour, track)) return false;
    const bool selected = IsTrackNoteSelected(track, index, nullptr);
    // With both options set no neighbour passes.
    return !(options.selectedOnly && !selected) && !(options.unselectedOnly && selected);
}

// Writes frames from, from + step, ... (count of them) a straight line of
// semitones that starts one step away from `anchor` and moves by delta /
// (count + 1) per frame.
void WriteGlide(HarmonicRecord& record, int32_t from, int32_t step, int32_t count, float anchor, float delta)
{
    for (int32_t k = 1; k <= count; ++k) {
        // Dividing by count + 1 leaves out both ends of the line. With anchor 60, delta 2 and
        // count 3 the frames get 60.5, 61 and 61.5; 62 is the untouched frame beyond them.
        const float semitones = anchor + delta * static_cast<float>(k) / static_cast<float>(count + 1);
        WVSetNotePitchAtFrame(&record, from + step * (k - 1), true, MidiToFrequency(semitones, kReferencePitch));
    }
}

}  // namespace

bool IsDragFixedNote(const NoteRecord& note)
{
    const HarmonicRecord* record = NoteAnalysis(note);
    return record != nullptr && (record->flags & (kHarmonicPercussion | kHarmonicNoReshape)) != 0;
}

void GlideNeighbourJoins(int32_t track, uint32_t note, const NoteRecord& movedCopy,
                         const HarmonicRecord& movedRecord, const GlideOptions& options)
{
    TrackRecord* record = TrackAt(track);
    if (!(options.atStart || options.atEnd) || record == nullptr || std::cmp_greater_equal(note, record->noteArrays[0].count)) return;
    NoteArray& notes = record->noteArrays[0];
    NoteRecord& moved = notes.notes[note];
    HarmonicRecord* row = NoteAnalysis(moved);
    if (row == nullptr || IsDragFixedNote(moved) || HarmonicFrameCount(movedRecord) <= 0) return;
    if (!options.force && !InstrumentHasBendFlag(InstrumentOf(*row))) return;
    const double frameSeconds = record->secondsPerFrame;
    const int32_t rowFrames = HarmonicFrameCount(*row);
    const GlideFrames frames = FramesFor(frameSeconds, rowFrames);
    // A row too short for a glide stops here. The second test keeps the glides of the two ends
    // from overlapping.
    if (frames.glide < 1 || rowFrames < 2 * frames.glide) return;

    const float movedLength = moved.end - moved.start;
    const float copyFirst = Semitones(NoteFrequencyAtFrame(&movedRecord, movedRecord.firstFrame));
    const float copyLast = Semitones(NoteFrequencyAtFrame(&movedRecord, movedRecord.endFrame - 1));
    const uint8_t movedNumber = NoteRowRoundedPitch(moved);
    const int32_t first = options.scanFromFirst ? 0 : std::max<int32_t>(0, static_cast<int32_t>(note) - kScanBack);
    bool endDone = !options.atEnd;
    bool startDone = !options.atStart;
    for (int32_t i = first; i < notes.count && !(endDone && startDone); ++i) {
        if (std::cmp_equal(i, note)) continue;
        NoteRecord& neighbour = notes.notes[i];
        if (!PassesFilters(neighbour, i, track, InstrumentOf(*row), options)) continue;
        if (options.skipSameNoteNumber && NoteRowRoundedPitch(neighbour) == movedNumber) continue;
        const HarmonicRecord& other = *NoteAnalysis(neighbour);
        // A join may miss by about 0.05 s, or by 0.15 s when the shorter of the two notes lasts at
        // least 0.2 s.
        double tolerance = frames.tolerance * frameSeconds;
        if (std::min(movedLength, neighbour.end - neighbour.start) >= kLongNoteSeconds) {
            tolerance = std::max(tolerance, kLongNoteToleranceSeconds);
        }
        // The old end is compared, since the live note may have moved in time as well.
        if (!endDone && neighbour.start >= movedCopy.end - tolerance && neighbour.start <= movedCopy.end + tolerance) {
            const float joined = Semitones(NoteFrequencyAtFrame(&other, other.firstFrame));
            // A step of more than 0.67 semitones was there before the move, so the two notes did
            // not join in pitch.
            if (std::fabs(joined - copyLast) > kJoinMismatchSemitones) continue;
            // Measured from the last frame that the glide leaves alone. At 2.5 semitones or more
            // the end stays open and a later neighbour may still take it.
            const float delta = Semitones(NoteFrequencyAtFrame(row, row->endFrame - frames.glide - 1)) - joined;
            if (std::fabs(delta) < kLargestGlideSemitones) {
                WriteGlide(*row, row->endFrame - 1, -1, frames.glide, joined, delta);
                endDone = true;
            }
        } else if (!startDone && neighbour.end >= movedCopy.start - tolerance &&
                   neighbour.end <= movedCopy.start + tolerance) {
            const float joined = Semitones(NoteFrequencyAtFrame(&other, other.endFrame - 1));
            if (std::fabs(joined - copyFirst) > kJoinMismatchSemitones) continue;
            // The mirror case: the glide runs forward from the first frame to the first one left
            // alone.
            const float delta = Semitones(NoteFrequencyAtFrame(row, row->firstFrame + frames.glide)) - joined;
            if (std::fabs(delta) < kLargestGlideSemitones) {
                WriteGlide(*row, row->firstFrame, 1, frames.glide, joined, delta);
                startDone = true;
            }
        }
    }
}
