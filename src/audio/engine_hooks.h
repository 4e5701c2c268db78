// Calls from the audio layer up into the analysis engine (src/engine/): the
// reading loops plan the sections of a file, start the worker pool and hand
// it blocks of samples from the ChannelSampleBuffers. The engine installs its
// functions when the program starts; until then, and in tests, the defaults
// answer as an engine that starts no workers and plans no blocks.
#pragma once

#include <cstdint>

namespace audio {

struct EngineHooks {
    // Whether the machine's memory holds the analysis of `seconds` of audio
    // at the sample rate; when it does not, says so and answers false.
    bool (*AnalysisMemoryHolds)(double seconds, uint32_t sampleRate) = [](double, uint32_t) -> bool { return true; };
    // Divides the blocks of a read of `frames` sample frames into concurrent
    // sections; called before StartAnalysisWorkers(true, false).
    void (*PlanSections)(uint32_t frames) = [](uint32_t) {};
    // Derives the analysis parameters of the current track and, unless
    // parametersOnly, starts the worker pool (sectioned: one block in flight
    // per section). False when no pool runs.
    bool (*StartAnalysisWorkers)(bool sectioned, bool parametersOnly) = [](bool, bool) -> bool {
        return false;
    };
    // The section whose next block should be read now, that block written to
    // *block; -1 when every block has been handed out.
    int32_t (*PickNextSection)(int32_t* block) = [](int32_t*) -> int32_t { return -1; };
    // Hands a block of a section, loaded into the ChannelSampleBuffers, to a
    // worker.
    bool (*PostSectionBlock)(uint32_t section, int32_t block) = [](uint32_t, int32_t) -> bool { return true; };
    // Converts the block in the ChannelSampleBuffers and hands it to an idle
    // worker (section index -1 in a sequential read).
    bool (*PostSampleBlock)(int32_t startFrame, int32_t sectionStartBlock, int32_t blockIndex, bool last,
                            int32_t sectionIndex) = [](int32_t, int32_t, int32_t, bool, int32_t) -> bool {
        return true;
    };
    // The fraction 0..1 of the planned blocks handed out, for progress.
    float (*SectionProgress)() = []() -> float { return 0.0f; };
    // Joins the notes built at the section borders once every block is done.
    void (*JoinSections)() = [] {};
    // Waits until no worker holds a job, then shuts the pool down.
    void (*WaitAnalysisIdle)() = [] {};
    // Sets the analysis's maximum-notes choice (1: single-voice analysis, as
    // a recording uses).
    void (*SetNoteCountMode)(uint16_t mode) = [](uint16_t) {};
};

inline EngineHooks& engineHooks() {
    static EngineHooks hooks;
    return hooks;
}

}  // namespace audio
