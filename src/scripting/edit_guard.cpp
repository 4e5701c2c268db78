#include <Python.h>

#include "scripting/edit_guard.h"

#include "audio/playback_commands.h"
#include "document/note_id_set.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "editing/note_edit_scope.h"
#include "editing/remembered_notes.h"
#include "notes/track_instruments.h"
#include "scripting/ripscript_list.h"
#include "scripting/ripscript_runs.h"

namespace {

// Where the key's Rip or RipCut is: its entry, RipCut (-1 the Rip) and
// track; false with the guard's error raised.
struct RipPlace {
    int32_t entry = -1;
    int32_t ripCut = -1;
    int32_t track = -1;
};

bool FindRipPlace(uint32_t ripKey, RipPlace& place) {
    FindRipByKey(ripKey, &place.entry, &place.ripCut);
    RipListLockHold hold;
    const RipList& list = ripList();
    if (!list.IsValid(place.entry) ||
        place.ripCut >= static_cast<int32_t>(list.entries[static_cast<size_t>(place.entry)].ripCuts.size())) {
        PyErr_SetString(PyExc_RuntimeError, "Track not found (1)");
        return false;
    }
    const RipListEntry& entry = list.entries[static_cast<size_t>(place.entry)];
    place.track = place.ripCut >= 0 ? entry.ripCuts[static_cast<size_t>(place.ripCut)].track : entry.track;
    if (place.track < 0 || place.track >= trackStore().count) {
        PyErr_SetString(PyExc_RuntimeError, "Track not found (2)");
        return false;
    }
    return true;
}

// The touched bit of the place's entry or RipCut: set by a script's first
// edit of the track in the access period.
bool IsTouched(const RipPlace& place) {
    RipListLockHold hold;
    const RipListEntry& entry = ripList().entries[static_cast<size_t>(place.entry)];
    if (place.ripCut >= 0) return (entry.ripCuts[static_cast<size_t>(place.ripCut)].flags & kRipCutTouchedByScript) != 0;
    return (entry.flags & kRipEntryTouchedByScript) != 0;
}

void MarkTouched(const RipPlace& place) {
    RipListLockHold hold;
    RipListEntry& entry = ripList().entries[static_cast<size_t>(place.entry)];
    if (place.ripCut >= 0) {
        entry.ripCuts[static_cast<size_t>(place.ripCut)].flags |= kRipCutTouchedByScript;
    } else {
        entry.flags |= kRipEntryTouchedByScript;
    }
}

bool IsNoteInstrumentLocked(int32_t track, int32_t note) {
    const NoteArray& notes = trackStore().records[track].noteArrays[0];
    if (note < 0 || note >= notes.count || notes.notes[note].analysis == nullptr) return false;
    return IsTrackInstrumentLocked(notes.notes[note].analysis->candidates[0].instrument, track);
}

bool UndoSuspendedByScript(uint32_t ripKey) {
    const SBRipScript* script = CurrentRipScript();
    if (script == nullptr) return false;
    for (const SBRipScript_UndoDisable& disable : script->undoDisables) {
        if (disable.ripKey == ripKey) return true;
    }
    return false;
}

// The undo step of a track's first script edit in the period. A note edit
// scope of this Rip whose step is stored already needs no other; one of
// another Rip does not keep this Rip's edits from being undone.
void StoreFirstEditStep(uint32_t ripKey, int32_t track, bool allNotes) {
    if (UndoSuspendedByScript(ripKey)) return;
    NoteEditScope& scope = noteEditScope();
    const bool scopeOfThisRip = IsNoteEditScopeActive() && scope.ripKey == ripKey;
    if (scopeOfThisRip && scope.undoStored != 0) return;
    bool stored = false;
    if (allNotes) {
        const NoteIdSet set = NoteIdSetFromTrack(track);
        stored = StoreUndoStep(&set, false, track, true, false);
    } else {
        stored = StoreUndoStep(nullptr, false, track, true, false);
    }
    if (stored && scopeOfThisRip) scope.undoStored = 1;
}

}  // namespace

bool EnsureEditable(uint32_t ripKey, int32_t note, bool releaseNotes, bool allNotes) {
    RipPlace place;
    if (!FindRipPlace(ripKey, place)) return false;
    if (note >= 0 && IsNoteInstrumentLocked(place.track, note)) {
        PyErr_SetString(PyExc_RuntimeError, "Note is assigned to a locked instrument and cannot be edited");
        return false;
    }
    if (!IsTouched(place)) {
        AbortWavePlayback();
        // Stopping playback may have changed the RipList: look again.
        if (!FindRipPlace(ripKey, place)) return false;
        StoreFirstEditStep(ripKey, place.track, allNotes);
        MarkTouched(place);
        SetRipListEntryModified(place.entry, 1);
    }
    if (note >= 0) UndoRecordNote(ripKey, place.track, note);
    if (releaseNotes) {
        NoteArray& notes = trackStore().records[place.track].noteArrays[0];
        if (note < 0) {
            ReleaseRememberedNotes(ripKey, nullptr);
        } else if (note < notes.count) {
            ReleaseRememberedNotes(ripKey, &notes.notes[note]);
        }
    }
    return true;
}
