// Calls from the audio layer up into the side panes (src/panes/): the mix
// timeline's rendering for playback and the removal of a played track that a
// script asked for. Whether a timeline exists is the document's entry
// (document::panesHooks().IsTimelineActive). The panes install their
// functions when the program starts; until then, in the Ripper and in tests,
// the defaults render nothing and remove nothing.
#pragma once

#include <cstdint>

#include "platform/text16.h"

namespace audio {

struct PanesHooks {
    // Adds into the planar float buffer (channels x (end - first) samples)
    // the timeline's notes that sound in the sample range [first, end). With
    // lockDocument 1 it takes the DocumentLock, without time-out, while it
    // renders; playback holds that lock already and passes 0.
    void (*RenderTimelineEffects)(float* buffer, uint32_t first, uint32_t end, uint32_t channels,
                                  int32_t lockDocument) = [](float*, uint32_t, uint32_t, uint32_t, int32_t) {};
    // Removes the RipList entry that holds the track (unloading it) and, when
    // asked, deletes the Rip's file. Main thread, under the DocumentLock.
    void (*RemoveTrackFromRipList)(int32_t track, bool deleteFile) = [](int32_t, bool) {};
    // Asks for a name and creates a new Rip in the RipList for an imported
    // file; negative when cancelled or refused. Until the panes are
    // installed there is no RipList to add to: 0, the import goes on.
    int32_t (*CreateRip)(const Text16* path) = [](const Text16*) -> int32_t { return 0; };
};

inline PanesHooks& panesHooks() {
    static PanesHooks hooks;
    return hooks;
}

}  // namespace audio
