#include "audio/codec_vorbis_encode.h"

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <random>
#include <vector>

#include "audio/codec_export_render.h"
#include "platform/buffered_file.h"

namespace {

constexpr int kVorbisBlockFrames = 1024;
constexpr float kVorbisQuality = 0.1f;

// The libvorbis and libogg state of one encoding, cleared in reverse order.
class VorbisStream {
public:
    VorbisStream() {
        vorbis_info_init(&info_);
        vorbis_comment_init(&comment_);
    }
    ~VorbisStream() {
        if (analysing_) {
            ogg_stream_clear(&stream_);
            vorbis_block_clear(&block_);
            vorbis_dsp_clear(&dsp_);
        }
        vorbis_comment_clear(&comment_);
        vorbis_info_clear(&info_);
    }
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    bool Init(long channels, long rate) {
        if (vorbis_encode_init_vbr(&info_, channels, rate, kVorbisQuality) != 0) return false;
        if (vorbis_analysis_init(&dsp_, &info_) != 0) return false;
        vorbis_block_init(&dsp_, &block_);
        ogg_stream_init(&stream_, RandomSerial());
        analysing_ = true;
        return true;
    }

    bool WriteHeaders(FileStream* out) {
        ogg_packet identification, comments, codebooks;
        vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks);
        ogg_stream_packetin(&stream_, &identification);
        ogg_stream_packetin(&stream_, &comments);
        ogg_stream_packetin(&stream_, &codebooks);
        ogg_page page;
        while (ogg_stream_flush(&stream_, &page) != 0) {
            if (!WritePage(out, page)) return false;
        }
        return true;
    }

    // Hands frames (channels x frames left-justified samples) to the
    // analysis; no frames marks the end of the stream. Writes every page
    // that is complete.
    bool Encode(const int32_t* samples, int frames, int channels, FileStream* out) {
        if (frames > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp_, frames);
            for (int i = 0; i < frames; ++i) {
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = static_cast<float>(samples[i * channels + c] / 2147483648.0);
            }
        }
        vorbis_analysis_wrote(&dsp_, frames);
        return WriteReadyPackets(out);
    }

private:
    static long RandomSerial() {
        std::random_device device;
        return static_cast<long>(device() & 0x7FFFFFFF);
    }

    static bool WritePage(FileStream* out, const ogg_page& page) {
        return !FileWrite(out, page.header, static_cast<size_t>(page.header_len)) &&
               !FileWrite(out, page.body, static_cast<size_t>(page.body_len));
    }

    bool WriteReadyPackets(FileStream* out) {
        while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
            vorbis_analysis(&block_, nullptr);
            vorbis_bitrate_addblock(&block_);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
                ogg_stream_packetin(&stream_, &packet);
                ogg_page page;
                while (ogg_stream_pageout(&stream_, &page) != 0) {
                    if (!WritePage(out, page)) return false;
                }
            }
        }
        return true;
    }

    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
    bool analysing_ = false;
};

bool EncodeAll(ExportRender& render, VorbisStream& vorbis, FileStream* out) {
    const int channels = render.Format().channels;
    if (!vorbis.Init(channels, static_cast<long>(render.Format().sampleRate)) || !vorbis.WriteHeaders(out))
        return false;
    std::vector<int32_t> samples(static_cast<size_t>(kVorbisBlockFrames) * channels);
    while (const uint32_t frames = render.ReadFrames(samples.data(), kVorbisBlockFrames)) {
        if (!vorbis.Encode(samples.data(), static_cast<int>(frames), channels, out)) return false;
    }
    return vorbis.Encode(nullptr, 0, channels, out);
}

}  // namespace

bool EncodeRenderAsOggVorbis(ExportRender& render, const Text16* path) {
    FileStream* out = OpenFileByMode(path, kFileModeWrite, false, 0);
    if (!out) return false;
    VorbisStream vorbis;
    const bool encoded = EncodeAll(render, vorbis, out);
    return !CloseFile(out) && encoded;
}
