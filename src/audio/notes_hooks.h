// Calls from the audio layer up into note building and the instrument
// tables (src/notes/): the growing-file reader posts each block through note
// building's block counter, the analysis tick asks whether new notes are
// ready to show, and the wave open and the wave-data task prepare note
// building for a read and run the steps that follow it. Note building
// installs its functions when the program starts; until then, and in tests,
// the defaults post nothing, report nothing new and find every Rip with
// notes. The note renderer asks for instrument gains and the notes' start
// order; the instrument-level command removes instruments.
#pragma once

#include <cstdint>
#include <vector>

namespace audio {

struct NotesHooks {
    // Numbers the next block of a sequential read and posts it to the
    // engine at startFrame, marked last when stopFlag is set. False ends the
    // read.
    bool (*CountAnalysisPass)(uint8_t stopFlag, int32_t startFrame) = [](uint8_t, int32_t) -> bool {
        return true;
    };
    // The live note-building gate: with reset, marks the current frame and
    // note counts as the start; with force, builds the notes still open;
    // otherwise true once 2 s of new frames have arrived since the last mark.
    bool (*CheckpointLiveNoteBuild)(bool force, bool reset) = [](bool, bool) -> bool { return false; };

    // Before a read: sets note building's four running counters to 0 (a Rip
    // without frames starts afresh), its frame counter to a frame, and the
    // percentage of the post-load work to 0.
    void (*ResetNoteBuildCounters)() = [] {};
    void (*SetNoteBuildFrameCounter)(int32_t frame) = [](int32_t) {};
    void (*ResetPostLoadProgress)() = [] {};
    // (Re)allocates, zeroed, the per-frame partial buffer of the current Rip
    // for the read / frees it and clears the track's pointer to it.
    void (*AllocatePartialFrames)() = [] {};
    void (*FreePartialFrames)() = [] {};

    // After a read: extends the bar lines, derives and refreshes every note
    // of the current Rip and redraws; true, also for a Rip without notes
    // (false only for a rip the Ripper abandoned).
    bool (*RefreshAllNotes)() = []() -> bool { return true; };
    // Clears the instrument candidates of every note of the current Rip.
    void (*ClearTrackInstrumentCandidates)() = [] {};
    // Matches the notes of the current Rip to instruments, adding the built-in
    // ones and pruning, and revising each note by its neighbours, as asked.
    void (*MatchTrackInstruments)(bool addBuiltinsAndPrune, bool reviseByNeighbours) = [](bool, bool) {};

    // The note renderer's questions. The gain factor of an instrument level
    // in 1/128 dB (0 gives 1, -7680 and below 0); until the instrument
    // tables install theirs, every level plays at unity.
    float (*LevelToGain)(int32_t level) = [](int32_t) -> float { return 1.0f; };
    // The indices of the track's notes (note array 0) ordered by start, then
    // end time, then index. Until the whole-Rip passes install the sort, the
    // answer is empty, meaning "not sorted": the renderer then walks the
    // notes in their array order without ending its scan early.
    std::vector<uint32_t> (*SortNoteIndicesByTime)(int32_t track) = [](int32_t) {
        return std::vector<uint32_t>{};
    };

    // The instrument-level command's removal: the instrument's entry leaves
    // the track's list (withUndo: after an undo step of its own).
    void (*RemoveTrackInstrument)(uint16_t instrument, bool withUndo, int32_t track) = [](uint16_t, bool, int32_t) {};
};

inline NotesHooks& notesHooks() {
    static NotesHooks hooks;
    return hooks;
}

}  // namespace audio
