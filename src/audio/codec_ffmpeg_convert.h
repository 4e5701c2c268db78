// Conversion of every other audio format the system can read (AIFF, AAC,
// ALAC, Opus and the rest): FFmpeg's libavformat, libavcodec and
// libswresample decode the first audio stream and resample it to 44,100 Hz,
// 2 channels, 16 bits into an extensible WAVE file beside the target (the
// target's name plus ".extensible"), which is then rewritten as the plain
// WAVE file the wave reader takes.
#pragma once

#include "platform/text16.h"

// Answers of ConvertWithFfmpeg and RewriteExtensibleAsPlainWave.
inline constexpr int kConvertDone = 0;
inline constexpr int kConvertNoRiff = -1;         // no RIFF file: the source could not be read or converted
inline constexpr int kConvertNoWave = -2;         // the RIFF form is not "WAVE"
inline constexpr int kConvertNotExtensible = -3;  // the format has no 22-byte extension
inline constexpr int kConvertNotPcm = -4;         // the sub-format is not integer PCM

// The fixed format of the conversion.
inline constexpr int kConvertRate = 44100;
inline constexpr int kConvertChannels = 2;
inline constexpr int kConvertBits = 16;

// Converts the audio file at path into the plain WAVE file `wave`; the
// intermediate file is removed in every outcome, and a failed conversion
// leaves no WAVE file. Blocks until done.
int ConvertWithFfmpeg(const Text16* path, const Text16* wave);

// Rewrites an extensible PCM WAVE file as a plain one with the 46-byte
// header: its format fields with tag 1 and no extra bytes, then its "data"
// chunk and whatever follows it, copied in 1 MiB blocks; the RIFF size is the
// new file's size minus 8. The extensible file is deleted in every outcome.
int RewriteExtensibleAsPlainWave(const Text16* extensible, const Text16* wave);
