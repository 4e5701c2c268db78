/*
 * Turns a track or the shared render file into a path, then makes that file's header plain before
 * use. Path building touches no audio; only the begin calls look at the file.
 */
#include "audio/raw_audio_files.h"

#include "audio/wave_header_scrambling.h"
#include "document/track_files.h"
#include "document/track_store.h"
#include "platform/file_ops.h"
#include "platform/folders.h"

Text16* RawAudioFilePath(Text16* path, bool temp) {
    if (temp) return SharedFolderPath(path, u"TEMP.fw");
    const int32_t track = ResolveTrack(-1);
    if (track < 0) {
        path[0] = 0;
        return path;
    }
    return TrackRawAudioFilePath(path, track, 0);
}

Text16* TrackRawAudioFilePath(Text16* path, int32_t track, uint8_t number) {
    const TrackFileName name = WVTrackTempFileName(static_cast<uint32_t>(track), u"fw", number);
    return SharedFolderPath(path, name.text);
}

bool BeginWaveFileUse(bool temp) {
    Text16 path[kPathCapacity];
    return BeginWaveFileUseAt(RawAudioFilePath(path, temp));
}

bool BeginWaveFileUseAt(const Text16* path) {
    // An empty path is how RawAudioFilePath reports no current track, so it ends here as false
    // before any file is looked up.
    if (path[0] == 0 || !FileExists(path)) return false;
    return UnscrambleWaveHeader(path, false);
}

bool EndWaveFileUse(bool) { return true; }
