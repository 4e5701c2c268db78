// The set-up the benchmarks over one track share.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "document/notes_hooks.h"
#include "document/track_store.h"
#include "platform/folders.h"

namespace bench {

inline TrackInstrumentEntry* FindTrackInstrument(uint16_t instrument, int32_t track)
{
  TrackRecord* record = TrackAt(track);
  for (uint16_t i = 0; record != nullptr && i < record->instrumentCount; ++i) {
    if (record->instruments[i].instrument == instrument) return &record->instruments[i];
  }
  return nullptr;
}

// Track 0, current, with noteArrayCount note arrays and one instrument the
// note code can find; its working files go to a temporary data folder.
inline TrackRecord& MakeCurrentTrack(uint8_t noteArrayCount)
{
  const auto home = std::filesystem::temp_directory_path() / "sonabelle-bench";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  InitBaseFolders();
  WVAddTrack(0, noteArrayCount, 0, 1, 1, 0);
  trackStore().current = 0;
  TrackRecord& track = *TrackAt(0);
  track.instruments[0] = {};
  track.instrumentCount = 1;
  document::notesHooks().FindTrackInstrument = FindTrackInstrument;
  return track;
}

}  // namespace bench
