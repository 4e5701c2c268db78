// The fixture of the slice-level script types' tests: the scripting
// document fixture with one Rip object per Rip for the whole test (as the
// host hands them out; the notifications find a note's objects through it),
// the edit calls put back afterwards, and snapshots of both Rips' notes.
#pragma once

#include "script_document_fixture.h"
#include "script_stand_in_types.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/harmonic_record.h"
#include "document/rip_list.h"
#include "document/undo_restore.h"
#include "scripting/script_slice_range.h"

namespace script_test {

class SliceScriptTest : public ScriptDocumentTest {
protected:
    void SetUp() override {
        ScriptDocumentTest::SetUp();
        script_ = AddRipScript("Tool", "def ripscript():\n    pass\n");
        savedCalls_ = sliceRangeEditCalls();
        ASSERT_EQ(RunAs(script_, "sonabelle.rips = (sonabelle.Rip(" + std::to_string(SecondKey()) +
                                     ", -1), sonabelle.Rip(" + std::to_string(ripList().entries[0].key) + ", -1))"),
                  "");
    }
    void TearDown() override {
        sliceRangeEditCalls() = savedCalls_;
        {
            ScriptLock lock;
            PyObject_SetAttrString(ScriptModuleObject(), "kept", Py_None);
            PyObject_SetAttrString(ScriptModuleObject(), "rips", Py_None);
            PyGC_Collect();
            slices_.reset();
        }
        ScriptDocumentTest::TearDown();
    }

    // Runs the code with `rip` the second Rip (three tonal notes of eight
    // slices, three harmonics of two layers, then a percussion note), `n`
    // its note 1 and `m` its note 2; `song` is the first Rip.
    std::string Run(const std::string& code) {
        return RunAs(script_, "rip, song = sonabelle.rips\nn = sonabelle.Note(rip, 1)\nm = sonabelle.Note(rip, 2)\n" +
                                  code);
    }

    static uint32_t SecondKey() { return ripList().entries[1].key; }
    HarmonicRecord& Record(int32_t note) { return *Notes(second_).notes[note].analysis; }
    static uint16_t Amplitude(const HarmonicRecord& record, int32_t h, int32_t layer, int32_t frame) {
        return record.harmonics[h]->amplitudes[layer * HarmonicFrameCount(record) + frame];
    }

    struct Images {
        std::vector<NoteFileImage> song;
        std::vector<NoteFileImage> second;
        friend bool operator==(const Images&, const Images&) = default;
    };
    Images Snapshot() const { return {TrackImage(song_), TrackImage(second_)}; }
    // The notes' records alone: a run's refresh marks the notes it drew.
    static std::vector<std::optional<RecordImage>> Records(const Images& images) {
        std::vector<std::optional<RecordImage>> records;
        for (const auto* track : {&images.song, &images.second}) {
            for (const NoteFileImage& note : *track) records.push_back(note.record);
        }
        return records;
    }

    // One Undo of each touched track (made current) gives back `before`
    // byte for byte; one Redo of each gives back what the edit left.
    void ExpectUndoAndRedo(const Images& before, const std::vector<int32_t>& tracks, const std::string& what) {
        const Images after = Snapshot();
        EXPECT_NE(after, before) << what << ": the edit changed nothing";
        for (int32_t t : tracks) {
            trackStore().current = t;
            Undo(false);
        }
        EXPECT_EQ(Snapshot(), before) << what;
        for (int32_t t : tracks) {
            trackStore().current = t;
            Redo();
        }
        EXPECT_EQ(Snapshot(), after) << what;
        for (int32_t t : tracks) {
            trackStore().current = t;
            Undo(false);
        }
    }

    SBRipScript* script_ = nullptr;
    SliceRangeEditCalls savedCalls_{};
    std::unique_ptr<StandInKind> slices_;
};

}  // namespace script_test
