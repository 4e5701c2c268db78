#pragma once
// The frame edits that the slice-level script types (SliceRange, Slice)
// share: where a Note object's note lives, the reading of its reference
// record and writing of its live record over a span of frames restricted to
// a harmonic mask, the target frame of a move or copy, and the mix's
// results as script errors.
//
// Main thread, inside the running RipScript's document access, with the
// interpreter lock held.

#include <Python.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "document/harmonic_record.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "scripting/script_argument_parsers.h"
#include "scripting/script_objects.h"
#include "scripting/script_module.h"

// The program-wide bounds of a fundamental or formant frequency, in Hz.
inline constexpr float kLowestFrequency = 33.0f;
inline constexpr float kHighestFrequency = 2217.0f;
inline constexpr double kFullLevel = 32767.0;
inline constexpr double kWidestPanAngle = 45.0;
// The longest a note may last, in seconds: beyond it frame numbers stop
// being meaningful and one call could allocate without bound.
inline constexpr double kMaxNoteSeconds = 30.0;
// Every harmonic of the frames, kept or dropped together: the mix's whole
// combination.
inline constexpr uint8_t kWholeMix = 31;

// Where a resolved Note object's note lives.
struct NotePlace {
    int32_t track = -1;
    int32_t index = -1;
    uint32_t ripKey = kNoRipKey;

    NoteRecord& Slot() const { return trackStore().records[track].noteArrays[0].notes[index]; }
    bool SameNote(const NotePlace& other) const { return ripKey == other.ripKey && index == other.index; }
};

// A resolved Note object's place.
NotePlace PlaceOf(PyObject* note);

// The edit guard of the note.
bool Guard(const NotePlace& place, bool releaseNotes);

// A new object of a kind of the type table, made by calling its row's type.
inline PyObject* MakeOfKind(ScriptKind kind, const char* format, auto... arguments) {
    return PyObject_CallFunction(reinterpret_cast<PyObject*>(ScriptTypeRow(kind).type), format, arguments...);
}

// Edits read the reference record (an active edit scope's copy, else the
// live record) and write the live one. The two may differ in shape, so
// every read of the reference is tested against its own arrays.

struct FrameRecords {
    HarmonicRecord& live;
    const HarmonicRecord& reference;
    const uint8_t* mask;
    int32_t first;
    int32_t last;  // limited to the live frames
    int32_t liveFrames;
    int32_t referenceFrames;

    bool TakesPart(int32_t k) const {
        return mask[k] != 0 && k < live.harmonicCount && live.layerCounts[k] > 0 && live.harmonics[k] != nullptr;
    }
    uint16_t& LiveAmplitude(int32_t k, int32_t layer, int32_t i) const {
        return live.harmonics[k]->amplitudes[int64_t{layer} * liveFrames + i];
    }
    float& LiveFrequency(int32_t k, int32_t layer, int32_t i) const {
        return live.harmonics[k]->frequencies[int64_t{layer} * liveFrames + i];
    }
    const HarmonicLayers* ReferenceLayer(int32_t k, int32_t layer, int32_t i) const {
        if (k >= reference.harmonicCount || layer >= reference.layerCounts[k] || i >= referenceFrames) return nullptr;
        return reference.harmonics[k];
    }
    bool ReferenceAmplitude(int32_t k, int32_t layer, int32_t i, uint16_t* value) const {
        const HarmonicLayers* layers = ReferenceLayer(k, layer, i);
        if (layers == nullptr || layers->amplitudes == nullptr) return false;
        *value = layers->amplitudes[int64_t{layer} * referenceFrames + i];
        return true;
    }
    float ReferenceFrequency(int32_t k, int32_t layer, int32_t i) const {
        const HarmonicLayers* layers = ReferenceLayer(k, layer, i);
        if (layers == nullptr || layers->frequencies == nullptr) return 0.0f;
        return layers->frequencies[int64_t{layer} * referenceFrames + i];
    }
    // A per-frame array's reference value, or the live one where the
    // reference lacks it.
    template <typename T>
    T ReferenceValue(const std::vector<T>& referenceArray, const std::vector<T>& liveArray, int32_t i) const {
        return static_cast<size_t>(i) < referenceArray.size() && i < referenceFrames ? referenceArray[i] : liveArray[i];
    }
};

// How the frequency edits treat the reference values: an adjustment
// scales each one and keeps it within the program's range; a setting
// scales it by the ratio of the wanted to the current mean, and where that
// ratio or the reference value is 0, sets the wanted value itself.
struct FrequencyChange {
    float factor = 1.0f;
    bool setting = false;
    float wanted = 0.0f;         // a setting's value
    bool everyHarmonic = false;  // the harmonics are rewritten at a factor of 1 too

    float Apply(float reference) const {
        if (!setting) return std::clamp(reference * factor, kLowestFrequency, kHighestFrequency);
        return factor != 0.0f && reference != 0.0f ? reference * factor : wanted;
    }
};

inline FrequencyChange Adjustment(float factor) { return {factor, false, 0.0f, false}; }
inline FrequencyChange Setting(float wanted, float mean) {
    return {mean == 0.0f ? 0.0f : wanted / mean, true, wanted, false};
}

// Each frame's fundamental from the reference, and, unless the factor is 1,
// the taking-part harmonics with it: from the reference where it has a
// nonzero value, else by the partial rule from the new fundamental (the
// wanted value, for a setting).
void ChangeFrequencies(const FrameRecords& records, const FrequencyChange& change);

// Each frame's formant from the reference formant.
void ChangeFormants(const FrameRecords& records, const FrequencyChange& change);

// Every taking-part amplitude through change(reference amplitude or none);
// answers the sum of the new amplitudes.
template <typename Change>
double ChangeAmplitudes(const FrameRecords& records, Change change) {
    double sum = 0.0;
    for (int32_t i = records.first; i <= records.last; ++i) {
        for (int32_t k = 0; k < kMaxHarmonics; ++k) {
            if (!records.TakesPart(k) || records.live.harmonics[k]->amplitudes == nullptr) continue;
            for (int32_t layer = 0; layer < records.live.layerCounts[k]; ++layer) {
                uint16_t reference = 0;
                const bool present = records.ReferenceAmplitude(k, layer, i, &reference);
                uint16_t& amplitude = records.LiveAmplitude(k, layer, i);
                amplitude = change(present, reference);
                sum += amplitude;
            }
        }
    }
    return sum;
}

double ScaleAmplitudes(const FrameRecords& records, double factor);

// Each frame's pan from its reference pan.
template <typename Change>
void ChangePans(const FrameRecords& records, Change change) {
    std::vector<int16_t>& pans = records.live.pan;
    for (int32_t i = records.first; i <= records.last && static_cast<size_t>(i) < pans.size(); ++i) {
        pans[i] = change(records.ReferenceValue(records.reference.pan, pans, i));
    }
}

// The frames first..last (limited to the live record) of a note's two
// records, with the mask.
FrameRecords RecordsOf(NoteRecord& slot, int32_t first, int32_t last, const uint8_t* mask);

// A silent span gets the level spread over the note's layers (target / L,
// L the layer count of all its harmonics); nothing when it has none.
void SpreadLevel(const FrameRecords& records, double target);

// Lengthens the note so that frame `last` exists, the new frames left
// silent and recorded for the end of the access to take back if they stay
// so. A note past 30 s is refused with RuntimeError tooLongFormat (filled
// with 30); a failed insertion raises RuntimeError failedText (with the
// command-failure suffix). False with the error.
bool LengthenNoteTo(const NotePlace& place, int32_t last, const char* tooLongFormat, const char* failedText);

// 2^(semitones / 12), 1 for 0.
float SemitoneFactor(double semitones);

// The one number of the value objects' adjustments, which must be a float
// or an int (else TypeError with the text) and finite. False with the error.
bool ReadAdjustment(PyObject* number, const char* typeText, const char* name, double* value);

// The frame a move or copy of count frames lands on. A time past the
// target's end inserts the gap too, so the target's end after the
// insertion, computed before any frame number is used, must stay within a
// note's limit. A move later within its own note ends at the note's end at
// most: otherwise silent frames would be left before the block.
bool TargetFrame(const SliceTarget& target, const NotePlace& to, int32_t count, bool moveWithinNote, int32_t* frame);

// False with the error of a mix that failed; noSlicesText is the text
// for a mix that found no slices.
bool MixSucceeded(int32_t result, const char* noSlicesText);
