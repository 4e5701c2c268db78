// The fixture of the note-operation, note-snapshot and Rip-switch tests:
// the interaction fixture with a loaded Rip of 10 s on track 0 (64 frames a
// second), a recording fake of the undo store and of the lock calls that
// the frame and the snapshot make, and a recording fake of the forced
// progress frame.
#pragma once

#include <string>
#include <vector>

#include "../support/note_images.h"
#include "audio/engine_activity.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "interaction/note_operation.h"
#include "interaction/note_snapshot.h"
#include "interaction/note_view_press.h"
#include "interaction/progress_message.h"
#include "interaction_fixture.h"
#include "platform/engine_locks.h"
#include "view/main_view.h"

class NoteFrameTest : public InteractionTest {
protected:
    static constexpr double kFrame = 1.0 / 64;

    void SetUp() override
    {
        InteractionTest::SetUp();
        LoadRip();
        for (int32_t t = 0; t < 2; ++t) {
            TrackRecord& track = *TrackAt(t);
            track.secondsPerFrame = kFrame;
            track.frameLength = 1024;
            track.frameCount = 640;
        }
        events().clear();
        undoSets().clear();
        noteOperationSteps() = {RecordUndoStep, RecordLock, RecordUnlock};
        ForceProgressFrame = [](bool) { events().push_back("progress frame"); };
    }

    void TearDown() override
    {
        noteOperationSteps() = {StoreEditUndoStep, LockMutexTimed, UnlockMutex};
        ForceProgressFrame = SBOpenGLView::RedrawManually;
        progressOverlay() = {};
        noteSnapshot() = {};
        SpanAnchorStart = SpanAnchorEnd = -1.0f;
        SpanAnchorFlag = ClickSpanFlag = 0;
        SelectedBarCount = 0;
        WaveLoadActive = 0;
        InteractionTest::TearDown();
    }

    // What the frame did, in order: "StoreUndoStep", "lock Document",
    // "unlock NoteImage", "progress frame"...
    static std::vector<std::string>& events()
    {
        static std::vector<std::string> recorded;
        return recorded;
    }
    // The notes of each stored undo step.
    static std::vector<std::vector<int32_t>>& undoSets()
    {
        static std::vector<std::vector<int32_t>> sets;
        return sets;
    }

    // Appends to track 0 a note of `frames` frames from a frame, with an
    // analysis of two harmonics whose values depend on the seed.
    static uint32_t AddFramedNote(double startFrame, int32_t frames, int32_t seed = 1)
    {
        const uint32_t index =
            AddNote(0, static_cast<float>(startFrame * kFrame), static_cast<float>((startFrame + frames) * kFrame));
        NoteRecord& note = Note(0, index);
        note.unstretchedStart = note.start;
        note.unstretchedEnd = note.end;
        note.analysis = MakeUndoRecord(frames, 2, seed);
        note.analysis->endFrame -= note.analysis->firstFrame;
        note.analysis->firstFrame = 0;
        note.analysis->candidates[0].instrument = 0;
        note.analysisCount = 1;
        return index;
    }

    static void Select(const std::vector<uint32_t>& notes)
    {
        ClearSelection(true);
        for (const uint32_t note : notes) SelectNote(note, false, nullptr, nullptr);
    }

private:
    static const char* LockName(const MutexHandle* handle)
    {
        if (handle == &DocumentLock) return "Document";
        if (handle == &NoteImageLock) return "NoteImage";
        return "other";
    }
    static bool RecordUndoStep(const NoteIdSet* set, int32_t, bool)
    {
        events().push_back("StoreUndoStep");
        std::vector<int32_t> notes;
        for (const NoteIdEntry& entry : set->Entries()) notes.push_back(entry.note);
        undoSets().push_back(notes);
        return true;
    }
    static uint32_t RecordLock(MutexHandle* handle, int32_t timeoutMs)
    {
        events().push_back(std::string("lock ") + LockName(handle));
        return LockMutexTimed(handle, timeoutMs);
    }
    static bool RecordUnlock(MutexHandle* handle)
    {
        events().push_back(std::string("unlock ") + LockName(handle));
        return UnlockMutex(handle);
    }
};
