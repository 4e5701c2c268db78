#include "audio/codec_export.h"

#include "audio/codec_export_render.h"
#include "audio/codec_feedback.h"
#include "audio/codec_flac_encode.h"
#include "audio/codec_mp3_encoder.h"
#include "audio/codec_vorbis_encode.h"
#include "platform/file_ops.h"

namespace {

const char* const kSaveError = "ER_WVKWSSaveError";

void DeleteIfPresent(const Text16* path) {
    if (FileExists(path)) DeleteFile(path);
}

// The file an export is encoded into before it replaces the target.
void PartialExportPath(Text16* partial, const Text16* path) {
    Text16Copy(partial, kPathCapacity, path);
    Text16Append(partial, kPathCapacity, u".part");
}

// Renders the track and encodes the render with encode(render, path). The
// encoding goes to a file beside the target, which replaces the target only
// once it is whole: a failed export keeps the file that was there.
template <typename Encode>
int ExportTrack(const Text16* path, const ExportOptions& options, int32_t track, Encode encode) {
    const int32_t index = ExportTrackIndex(track);
    if (index < 0) return -1;
    Text16 partial[kPathCapacity];
    PartialExportPath(partial, path);
    DeleteIfPresent(partial);
    Text16 caption[kText16Medium];
    ExportCaption(index, caption, kText16Medium);
    bool exported = false;
    {
        ScopedProgress progress(caption);
        ExportRender render;
        exported = RenderTrackForExport(&render, options, track) == 0 && encode(render, partial);
    }
    if (exported && MoveFile(partial, path) == nullptr) return 0;
    DeleteIfPresent(partial);
    ShowCodecMessage(kSaveError);
    return -1;
}

}  // namespace

int WVExportMp3(const Text16* path, int32_t rate, int32_t channels, int32_t bitsPerSample, int32_t track,
                bool wholeTrack) {
    LameLibrary lame;
    if (ExportTrackIndex(track) >= 0 && LoadLame(&lame) != 0) {
        ShowCodecMessage(kSaveError);
        return -1;
    }
    return ExportTrack(
        path, {rate, channels, bitsPerSample, wholeTrack}, track,
        [&lame](ExportRender& render, const Text16* out) { return EncodeRenderAsMp3(lame, render, out); });
}

int WVExportFlac(const Text16* path, int32_t rate, int32_t channels, int32_t bitsPerSample, int32_t track,
                 bool wholeTrack) {
    return ExportTrack(path, {rate, channels, bitsPerSample, wholeTrack}, track, EncodeRenderAsFlac);
}

int WVExportOggVorbis(const Text16* path, int32_t rate, int32_t channels, int32_t bitsPerSample,
                      int32_t track, bool wholeTrack) {
    return ExportTrack(path, {rate, channels, bitsPerSample, wholeTrack}, track, EncodeRenderAsOggVorbis);
}
