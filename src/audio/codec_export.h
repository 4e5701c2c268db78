// Exporting a track's audio as MP3, FLAC or Ogg Vorbis: the track is
// rendered into "TEMP.fw" (BounceTrack, in the format the options ask for)
// and the render is encoded into the file at path.
#pragma once

#include <cstdint>

#include "platform/text16.h"

// Each exports the track (-1: the current track) into path, replacing a
// file there. rate, channels and bitsPerSample go to the render (0 for its
// defaults); the encoders take the format and length of the render itself.
// -1 for a track that is not valid or not exportable (nothing shown); -1
// after "ER_WVKWSSaveError" when the MP3 library cannot be loaded, the
// render fails or the encoding fails, which leaves no file at path. 0 on
// success. wholeTrack renders the whole track whatever the view's time
// selection (BounceTrack).
int WVExportMp3(const Text16* path, int32_t rate, int32_t channels, int32_t bitsPerSample, int32_t track,
                bool wholeTrack = false);
int WVExportFlac(const Text16* path, int32_t rate, int32_t channels, int32_t bitsPerSample, int32_t track,
                 bool wholeTrack = false);
int WVExportOggVorbis(const Text16* path, int32_t rate, int32_t channels, int32_t bitsPerSample,
                      int32_t track, bool wholeTrack = false);
