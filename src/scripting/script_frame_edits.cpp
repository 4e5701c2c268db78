/*
 * Applies pitch, formant and volume changes to a span of a note's frames, and does the shared
 * groundwork for lengthening a note or placing a moved or copied block. A caller finds the note
 * with PlaceOf, asks Guard for leave to edit, and builds a FrameRecords with RecordsOf; the change
 * routines then read old values from the reference record and write the live one. LengthenNoteTo
 * and TargetFrame check the length limit before a note grows, and failures reach the script as
 * Python exceptions.
 */
#include "scripting/script_frame_edits.h"

#include <algorithm>
#include <cmath>

#include "document/bar_lines.h"
#include "document/note_accessors.h"
#include "editing/pending_note_changes.h"
#include "editing/slice_mixing.h"
#include "notes/note_split.h"
#include "scripting/edit_guard.h"
#include "scripting/script_note_data.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"

// Reads the owner and index with no test of its own, so the note must already be resolved.
NotePlace PlaceOf(PyObject* note) {
    const RipScriptObject* rip = RipObjectOf(HeadOf(note)->owner);
    return {rip->track, HeadOf(note)->index, rip->ripKey};
}

bool Guard(const NotePlace& place, bool releaseNotes) {
    return EnsureEditable(place.ripKey, place.index, releaseNotes, false);
}

// Only the last frame is limited: with 100 live frames a request for 90..120 becomes 90..99, and
// one for 120..130 becomes 120..99, which the loops skip. Both records are dereferenced, so the
// note must have harmonic data.
FrameRecords RecordsOf(NoteRecord& slot, int32_t first, int32_t last, const uint8_t* mask) {
    const NoteHarmonicPair pair = NoteHarmonicRecords(slot);
    const int32_t liveFrames = HarmonicFrameCount(*pair.live);
    return {*pair.live, *pair.reference, mask, first, std::min(last, liveFrames - 1), liveFrames,
            HarmonicFrameCount(*pair.reference)};
}

void ChangeFrequencies(const FrameRecords& records, const FrequencyChange& change) {
    HarmonicRecord& live = records.live;
    for (int32_t i = records.first; i <= records.last; ++i) {
        if (static_cast<size_t>(i) >= live.fundamental.size()) break;
        live.fundamental[i] = change.Apply(records.ReferenceValue(records.reference.fundamental, live.fundamental, i));
        // A factor of exactly 1 leaves the partials alone, unless the caller asks for them with
        // everyHarmonic.
        if (change.factor == 1.0f && !change.everyHarmonic) continue;
        const float fundamental = change.setting ? change.wanted : live.fundamental[i];
        for (int32_t k = 0; k < kMaxHarmonics; ++k) {
            if (!records.TakesPart(k) || live.harmonics[k]->frequencies == nullptr) continue;
            for (int32_t layer = 0; layer < live.layerCounts[k]; ++layer) {
                const float source = records.ReferenceFrequency(k, layer, i);
                // With factor 1.5 a reference of 440 becomes 660; a reference of 0, or a factor of
                // 0, falls back to the partial rule for harmonic number k + 1.
                records.LiveFrequency(k, layer, i) =
                    change.factor != 0.0f && source != 0.0f
                        ? source * change.factor
                        : PartialFrequency(1, static_cast<float>(k + 1), live.inharmonicity, fundamental);
            }
        }
    }
}

void ChangeFormants(const FrameRecords& records, const FrequencyChange& change) {
    std::vector<float>& formants = records.live.referenceFundamental;
    for (int32_t i = records.first; i <= records.last && static_cast<size_t>(i) < formants.size(); ++i) {
        formants[i] = change.Apply(records.ReferenceValue(records.reference.referenceFundamental, formants, i));
    }
}

// Adding 0.5 before the cast rounds to nearest: 3 at factor 0.5 gives 1.5 + 0.5, so 2. The cap at
// full level keeps the result within 16 bits; nothing limits it from below, so the factor must not
// be negative.
double ScaleAmplitudes(const FrameRecords& records, double factor) {
    return ChangeAmplitudes(records, [factor](bool present, uint16_t reference) {
        return present ? static_cast<uint16_t>(std::min(reference * factor + 0.5, kFullLevel)) : uint16_t{0};
    });
}

void SpreadLevel(const FrameRecords& records, double target) {
    int32_t layers = 0;
    // Layers of masked-out harmonics count too, so a target of 6000 over 12 layers writes 500 to
    // each slot that takes part.
    for (int32_t k = 0; k < records.live.harmonicCount; ++k) layers += records.live.layerCounts[k];
    if (layers == 0) return;
    const auto level = static_cast<uint16_t>(std::min(target / layers, kFullLevel));
    ChangeAmplitudes(records, [level](bool, uint16_t) { return level; });
}

bool LengthenNoteTo(const NotePlace& place, int32_t last, const char* tooLongFormat, const char* failedText) {
    const double secondsPerFrame = UsableNoteSecondsPerFrame(place.Slot(), place.track);
    if (secondsPerFrame <= 0.0 || (double{1} + last) * secondsPerFrame > kMaxNoteSeconds) {
        PyErr_Format(PyExc_RuntimeError, tooLongFormat, static_cast<int>(kMaxNoteSeconds));
        return false;
    }
    if (!Guard(place, true)) return false;
    NoteRecord& slot = place.Slot();
    // Recorded before the extension, while the record still has its old frame count.
    RecordPendingNoteChange(place.ripKey, *slot.analysis, kPendingFrameCount, false);
    const int32_t frames = HarmonicFrameCount(*slot.analysis);
    // With 100 frames and last = 104, five frames are added at the end, 100 to 104.
    const int32_t count = last - frames + 1;
    if (ExtendNoteByFrames(slot, frames, count, false, place.track, place.ripKey, static_cast<uint32_t>(place.index)) <
        count) {
        RaiseCommandFailure(PyExc_RuntimeError, failedText);
        return false;
    }
    ExtendBarLines(place.track, place.Slot().end);
    return true;
}

float SemitoneFactor(double semitones) {
    return semitones == 0.0 ? 1.0f : ScaleBySemitones(1.0f, static_cast<float>(semitones));
}

// The one number of the value objects' adjustments, which must be a float
// or an int and finite. False with the error.
bool ReadAdjustment(PyObject* number, const char* typeText, const char* name, double* value) {
    if (!PyFloat_Check(number) && !PyLong_Check(number)) {
        PyErr_SetString(PyExc_TypeError, typeText);
        return false;
    }
    *value = PyFloat_AsDouble(number);
    // -1.0 is also what PyFloat_AsDouble answers on failure, for instance for an int too large for
    // a double, so the error flag decides.
    if (*value == -1.0 && PyErr_Occurred() != nullptr) return false;
    return CheckFiniteNumber(*value, name);
}

bool TargetFrame(const SliceTarget& target, const NotePlace& to, int32_t count, bool moveWithinNote,
                 int32_t* frame) {
    const NoteRecord& slot = to.Slot();
    const int32_t frames = HarmonicFrameCount(*slot.analysis);
    *frame = std::max(target.frame, 0);
    if (moveWithinNote) {
        *frame = std::min(*frame, frames - count);
        return true;
    }
    const double secondsPerFrame = UsableNoteSecondsPerFrame(slot, to.track);
    double wanted = static_cast<double>(frames);
    if (target.time != kNumberNotGiven && secondsPerFrame > 0.0) {
        wanted = std::max(std::round(target.time / secondsPerFrame), 0.0);
    }
    // At 0.01 s per frame, a note of 100 frames and a time of 1.5 s, a block of 10 ends at frame
    // 160, so 1.6 s is checked; a target inside the note gives 110 frames.
    const double framesAfter = std::max(wanted, static_cast<double>(frames)) + count;
    if (secondsPerFrame <= 0.0 || framesAfter * secondsPerFrame > kMaxNoteSeconds) {
        PyErr_Format(PyExc_RuntimeError, "Notes cannot be longer than %d seconds", static_cast<int>(kMaxNoteSeconds));
        return false;
    }
    return true;
}

bool MixSucceeded(int32_t result, const char* noSlicesText) {
    switch (result) {
    case kMixRemoveTarget: PyErr_SetString(PyExc_ValueError, "Failed to set up 'remove_to' SliceRange"); return false;
    case kMixEffectFailed:
        if (PyErr_Occurred() == nullptr) PyErr_SetString(PyExc_RuntimeError, kEffectChangedNotesMessage);
        return false;
    case kMixNoMemory:
        PyErr_SetString(PyExc_RuntimeError, "Could not mix audio due to a memory allocation problem");
        return false;
    case kMixNoteKinds:
        PyErr_SetString(PyExc_ValueError, "Both note types must be either harmonic or percussion");
        return false;
    case kMixStretch: PyErr_SetString(PyExc_RuntimeError, "stretch parameter not currently supported"); return false;
    case kMixNoSlices: PyErr_SetString(PyExc_RuntimeError, noSlicesText); return false;
    default: return true;
    }
}
