/*
 * Converts between frequencies, note numbers and vertical view positions, where y grows downwards
 * as pitch rises. ComputePitchAxis gathers the axis from the configured band, the current Rip's
 * notes and key, and the view's height; the conversions then take its values as arguments. The
 * ScaleMode bits are read on each conversion and choose the staff axis, the logarithmic axis or,
 * with both set, the mean of the two; with neither, positions come out as 0. Staff positions of
 * frequencies pass through a cache that holds one axis at a time. The linear axis at the end does
 * not depend on the mode.
 */
#include "view/pitch_axis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/notes_hooks.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/undo_modes.h"
#include "view/interaction_hooks.h"
#include "view/time_axis.h"

// Added into the y of all three axes, and therefore also part of the staff cache's key.
int32_t PitchAxisTopMargin = 41;
// A semitone asks for three times this many points, 9 at the default.
float VerticalZoom = 3.0f;

namespace {

// The lowest frequency the analysis reports a note at.
constexpr float kLowestAxisFrequency = 20.6f;

// The staff cache: y per 1/16 Hz, valid for one set of axis values.
constexpr int32_t kStaffCacheSize = 40000;
// 40000 slots of 1/16 Hz reach up to 2500 Hz; higher frequencies are computed on each call.
// Frequencies within the same sixteenth share the y of whichever was asked for first.
constexpr float kStaffCacheSteps = 16.0f;
constexpr int16_t kEmptyCacheEntry = -1;

// Holds what a staff position depends on besides the frequency. A new input to ComputeStaffAxisY
// needs a member here too, or positions of an older axis would be read back; the defaulted
// comparison then covers it.
struct StaffCacheKey {
    int32_t key = 0;
    int32_t base = -1;
    int32_t lowStep = 0;
    int32_t highStep = 0;
    int32_t topMargin = 0;

    friend bool operator==(const StaffCacheKey&, const StaffCacheKey&) = default;
};

struct StaffCache {
    StaffCacheKey valid;
    std::array<int16_t, kStaffCacheSize> y{};

    // Zero is a valid y, so the slots need a marker of their own. A real y of -1 looks empty and
    // is simply computed again.
    StaffCache() { y.fill(kEmptyCacheEntry); }
};

// Built on first use and then kept for the life of the program.
StaffCache& staffCache()
{
    static StaffCache cache;
    return cache;
}

// The cache slot of a frequency, or -1 outside 0 < 16 f < 40000.
int32_t StaffCacheSlot(float frequency)
{
    const float sixteenths = frequency * kStaffCacheSteps;
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // frequencies.
    if (!(sixteenths > 0.0f) || sixteenths >= static_cast<float>(kStaffCacheSize)) return -1;
    return static_cast<int32_t>(sixteenths);
}

bool HasMode(int32_t bit) { return (ScaleMode() & bit) != 0; }

// An empty staff range counts as one step.
int32_t StaffStepsSpanned(int32_t lowStep, int32_t highStep) { return highStep != lowStep ? highStep - lowStep : 1; }

int32_t StaffLineY(float line, int32_t base, int32_t lowStep, int32_t highStep)
{
    const float height = (line - static_cast<float>(lowStep)) * static_cast<float>(base) /
                         static_cast<float>(StaffStepsSpanned(lowStep, highStep));
    return base + PitchAxisTopMargin - static_cast<int32_t>(height);
}

int32_t ComputeStaffAxisY(int32_t key, int32_t base, int32_t lowStep, int32_t highStep, float frequency)
{
    int32_t note = 0;
    float offset = 0.0f;
    if (frequency > 0.0f) {
        note = NearestNoteNumber(frequency, kReferencePitch);
        offset = static_cast<float>(FrequencyToNoteNumber(frequency, kReferencePitch) - note);
    }
    const float line = StaffStepOfNote(note, key).Line();
    float interpolated = line;
    if (offset >= 0.0f) {
        interpolated = line + offset * (StaffStepOfNote(note + 1, key).Line() - line);
    } else if (note > 0) {
        // Note 0 has no lower neighbour, so a negative offset there leaves the position on its own
        // line.
        interpolated = line + offset * (line - StaffStepOfNote(note - 1, key).Line());
    }
    return StaffLineY(interpolated, base, lowStep, highStep);
}

// The Rip's own lowest or highest note frequency; 0 without notes.
float RipFrequencyExtreme(bool highest)
{
    const TrackRecord* record = TrackAt(-1);
    if (record == nullptr) return 0.0f;
    float extreme = 0.0f;
    const NoteArray& notes = record->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
        const float f = notes.notes[i].frequency;
        // Notes without a positive frequency are skipped, which lets 0 in extreme mean that
        // nothing has been found yet.
        if (!(f > 0.0f)) continue;
        if (extreme == 0.0f || (highest ? f > extreme : f < extreme)) extreme = f;
    }
    return extreme;
}

// A band end of -1 follows the Rip's own notes; other values are frequencies in whole hertz.
float BandEnd(int32_t value, bool highest)
{
    return value == -1 ? RipFrequencyExtreme(highest) : static_cast<float>(value);
}

int32_t MainRectHeight()
{
    const LongRect rect = view::interactionHooks().GetMainViewRect();
    return rect.bottom - rect.top;
}

// The rows area counts for nothing while the store holds one new track.
int32_t RowsAreaHeightBelowNotes()
{
    const TrackStore& store = trackStore();
    if (store.count == 1 && (store.records[0].flags & kTrackNew) != 0) return 0;
    return view::interactionHooks().RowsAreaHeight();
}

// The row reaches from the note above to the note below, plus 3 points at the top and 4 at the
// bottom. With semitones 9 points apart and the note at 200 it runs from 188 to 213, so
// neighbouring rows overlap.
PitchBand LogarithmicRowBounds(const PitchAxis& axis, int32_t note)
{
    return {NoteToPitchAxisY(note + 1, axis.span, axis.pixelsPerLn, axis.lnLow) - 3,
            NoteToPitchAxisY(note - 1, axis.span, axis.pixelsPerLn, axis.lnLow) + 4};
}

// The first note from start in direction whose staff step differs from
// the note's and that carries no accidental (the walk stops at last).
int32_t NextNaturalStep(const PitchAxis& axis, int32_t note, int32_t direction, int32_t last)
{
    const uint8_t step = StaffStepOfNote(note, axis.key).step;
    int32_t n = note + direction;
    // last must lie ahead of note in the given direction, or the loop never meets it. When the
    // walk does reach last, it is returned untested, even if it carries an accidental.
    for (; n != last; n += direction) {
        const StaffStep s = StaffStepOfNote(n, axis.key);
        if (s.step != step && s.accidental == 0) break;
    }
    return n;
}

// Bounds the row by the neighbouring natural steps. Where only the black keys carry accidentals,
// note 60 gets 62 above and 59 below. The comparisons with 0 and 126 keep NextNaturalStep from
// starting beyond its end.
PitchBand StaffRowBounds(const PitchAxis& axis, int32_t note)
{
    constexpr int32_t kHighestRowNote = 126;
    const int32_t below = note > 0 ? NextNaturalStep(axis, note, -1, 0) : 0;
    const int32_t above = note < kHighestRowNote ? NextNaturalStep(axis, note, 1, kHighestRowNote) : kHighestRowNote;
    const auto y = [&](int32_t n) {
        return StaffLineY(StaffStepOfNote(n, axis.key).step, axis.span, axis.lowStep, axis.highStep);
    };
    return {y(above), y(below)};
}

// The line width of a note's instrument entry: 6 without one.
int32_t NoteLineWidth(const NoteRecord& note, int32_t track)
{
    constexpr int32_t kDefaultLineWidth = 6;
    constexpr uint16_t kLargestListedInstrument = 511;
    const HarmonicRecord* analysis = NoteAnalysis(note);
    // The first candidate decides; a note without an analysis is looked up as instrument 0.
    const uint16_t instrument = analysis != nullptr ? analysis->candidates[0].instrument : 0;
    if (instrument > kLargestListedInstrument) return kDefaultLineWidth;
    const TrackInstrumentEntry* entry = document::notesHooks().FindTrackInstrument(instrument, track);
    return entry != nullptr ? entry->size : kDefaultLineWidth;
}

}  // namespace

// --- Notes and names ---------------------------------------------------------

NoteAndCents FrequencyToNoteAndCents(int32_t key, float frequency)
{
    // The offset is in semitones, so a frequency 25 cents above its note gives 0.25. It keeps its
    // default for a frequency that is not positive, which has no logarithm to measure from.
    NoteAndCents result;
    result.note = NearestNoteNumber(frequency, kReferencePitch);
    result.staff = StaffStepOfNote(result.note, key);
    if (frequency > 0.0f) {
        result.offset = static_cast<float>(FrequencyToNoteNumber(frequency, kReferencePitch) - result.note);
    }
    return result;
}

// Note 60 with octave reads C4, and 61 reads C#/Db4 or, with a spelling, a single letter and mark.
// A spelling must have 12 entries, one per pitch class from C. The result is always terminated and
// cut to kNoteNameCapacity - 1 characters.
void NoteName(int32_t note, int32_t offset, Text16 out[kNoteNameCapacity], bool withOctave,
              const StaffSpelling* spelling)
{
    static const char* const kNames[12] = {"C",     "C#/Db", "D",     "D#/Eb", "E",     "F",
                                           "F#/Gb", "G",     "G#/Ab", "A",     "A#/Bb", "B"};
    out[0] = 0;
    const int32_t n = note + offset;
    // A negative remainder would index before the name tables, so such notes leave the name empty.
    if (n < 0) return;
    char name[8] = {};
    if (spelling != nullptr) {
        const StaffSpelling& entry = spelling[n % 12];
        const char* mark = entry.accidental == kSharpAccidental ? "#" : entry.accidental == kFlatAccidental ? "b" : "";
        std::snprintf(name, sizeof name, "%c%s", entry.letter, mark);
    } else {
        std::snprintf(name, sizeof name, "%s", kNames[n % 12]);
    }
    char text[32] = {};
    if (withOctave) {
        std::snprintf(text, sizeof text, "%s%d", name, n / 12 - 1);
    } else {
        std::snprintf(text, sizeof text, "%s", name);
    }
    int32_t i = 0;
    for (; i < kNoteNameCapacity - 1 && text[i] != 0; ++i) out[i] = static_cast<Text16>(text[i]);
    out[i] = 0;
}

// Looks up the note nearest to f, returning its number and storing its exact frequency. The table
// is filled on the first call only.
int32_t BuildNoteFrequencyTable(float* frequency, float f)
{
    static const std::array<float, 128> table = [] {
        std::array<float, 128> values{};
        // Anchored at note 9 with 13.75 Hz; five octaves up, note 69 comes out at 440 Hz.
        for (int32_t n = 0; n < 128; ++n) values[n] = 13.75f * std::pow(2.0f, static_cast<float>(n - 9) / 12.0f);
        return values;
    }();
    for (int32_t k = 1; k < 128; ++k) {
        // The border between two notes is their mean in hertz. For 450 Hz the mean of notes 69 and
        // 70 is about 453.1, so the answer is 69 with 440 Hz. Anything below the first border,
        // negative values included, gives note 0.
        if (f <= (table[k - 1] + table[k]) / 2.0f) {
            *frequency = table[k - 1];
            return k - 1;
        }
    }
    *frequency = 40000.0f;
    return 128;
}

// --- The pitch axis ----------------------------------------------------------

int32_t CurrentRipMusicalKey()
{
    const TrackRecord* record = TrackAt(-1);
    return record != nullptr ? record->key : 0;
}

PitchAxis ComputePitchAxis()
{
    PitchAxis axis;
    // The floor also covers a Rip without notes, whose extreme is 0 and would have no logarithm.
    const float low = std::max(BandEnd(AnalysisTiming.pitchAxisLow, false), kLowestAxisFrequency);
    const float high = BandEnd(AnalysisTiming.pitchAxisHigh, true);
    // Stopping at 254 leaves room for lowNote + 1 in a uint8_t. Keeping the high note at least a
    // semitone above the low one keeps the divisor of pixelsPerLn above zero.
    const int32_t lowNote = std::min<int32_t>(NearestNoteNumber(low, kReferencePitch), 254);
    const int32_t highNote = std::max<int32_t>(NearestNoteNumber(high, kReferencePitch), lowNote + 1);
    axis.lowNote = static_cast<uint8_t>(lowNote);
    axis.highNote = static_cast<uint8_t>(highNote);
    // The ends are taken back from the rounded notes, so the axis begins and ends exactly on a
    // note rather than on the band's raw values.
    axis.lowFrequency = MidiToFrequency(static_cast<float>(lowNote), kReferencePitch);
    axis.highFrequency = MidiToFrequency(static_cast<float>(highNote), kReferencePitch);
    NoteName(lowNote, 0, axis.lowName, true, nullptr);
    NoteName(highNote, 0, axis.highName, true, nullptr);

    const int32_t available = MainRectHeight() - PitchAxisTopMargin - kPitchAxisBottomMargin - RowsAreaHeightBelowNotes();
    // With a VerticalZoom of 3, a range of 60 semitones asks for 540 points. Before the clamp, a
    // view with 700 available stretches the axis to 700, while one with 400 still gets 540.
    const auto wanted = static_cast<int64_t>(static_cast<float>(highNote - lowNote) * VerticalZoom * 3.0f);
    axis.span = static_cast<int32_t>(
        std::clamp<int64_t>(std::max<int64_t>(available, wanted), kSmallestPitchSpan, kLargestPitchSpan));
    axis.lnLow = std::log(axis.lowFrequency);
    // Scales the range so that the low frequency sits at span + PitchAxisTopMargin and the high
    // one at the margin. An axis of one octave and 400 points has about 577 points per unit of ln.
    axis.pixelsPerLn = static_cast<float>(axis.span) / (std::log(axis.highFrequency) - axis.lnLow);
    axis.key = CurrentRipMusicalKey();
    axis.lowStep = StaffStepOfNote(lowNote, axis.key).step;
    axis.highStep = StaffStepOfNote(highNote, axis.key).step;
    return axis;
}

// --- Vertical positions ------------------------------------------------------

int32_t LogarithmicAxisY(float frequency, int32_t base, float pixelsPerLn, float lnLow)
{
    // Zero, negative and NaN frequencies have no logarithm and answer -1, which callers cannot
    // tell from a real y of -1.
    if (!(frequency > 0.0f)) return -1;
    return base + PitchAxisTopMargin - static_cast<int32_t>((std::log(frequency) - lnLow) * pixelsPerLn);
}

int32_t NoteToPitchAxisY(int32_t note, int32_t base, float pixelsPerLn, float lnLow)
{
    return LogarithmicAxisY(MidiToFrequency(static_cast<float>(note), kReferencePitch), base, pixelsPerLn, lnLow);
}

// With noCache the cache is neither read nor switched to the caller's axis, so a lookup with other
// axis values leaves the filled slots alone. Cached calls that alternate between two axes refill
// all 40000 slots each time.
int32_t StaffAxisY(int32_t key, int32_t base, int32_t lowStep, int32_t highStep, bool noCache, float frequency)
{
    StaffCache& cache = staffCache();
    const StaffCacheKey wanted{key, base, lowStep, highStep, PitchAxisTopMargin};
    const int32_t slot = StaffCacheSlot(frequency);
    if (!noCache) {
        if (!(cache.valid == wanted)) {
            // Clearing and changing the key belong together; old slots under a new key would pass
            // for positions of the new axis.
            cache.y.fill(kEmptyCacheEntry);
            cache.valid = wanted;
        }
        if (slot >= 0 && cache.y[slot] != kEmptyCacheEntry) return cache.y[slot];
    }
    const int32_t y = ComputeStaffAxisY(key, base, lowStep, highStep, frequency);
    // Only values of the axis the cache holds are stored: a value of other
    // axis values would later be read back for the cached axis.
    const bool fits = y >= INT16_MIN && y <= INT16_MAX;
    if (slot >= 0 && fits && cache.valid == wanted) cache.y[slot] = static_cast<int16_t>(y);
    return y;
}

int32_t FrequencyToAxisY(int32_t key, int32_t base, int32_t lowStep, int32_t highStep, float frequency,
                         float pixelsPerLn, float lnLow)
{
    const bool staff = HasMode(kStaffAxisMode);
    const bool logarithmic = HasMode(kLogarithmicAxisMode);
    if (staff && logarithmic) {
        return (StaffAxisY(key, base, lowStep, highStep, false, frequency) +
                LogarithmicAxisY(frequency, base, pixelsPerLn, lnLow)) /
               2;
    }
    if (staff) return StaffAxisY(key, base, lowStep, highStep, false, frequency);
    if (logarithmic) return LogarithmicAxisY(frequency, base, pixelsPerLn, lnLow);
    return 0;
}

int32_t PitchAreaDrawnBottom(const PitchAxis& axis)
{
    constexpr int32_t kDrawnRowsBelowAxis = 3;
    // Both axes put their low end at the top margin plus the span, so the extra rows are counted
    // from there.
    return PitchAxisTopMargin + axis.span + kDrawnRowsBelowAxis;
}

int32_t AxisY(const PitchAxis& axis, float frequency)
{
    return FrequencyToAxisY(axis.key, axis.span, axis.lowStep, axis.highStep, frequency, axis.pixelsPerLn,
                            axis.lnLow);
}

// Inverts FrequencyToAxisY for the current mode. The staff axis has no closed inverse and is
// searched between f1 and f2, which may come in either order; a y beyond them ends close to the
// nearer one.
float AxisYToFrequency(int32_t y, int32_t key, int32_t base, int32_t lowStep, int32_t highStep, float f1, float f2,
                       float pixelsPerLn, float lnLow)
{
    if (HasMode(kStaffAxisMode)) {
        // Bisection on the axis's own y (with both axes their mean), so
        // that the answer maps back to y; y falls as f rises. A probe that
        // lands on y is the answer.
        const auto yOf = [&](float f) {
            return FrequencyToAxisY(key, base, lowStep, highStep, f, pixelsPerLn, lnLow);
        };
        float low = std::min(f1, f2);
        float high = std::max(f1, f2);
        int32_t yLow = yOf(low);
        int32_t yHigh = yOf(high);
        constexpr int32_t kMostProbes = 64;
        // Ends once no whole y lies between the two ends. The cap on probes is needed where y
        // jumps by 2 or more between neighbouring floats, since the middle then stops moving.
        for (int32_t probe = 0; probe < kMostProbes && yLow - yHigh >= 2; ++probe) {
            const float middle = (low + high) / 2.0f;
            const int32_t yMiddle = yOf(middle);
            if (yMiddle == y) return middle;
            // A larger y is a lower pitch. With ends at y 441 and 41 and the middle at 241, a
            // target of 300 keeps the lower half by pulling high down to the middle.
            if (y > yMiddle) {
                high = middle;
                yHigh = yMiddle;
            } else {
                low = middle;
                yLow = yMiddle;
            }
        }
        return (low + high) / 2.0f;
    }
    if (HasMode(kLogarithmicAxisMode)) {
        return std::exp(static_cast<float>(base + PitchAxisTopMargin - y) / pixelsPerLn + lnLow);
    }
    return 0.0f;
}

float AxisYToFrequency(const PitchAxis& axis, int32_t y)
{
    return AxisYToFrequency(y, axis.key, axis.span, axis.lowStep, axis.highStep, axis.lowFrequency,
                            axis.highFrequency, axis.pixelsPerLn, axis.lnLow);
}

// Uses the note's staff step alone, without interpolating, so on the staff axis an accidental does
// not move the position.
int32_t NoteToAxisY(int32_t note, int32_t key, int32_t base, int32_t lowStep, int32_t highStep, float pixelsPerLn,
                    float lnLow)
{
    const bool staff = HasMode(kStaffAxisMode);
    const bool logarithmic = HasMode(kLogarithmicAxisMode);
    const auto staffY = [&] { return StaffLineY(StaffStepOfNote(note, key).step, base, lowStep, highStep); };
    const auto logarithmicY = [&] { return NoteToPitchAxisY(note, base, pixelsPerLn, lnLow); };
    if (staff && logarithmic) return (staffY() + logarithmicY()) / 2;
    if (staff) return staffY();
    if (logarithmic) return logarithmicY();
    return 0;
}

// With both axes on, the upper and lower edges are averaged separately; with neither, the band is
// the default one.
PitchBand PitchRowBounds(const PitchAxis& axis, int32_t note)
{
    const bool staff = HasMode(kStaffAxisMode);
    const bool logarithmic = HasMode(kLogarithmicAxisMode);
    if (staff && logarithmic) {
        const PitchBand a = StaffRowBounds(axis, note);
        const PitchBand b = LogarithmicRowBounds(axis, note);
        return {(a.upper + b.upper) / 2, (a.lower + b.lower) / 2};
    }
    if (staff) return StaffRowBounds(axis, note);
    if (logarithmic) return LogarithmicRowBounds(axis, note);
    return {};
}

// Computes the whole axis on each call, including a scan of the Rip's notes when a band end is -1.
// Loops over notes should compute the axis once and call PitchRowBounds.
int32_t PitchRowTop(int32_t note) { return PitchRowBounds(ComputePitchAxis(), note).upper; }

std::optional<PitchBand> PitchRowBoundsAtX(int32_t x)
{
    TrackRecord* record = TrackAt(-1);
    if (record == nullptr) return std::nullopt;
    const TimeAxis axis = GetTimeAxis();
    // Pixels to note time, without applying axis.scroll. With a left margin of 40, zoom 2 and base
    // 50, x 239 gives 200 / 100 = 2.
    const float time = static_cast<float>(x - TimeAxisLeftMargin() + 1) / (axis.zoom * axis.base);
    constexpr float kTolerance = 0.001f;
    NoteArray& notes = record->noteArrays[0];
    const NoteRecord* chosen = nullptr;
    float nearest = 0.0f;
    for (int32_t i = 0; i < notes.count; ++i) {
        NoteRecord& note = notes.notes[i];
        if (!IsNoteInstrumentEnabled(note, -1)) continue;
        // The first enabled note covering the time wins and ends the search, even if a later one
        // overlaps it.
        if (time >= note.start - kTolerance && time < note.end + kTolerance) {
            chosen = &note;
            break;
        }
        // Outside the notes the nearest edge counts: at time 2.7, between notes spanning 1 to 2
        // and 3 to 4, the second is chosen. On a tie the earlier entry stays.
        const float distance = time < note.start ? note.start - time : time - note.end;
        if (chosen == nullptr || distance < nearest) {
            chosen = &note;
            nearest = distance;
        }
    }
    if (chosen == nullptr) return std::nullopt;
    // Adding a half before the cast rounds to the nearest note, so pitch 60.6 becomes 61.
    const auto note = static_cast<int32_t>(std::clamp(chosen->pitch + 0.5f, 0.0f, 127.0f));
    return PitchRowBounds(ComputePitchAxis(), note);
}

PitchBand NoteVerticalExtent(const PitchAxis& axis, uint32_t note, int32_t track)
{
    TrackRecord* record = TrackAt(track);
    if (record == nullptr || note >= static_cast<uint32_t>(record->noteArrays[0].count)) return {};
    const NoteRecord& n = record->noteArrays[0].notes[note];
    float lowest = 96000.0f;
    float highest = 0.0f;
    if (const HarmonicRecord* analysis = NoteAnalysis(n)) {
        // endFrame is exclusive, and frames without a positive frequency do not count towards the
        // extremes.
        for (int32_t frame = analysis->firstFrame; frame < analysis->endFrame; ++frame) {
            const float f = NoteFrequencyAtFrame(analysis, frame);
            if (!(f > 0.0f)) continue;
            lowest = std::min(lowest, f);
            highest = std::max(highest, f);
        }
    }
    // The highest frequency gives the upper edge because y falls as pitch rises.
    PitchBand extent{AxisY(axis, highest), AxisY(axis, lowest)};
    if (HasMode(kStaffAxisMode)) {
        extent.upper += 4;
        extent.lower -= 7;
    } else {
        extent.upper += 3;
        extent.lower -= 6;
    }
    // Line width grows with the view: at a height of 700 an entry of size 6 gives 3 points. The
    // result is rounded and is at least 1.
    const float width = static_cast<float>(MainRectHeight()) / 1400.0f *
                        static_cast<float>(NoteLineWidth(n, ResolveTrack(track)));
    const auto widened = static_cast<int32_t>(std::max(width + 0.5f, 1.0f));
    extent.upper += widened - 4;
    extent.lower -= widened - 7;
    return extent;
}

// --- A linear frequency axis -------------------------------------------------

namespace {

// An empty range counts as one unit, like the staff axis's.
template <typename T>
T RangeOf(T low, T high)
{
    return high != low ? high - low : T{1};
}

}  // namespace

// With base 400, margin 41 and a range of 100 to 300, the value 150 has height 100 and so y 341.
// Values outside the range land beyond the axis ends; nothing is clamped.
int32_t LinearAxisY(int32_t base, float value, float low, float high)
{
    return base + PitchAxisTopMargin - static_cast<int32_t>((value - low) * static_cast<float>(base) / RangeOf(low, high));
}

int32_t LinearAxisYInt(int32_t value, int32_t base, int32_t low, int32_t high)
{
    // The product is taken in 64 bits: a difference of 100000 times a base of 40000 is 4e9, too
    // much for int32_t.
    const int64_t height = int64_t{value - low} * base / RangeOf<int64_t>(low, high);
    return base + PitchAxisTopMargin - static_cast<int32_t>(height);
}

// The note is placed by its frequency, so low and high must be in hertz, and semitones grow taller
// towards the top.
int32_t NoteToLinearAxisY(int32_t note, int32_t base, float low, float high)
{
    return LinearAxisY(base, MidiToFrequency(static_cast<float>(note), kReferencePitch), low, high);
}

// The row at base + PitchAxisTopMargin - 1 gives low exactly. An empty range answers low for each
// y, and base must not be 0.
float LinearAxisYToValue(int32_t y, int32_t base, float low, float high)
{
    return low + static_cast<float>(base + PitchAxisTopMargin - 1 - y) * (high - low) / static_cast<float>(base);
}
