// The fixture of the script types that own note lists (NoteGroup,
// TimeRange): the scripting document fixture with instrument 0 listed
// enabled on both loaded Rips, so that lists take their notes, and helpers
// that read the notes, the lists and the undo history.
#pragma once

#include "script_document_fixture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "document/note_list.h"
#include "document/notes_hooks.h"
#include "document/undo_restore.h"
#include "platform/locks.h"

namespace script_test {

class NoteListScriptTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        script_ = AddRipScript("Tool", "def ripscript():\n    pass\n");
        // Note lists hold only notes whose instrument the track lists
        // enabled: the song's notes get instrument 0 as the second Rip has.
        savedFindInstrument_ = document::notesHooks().FindTrackInstrument;
        document::notesHooks().FindTrackInstrument = [](uint16_t instrument, int32_t t) -> TrackInstrumentEntry* {
            TrackRecord* record = TrackAt(t);
            for (uint16_t i = 0; record != nullptr && i < record->instrumentCount; ++i) {
                if (record->instruments[i].instrument == instrument) return &record->instruments[i];
            }
            return nullptr;
        };
        ListInstrumentZero(song_);
    }
    void TearDown() override {
        {
            ScriptLock lock;
            PyGC_Collect();
        }
        document::notesHooks().FindTrackInstrument = savedFindInstrument_;
        ScriptDocumentTest::TearDown();
    }

    static std::string RipKeyText(int32_t entry) { return std::to_string(ripList().entries[entry].key); }

    // Python that names `song` (five notes 0.25 s apart, each 0.5 s long)
    // and `second` (notes at 0, 0.5 and 1, a percussion note at 2).
    static std::string Prelude() {
        return "song = sonabelle.Rip(" + RipKeyText(0) + ", -1)\nsecond = sonabelle.Rip(" + RipKeyText(1) + ", -1)\n";
    }

    std::string Run(const std::string& code) { return RunAs(script_, Prelude() + code); }

    // A script object made outside any access, a new reference.
    static PyObject* MadeWithRips(const std::string& code) { return Made("import sonabelle\n" + Prelude() + code); }

    // The start times in order, to 0.1 ms (cut times carry float error).
    static std::vector<float> SortedStarts(int32_t t) {
        std::vector<float> starts;
        const NoteArray& notes = Notes(t);
        for (int32_t i = 0; i < notes.count; ++i) {
            starts.push_back(static_cast<float>(std::round(double{notes.notes[i].start} * 1e4) / 1e4));
        }
        std::sort(starts.begin(), starts.end());
        return starts;
    }

    static int32_t ListCount() {
        int32_t count = 0;
        for (const NoteList* list = NoteSelection().next.get(); list != nullptr; list = list->next.get()) ++count;
        return count;
    }

    static void ListInstrumentZero(int32_t t) {
        TrackRecord& track = trackStore().records[t];
        if (track.instrumentCount == 0) track.instruments[track.instrumentCount++] = {0, 0, 0, {}, 6, 0};
    }

    // Drops the last reference to the object while another thread holds
    // the DocumentLock; answers once that thread has let the lock go.
    static void DropWhileAnotherThreadHoldsTheDocument(PyObject* object) {
        std::atomic<bool> holding{false};
        std::atomic<bool> release{false};
        std::thread holder([&] {
            LockMutexTimed(&DocumentLock, kWaitForever);
            holding = true;
            while (!release) std::this_thread::yield();
            UnlockMutex(&DocumentLock);
        });
        while (!holding) std::this_thread::yield();
        {
            ScriptLock lock;
            Py_DECREF(object);
        }
        release = true;
        holder.join();
    }

    // Undo or Redo of a track, made current for it. Without the instrument
    // catalogue a restored track lists no instrument: instrument 0 is
    // listed again.
    void UndoOrRedo(int32_t t, bool undo) {
        const int32_t current = trackStore().current;
        trackStore().current = t;
        if (undo) {
            Undo(false);
        } else {
            Redo();
        }
        trackStore().current = current;
        ListInstrumentZero(t);
    }

    SBRipScript* script_ = nullptr;
    decltype(document::NotesHooks::FindTrackInstrument) savedFindInstrument_ = nullptr;
};

}  // namespace script_test
