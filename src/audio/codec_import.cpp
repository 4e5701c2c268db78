#include "audio/codec_import.h"

#include "audio/codec_feedback.h"
#include "audio/codec_ffmpeg_convert.h"
#include "audio/codec_flac_decode.h"
#include "audio/codec_hooks.h"
#include "audio/codec_mp3_decode.h"
#include "audio/codec_vorbis_decode.h"
#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text_paths.h"

namespace {

// "<shared folder>/<folder>/<leaf name without extension>.wav", the folder
// created when missing and an old file of that name deleted.
void PrepareTempWave(const Text16* folderName, const Text16* source, Text16* wave) {
    SharedFolderPath(wave, folderName);
    MakeFolder(wave);
    Text16 leaf[kPathCapacity];
    Str_LeafNameNoExtension(leaf, source);
    Text16Append(wave, kPathCapacity, u"/");
    Text16Append(wave, kPathCapacity, leaf);
    Text16Append(wave, kPathCapacity, u".wav");
    if (FileExists(wave)) DeleteFile(wave);
}

int DecodeByType(const Text16* path, int32_t typeCode, float start, float end, const Text16* wave) {
    switch (typeCode) {
        case kAudioTypeMp3: return Mp3DecodeToWave(path, wave, false, start, end);
        case kAudioTypeFlac: return FlacDecodeToWave(path, false, wave);
        case kAudioTypeVorbis: return VorbisDecodeToWave(path, wave);
        case kAudioTypeOggFlac: return FlacDecodeToWave(path, true, wave);
        default: return -1;
    }
}

}  // namespace

int DecodeToTempWave(const Text16* path, int32_t typeCode, float start, float end) {
    Text16 wave[kPathCapacity];
    PrepareTempWave(u"TDir", path, wave);
    const int result = DecodeByType(path, typeCode, start, end, wave);
    if (result == 0) codecHooks().OpenWaveFile(wave);
    return result;
}

int ImportAiff(const Text16* path) {
    Text16 wave[kPathCapacity];
    PrepareTempWave(u"AIFFTemp", path, wave);
    const int result = ConvertWithFfmpeg(path, wave);
    if (result != kConvertDone) {
        ShowCodecMessage("ER_WVOpeningErrOnMac");
    } else {
        codecHooks().OpenWaveFile(wave);
    }
    return result;
}
