/*
 * Routes an audio file to the decoder or conversion that turns it into a WAVE file.
 * DecodeToTempWave and ImportAiff write into a temporary folder and open the result for analysis
 * once it is complete; ConvertToWave writes where its caller says and opens nothing. The decoder
 * routes meet in DecodeByType, for which ConvertToWave first maps the extension to a type code,
 * and both AIFF routes go through ConvertShowingFailure.
 */
#include "audio/codec_import.h"

#include "audio/codec_feedback.h"
#include "audio/codec_ffmpeg_convert.h"
#include "audio/codec_flac_decode.h"
#include "audio/codec_mp3_decode.h"
#include "audio/codec_vorbis_decode.h"
#include "audio/wave_open.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text_compare.h"
#include "platform/text_paths.h"

namespace {

// "<shared folder>/<folder>/<leaf name without extension>.wav", the folder
// created when missing and an old file of that name deleted.
void PrepareTempWave(const Text16* folderName, const Text16* source, Text16* wave) {
    // The folder is made while wave still holds only the folder path. The file name keeps nothing
    // of the source's folder or extension, so "a/song.mp3" and "b/song.flac" both become
    // "song.wav", and within one temporary folder the later import replaces the earlier.
    SharedFolderPath(wave, folderName);
    MakeFolder(wave);
    Text16 leaf[kPathCapacity];
    Str_LeafNameNoExtension(leaf, source);
    Text16Append(wave, kPathCapacity, u"/");
    Text16Append(wave, kPathCapacity, leaf);
    Text16Append(wave, kPathCapacity, u".wav");
    if (FileExists(wave)) DeleteFile(wave);
}

// forRipper: an MP3 copy for the Ripper skips the import check.
int DecodeByType(const Text16* path, int32_t typeCode, float start, float end, const Text16* wave, bool forRipper) {
    switch (typeCode) {
        case kAudioTypeMp3: return Mp3DecodeToWave(path, wave, forRipper, start, end);
        case kAudioTypeFlac: return FlacDecodeToWave(path, false, wave);
        case kAudioTypeVorbis: return VorbisDecodeToWave(path, wave);
        case kAudioTypeOggFlac: return FlacDecodeToWave(path, true, wave);
        default: return -1;
    }
}

struct DecodedExtension {
    const char16_t* extension;
    int32_t typeCode;
};
constexpr DecodedExtension kDecodedExtensions[] = {
    {u".mp3", kAudioTypeMp3}, {u".flac", kAudioTypeFlac}, {u".ogg", kAudioTypeVorbis}, {u".oga", kAudioTypeOggFlac}};

// The conversion, its failure said.
int ConvertShowingFailure(const Text16* path, const Text16* wave) {
    const int result = ConvertWithFfmpeg(path, wave);
    if (result != kConvertDone) ShowCodecMessage("ER_WVOpeningErrOnMac");
    return result;
}

}  // namespace

int DecodeToTempWave(const Text16* path, int32_t typeCode, float start, float end) {
    Text16 wave[kPathCapacity];
    PrepareTempWave(u"TDir", path, wave);
    const int result = DecodeByType(path, typeCode, start, end, wave, false);
    // The answer is the decoder's alone: 0 says that the WAVE file was written, not how opening it
    // went.
    if (result == 0) WVOpenWaveFile(wave);
    return result;
}

int ImportAiff(const Text16* path) {
    Text16 wave[kPathCapacity];
    PrepareTempWave(u"AIFFTemp", path, wave);
    const int result = ConvertShowingFailure(path, wave);
    if (result == kConvertDone) WVOpenWaveFile(wave);
    return result;
}

// Unlike the temporary routes, this one passes wavePath on as it is: no folder is made and no old
// file is deleted here.
bool ConvertToWave(const Text16* audioPath, const Text16* extension, const Text16* wavePath) {
    // The extension must carry its leading dot, as the table's entries do; "mp3" would match
    // nothing.
    const auto is = [extension](const char16_t* type) { return CompareTextNoCase(extension, type) == 0; };
    if (is(u".aiff") || is(u".aif")) return ConvertShowingFailure(audioPath, wavePath) == kConvertDone;
    for (const DecodedExtension& decoded : kDecodedExtensions) {
        if (is(decoded.extension)) return DecodeByType(audioPath, decoded.typeCode, -1.0f, -1.0f, wavePath, true) == 0;
    }
    return false;
}
