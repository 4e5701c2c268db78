/*
 * Turns planar float samples into Ogg Vorbis pages and writes them to a file. Begin has to succeed
 * first; after that the caller fills the arrays from Buffer and calls Wrote with the frame count,
 * ending with Wrote(0). Blocks pass through analysis and bitrate management into packets, and the
 * Ogg stream gathers the packets into pages for WritePage.
 */
#include "audio/ogg_vorbis_writer.h"

#include <vorbis/vorbisenc.h>

#include <random>

namespace {

constexpr float kVorbisQuality = 0.1f;

long RandomSerial() {
    std::random_device device;
    return static_cast<long>(device() & 0x7FFFFFFF);
}

}  // namespace

OggVorbisWriter::OggVorbisWriter() {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
}

// The libvorbis and libogg state is cleared in reverse order.
OggVorbisWriter::~OggVorbisWriter() {
    // Begin can fail before these three are set up, so analysing_ guards their clearing.
    if (analysing_) {
        ogg_stream_clear(&stream_);
        vorbis_block_clear(&block_);
        vorbis_dsp_clear(&dsp_);
    }
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
}

bool OggVorbisWriter::Begin(FileStream* out, long channels, long rate) {
    out_ = out;
    if (vorbis_encode_init_vbr(&info_, channels, rate, kVorbisQuality) != 0) return false;
    if (vorbis_analysis_init(&dsp_, &info_) != 0) return false;
    vorbis_block_init(&dsp_, &block_);
    ogg_stream_init(&stream_, RandomSerial());
    analysing_ = true;

    ogg_packet identification, comments, codebooks;
    vorbis_analysis_headerout(&dsp_, &comment_, &identification, &comments, &codebooks);
    ogg_stream_packetin(&stream_, &identification);
    ogg_stream_packetin(&stream_, &comments);
    ogg_stream_packetin(&stream_, &codebooks);
    ogg_page page;
    // Flushing forces out pages that are not yet full, so the audio packets start on a fresh page,
    // as Ogg Vorbis requires.
    while (ogg_stream_flush(&stream_, &page) != 0) {
        if (!WritePage(page)) return false;
    }
    return true;
}

float** OggVorbisWriter::Buffer(int frames) { return vorbis_analysis_buffer(&dsp_, frames); }

bool OggVorbisWriter::Wrote(int frames) {
    vorbis_analysis_wrote(&dsp_, frames);
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
        vorbis_analysis(&block_, nullptr);
        vorbis_bitrate_addblock(&block_);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
            ogg_stream_packetin(&stream_, &packet);
            ogg_page page;
            while (ogg_stream_pageout(&stream_, &page) != 0) {
                if (!WritePage(page)) return false;
            }
        }
    }
    return true;
}

bool OggVorbisWriter::WritePage(const ogg_page& page) {
    // FileWrite gives zero on success; when the header fails, the body is not attempted.
    return !FileWrite(out_, page.header, static_cast<size_t>(page.header_len)) &&
           !FileWrite(out_, page.body, static_cast<size_t>(page.body_len));
}
