// A small Rip to render: the note-track fixture (two tracks, track 0
// current, instrument 0 listed on both) with the sine table built,
// instrument levels played at their gain, notes in start order, and notes
// made of a harmonic record or a steady tone of one frame every 10 ms.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <vector>

#include "../support/harmonic_record_builder.h"
#include "../support/note_track_fixture.h"
#include "audio/interaction_hooks.h"
#include "audio/notes_hooks.h"
#include "document/note_phases.h"
#include "document/sine_table.h"

inline constexpr float kRenderSecondsPerFrame = 0.01f;

// A track's notes by start, then end, then index.
inline std::vector<uint32_t> SortByTime(int32_t track) {
    const NoteArray& notes = TrackAt(track)->noteArrays[0];
    std::vector<uint32_t> order(static_cast<size_t>(notes.count));
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&notes](uint32_t a, uint32_t b) {
        const NoteRecord& x = notes.notes[a];
        const NoteRecord& y = notes.notes[b];
        return x.start < y.start || (x.start == y.start && x.end < y.end);
    });
    return order;
}

class RenderTest : public NoteTrackTest {
protected:
    void SetUp() override {
        NoteTrackTest::SetUp();
        BuildSineTable();
        TrackAt(0)->secondsPerFrame = kRenderSecondsPerFrame;
        audio::notesHooks().LevelToGain = [](int32_t level) -> float {
            return level <= -7680 ? 0.0f : static_cast<float>(std::pow(10.0, level / 128.0 / 20.0));
        };
        audio::notesHooks().SortNoteIndicesByTime = SortByTime;
    }

    void TearDown() override {
        audio::notesHooks() = {};
        audio::interactionHooks() = {};
        FreeSineTable();
        NoteTrackTest::TearDown();
    }

    // Appends a note of instrument 0 at start (seconds) holding the record,
    // one frame per kRenderSecondsPerFrame, with its phases made continuous.
    static uint32_t AddRecordNote(int32_t track, float start, std::unique_ptr<HarmonicRecord> record,
                                  uint16_t flags = 0) {
        const uint32_t index = AddNote(track, start, start + HarmonicFrameCount(*record) * kRenderSecondsPerFrame);
        RebuildHarmonicPhases(record.get(), track, false, kRenderSecondsPerFrame);
        record->flags |= flags;
        NoteRecord& note = Note(track, index);
        note.analysis = std::move(record);
        note.analysisCount = 1;
        return index;
    }

    // A steady tone of `frames` frames: `harmonics` harmonics of `layers`
    // layers over the fundamental, at level (harmonic h, layer l carry level /
    // (h + 1) / (l + 1)).
    static uint32_t AddTone(int32_t track, float start, int32_t frames, float frequency, float level,
                            int32_t harmonics = 1, int32_t layers = 1, uint16_t flags = 0) {
        return AddRecordNote(track, start,
                             BuildHarmonicRecord(RecordCurves(Steady(static_cast<size_t>(frames), frequency))
                                                     .Levels(Steady(frames, level))
                                                     .Harmonics(harmonics)
                                                     .Layers(layers)),
                             flags);
    }
};
