// Bounce: a track, or the current track's time selection, rendered into a
// wave file; and the render of a time range into "TEMP.fw" that bounce and
// playback share. Every render takes its format from its own options: the
// playback's format is never changed by one.
//
// On the main thread (or a script's), under the DocumentLock taken by the
// caller; the file writes take the AudioFileLock.
#pragma once

#include <cstdint>

#include "platform/text16.h"

struct NoteList;

// The range of the last bounce in samples at its rate (-1 each when it was
// the whole track).
extern int32_t BounceRangeStart;
extern int32_t BounceRangeEnd;

// The path of the last bounce asked for the current track (track -1).
extern Text16 LastBouncePath[kPathCapacity];

// Renders the notes of the note list's track (else of track, -1 the current
// one) between start and end seconds (start below 0: 0; end -1: the Rip's
// duration) into "TEMP.fw" in the shared folder, every layer of that track
// alone, in the format of rate, channels and bits (0 for each: 48000 Hz,
// 2 channels, 16 bits; 32 bits are floats). The file holds exactly the
// frames [trunc(start x rate + 0.5), trunc(end x rate + 0.5)). With a copy
// path the file is then moved there (copied when the path lies on another
// file system), replacing what was there only now. False, with "TEMP.fw"
// deleted and a file at the copy path as it was, for an invalid track or
// format, a user abort or a failed write.
bool RenderRangeToTempWave(const NoteList* list, const Text16* copyPath, int32_t rate, int32_t channels, float start,
                           float end, int32_t bits, int32_t track);

// Renders the track (-1: the current one) into a wave file at path (null:
// "TEMP.fw" in the shared folder) in the format of rate, channels and bits
// (as above): the current track's time selection when one exists, unless it
// starts below 0 or is shorter than half an analysis frame, else the whole
// track. Refused (false) while a recording or a load runs, for an invalid
// track, and for another track than the current one while a time selection
// exists. A file at path is replaced only by a finished render. With a path
// and track -1 the path becomes the last bounce path and the Rip's name its
// leaf name without extension. With wholeTrack the view's time selection
// plays no part: the whole track is rendered, whichever track it is.
bool BounceTrack(const Text16* path, int32_t rate, int32_t channels, int32_t bits, int32_t track,
                 bool wholeTrack = false);
