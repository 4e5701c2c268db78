/*
 * Changes how loud one instrument of the current track plays, by removing its entry, soloing or
 * muting it, or setting its level. WVApplyInstrument finds the entry and picks one of these;
 * removal and solo store an undo step before they change anything, and each path marks the track
 * as not saved.
 */
#include "audio/instrument_levels.h"

#include <algorithm>
#include <cmath>

#include "audio/notes_hooks.h"
#include "document/interaction_hooks.h"
#include "document/note_id_set.h"
#include "document/notes_hooks.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "platform/messages.h"

namespace {

void FlashInstrumentCaption() {
    Text16 caption[kText16Medium];
    LoadMessageText("MGS_WVInstFing", caption, kText16Medium);
    document::interactionHooks().ProgressBegin(caption);
    document::interactionHooks().ProgressEnd();
}

void RemoveInstrument(uint16_t instrument, int32_t track) {
    const NoteIdSet notes = NoteIdSetFromTrack(track);
    StoreUndoStep(&notes, false, track, false, false);
    // For instrument 0 only the removal is skipped; the undo step, the caption and the modified
    // mark still happen.
    if (instrument != 0) audio::notesHooks().RemoveTrackInstrument(instrument, false, track);
    FlashInstrumentCaption();
    WVSetTrackSaved(0, track);
}

void SoloInstrument(const TrackInstrumentEntry* chosen, bool alone, int32_t track) {
    StoreUndoStep(nullptr, false, track, false, false);
    TrackRecord& record = *TrackAt(track);
    const int16_t chosenLevel = alone ? 0 : kLowestInstrumentLevel;
    const int16_t otherLevel = alone ? kLowestInstrumentLevel : 0;
    for (uint16_t i = 0; i < record.instrumentCount; ++i) {
        TrackInstrumentEntry& entry = record.instruments[i];
        // Entries are compared by address, so chosen must point into this track's own instruments
        // array.
        entry.mark = &entry == chosen ? chosenLevel : otherLevel;
        WVSetTrackSaved(0, track);
    }
}

}  // namespace

void WVApplyInstrument(uint16_t instrument, bool solo, bool remove, float levelDb) {
    const int32_t track = ResolveTrack(-1);
    TrackInstrumentEntry* entry = track >= 0 ? document::notesHooks().FindTrackInstrument(instrument, track) : nullptr;
    if (entry == nullptr) return;
    if (remove) {
        RemoveInstrument(instrument, track);
    } else if (solo) {
        // With solo set, -0.5 mutes the instrument, while 0 or 3 both solo it at 0 dB.
        SoloInstrument(entry, levelDb >= 0.0f, track);
    } else if (!std::isnan(levelDb)) {
        const double level = std::round(static_cast<double>(levelDb) * 128.0);
        // Clamping comes before the cast because 300 dB gives 38400, too large for 16 bits; 1.5 dB
        // gives 192, and -70 dB gives -8960, which is held at -7680.
        entry->mark = static_cast<int16_t>(std::clamp(level, static_cast<double>(kLowestInstrumentLevel),
                                                      static_cast<double>(kHighestInstrumentLevel)));
        WVSetTrackSaved(0, track);
    }
}
