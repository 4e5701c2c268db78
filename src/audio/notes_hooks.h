// Calls from the audio layer up into note building (src/notes/): the
// growing-file reader posts each block through note building's block
// counter, and the analysis tick asks whether new notes are ready to show.
// Note building installs its functions when the program starts; until then,
// and in tests, the defaults post nothing and report nothing new.
#pragma once

#include <cstdint>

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
};

inline NotesHooks& notesHooks() {
    static NotesHooks hooks;
    return hooks;
}

}  // namespace audio
