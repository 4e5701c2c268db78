// Opening compressed and foreign audio files in the editor: each is first
// turned into a WAVE file in a temporary folder of the shared folder ("TDir"
// for the decoders, "AIFFTemp" for the platform conversion), which is then
// opened for analysis. Also the WAVE copy of such a file that the Ripper
// reads.
#pragma once

#include <cstdint>

#include "platform/text16.h"

// Type codes of the decoded formats.
inline constexpr int32_t kAudioTypeMp3 = 1700;
inline constexpr int32_t kAudioTypeFlac = 1705;
inline constexpr int32_t kAudioTypeVorbis = 1706;
inline constexpr int32_t kAudioTypeOggFlac = 1707;

// Decodes the file by its type code into "TDir/<leaf name>.wav" (an old file
// of that name is deleted first) and opens the WAVE file for analysis. MP3
// uses the time range (seconds, -1 none). 0, a decoder's negative answer,
// or -1 for a type it does not decode.
int DecodeToTempWave(const Text16* path, int32_t typeCode, float start, float end);

// Converts an AIFF file (or any other file the conversion reads) into
// "AIFFTemp/<leaf name>.wav" and opens that for analysis; a failure shows
// "ER_WVOpeningErrOnMac". Answers the conversion's result.
int ImportAiff(const Text16* path);

// Writes a WAVE copy of the audio file to wavePath with the decoder its
// extension names (compared without case): ".mp3" the MP3 decoder without
// the import check (the copy is for the Ripper), ".flac" FLAC, ".oga" Ogg
// FLAC, ".ogg" Ogg Vorbis, ".aiff" and ".aif" the conversion. False for any
// other extension and when the decoder failed, having shown its message.
bool ConvertToWave(const Text16* audioPath, const Text16* extension, const Text16* wavePath);
