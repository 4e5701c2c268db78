// An Ogg Vorbis stream written to a file: libvorbis at variable bit rate,
// quality 0.1, in an Ogg stream with a random serial number. Samples go in
// planar, one array per channel in Vorbis channel order.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include "platform/buffered_file.h"

class OggVorbisWriter {
public:
    OggVorbisWriter();
    ~OggVorbisWriter();
    OggVorbisWriter(const OggVorbisWriter&) = delete;
    OggVorbisWriter& operator=(const OggVorbisWriter&) = delete;

    // Sets the encoder up for the channels and rate and writes the three
    // header packets to out (which stays the caller's); false on failure.
    bool Begin(FileStream* out, long channels, long rate);

    // The buffer for the next `frames` frames: one array per channel,
    // samples from -1 to 1.
    float** Buffer(int frames);

    // Encodes the frames put into the buffer (0 ends the stream) and writes
    // every page that is complete; false when a write fails.
    bool Wrote(int frames);

private:
    bool WritePage(const ogg_page& page);

    FileStream* out_ = nullptr;
    vorbis_info info_{};
    vorbis_comment comment_{};
    vorbis_dsp_state dsp_{};
    vorbis_block block_{};
    ogg_stream_state stream_{};
    bool analysing_ = false;
};
