/*
 * Derives values from a note's analysed data and reshapes that data for the script types.
 * EnsureHarmonicExists is the routine here that can grow a record: it first notes the pending
 * change, then passes the edit guard, and only then resizes. The other routines compute a value or
 * pick a record.
 */
#include <Python.h>

#include "scripting/script_note_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "editing/note_edit_scope.h"
#include "editing/pending_note_changes.h"
#include "scripting/edit_guard.h"
#include "scripting/script_module.h"
#include "scripting/script_objects.h"
#include "scripting/script_rip.h"

double UsableNoteSecondsPerFrame(const NoteRecord& note, int32_t track) {
    const double own = NoteSecondsPerFrame(note, track);
    if (own > 0.0) return own;
    const double frame = trackStore().records[track].secondsPerFrame;
    return frame > 0.0 ? frame : 0.0;
}

// 440 with 12 semitones gives 440 x 2^1 = 880, and with -12 it gives 220.
float ScaleBySemitones(float pitch, float semitones) { return pitch * std::pow(2.0f, semitones / 12.0f); }

NoteHarmonicPair NoteHarmonicRecords(NoteRecord& note) {
    return {note.analysis.get(), EditedHarmonicRecord(note)};
}

// The Note must already be resolved and harmonic lie in 0 to kMaxHarmonics - 1, since it indexes
// the layer counts untested.
int EnsureHarmonicExists(int32_t harmonic, PyObject* note, bool needLayers) {
    int32_t track = -1;
    int32_t index = -1;
    ScriptTypeRow(ScriptKind::Note).locate(note, &track, &index);
    const RipScriptObject* rip = RipObjectOf(HeadOf(note)->owner);
    NoteRecord& slot = trackStore().records[track].noteArrays[0].notes[index];
    HarmonicRecord& record = *slot.analysis;
    // The settling at the end of the access takes back a harmonic that the
    // script named but left silent; it compares against this count.
    RecordPendingNoteChange(rip->ripKey, record, kPendingHarmonicCount, false).harmonicCount = 0;
    if (harmonic < record.harmonicCount && (!needLayers || record.layerCounts[harmonic] > 0)) return 0;
    if (!EnsureEditable(rip->ripKey, index, false, false)) return -1;
    uint8_t layerCounts[kMaxHarmonics];
    std::memcpy(layerCounts, record.layerCounts, sizeof layerCounts);
    if (layerCounts[harmonic] == 0) layerCounts[harmonic] = 1;
    // Index 4 on a record of 3 harmonics asks for 5. Only the requested index is raised to one
    // layer; index 3, passed over, keeps the count it had.
    const int32_t harmonics = std::max<int32_t>(record.harmonicCount, harmonic + 1);
    if (!ResizeNote(record, HarmonicFrameCount(record), harmonics, layerCounts, NoteSecondsPerFrame(slot, track))) {
        PyErr_SetString(PyExc_RuntimeError, "Could not access Harmonic multiple due to a memory allocation problem");
        return -1;
    }
    return 0;
}
