// MP3 export: the LAME library, loaded at run time by name, encodes a render
// at 192 kbit/s, quality 2, in frames of 1,152 samples per channel, with an
// ID3v2 tag at the start of the file when the library offers the tag
// functions.
#pragma once

#include <lame/lame.h>

#include <cstdint>
#include <cstdio>

#include "audio/codec_runtime_library.h"
#include "platform/text16.h"

class ExportRender;

// The functions of one loaded LAME library. The last four are optional;
// with all of them the encoder takes 32-bit samples and writes the tag.
struct LameLibrary {
    RuntimeLibrary library;
    decltype(&lame_init) init = nullptr;
    decltype(&lame_close) close = nullptr;
    decltype(&lame_init_params) initParams = nullptr;
    decltype(&lame_set_num_channels) setNumChannels = nullptr;
    decltype(&lame_set_in_samplerate) setInSamplerate = nullptr;
    decltype(&lame_set_out_samplerate) setOutSamplerate = nullptr;
    decltype(&lame_set_num_samples) setNumSamples = nullptr;
    decltype(&lame_set_brate) setBrate = nullptr;
    decltype(&lame_set_quality) setQuality = nullptr;
    decltype(&lame_get_num_channels) getNumChannels = nullptr;
    decltype(&lame_encode_flush) encodeFlush = nullptr;
    decltype(&lame_encode_buffer_interleaved) encodeBufferInterleaved = nullptr;
    decltype(&lame_mp3_tags_fid) mp3TagsFid = nullptr;
    decltype(&lame_encode_buffer_int) encodeBufferInt = nullptr;
    decltype(&lame_set_write_id3tag_automatic) setWriteId3tagAutomatic = nullptr;
    decltype(&id3tag_add_v2) id3tagAddV2 = nullptr;
    decltype(&lame_get_id3v2_tag) getId3v2Tag = nullptr;

    // The four optional functions were found.
    bool HasIntegerPath() const {
        return encodeBufferInt && setWriteId3tagAutomatic && id3tagAddV2 && getId3v2Tag;
    }
};

// Loads the library (runtimeLibraryNames().lame) and looks its functions
// up: 0 when it opened and every required function was found, else -1.
int LoadLame(LameLibrary* lame);

inline constexpr int kMp3BitRate = 192;
inline constexpr int kMp3Quality = 2;
inline constexpr int kMp3FrameSamples = 1152;
inline constexpr int kMp3OutputBufferBytes = 147456;

// The output rate for an input rate: 44,100 Hz up to 44,100 Hz, 48,000 Hz
// above (MP3 has no higher rates).
int Mp3OutputRate(int inputRate);

// One MP3 encoding.
class Mp3Encoder {
public:
    explicit Mp3Encoder(const LameLibrary& lame);
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // Sets up the encoder for 1 or 2 channels; 0, or -1 when LAME refuses.
    int Init(int32_t rate, int32_t channels, uint32_t samples);
    // Init with the render's own rate, channels and frame count.
    int InitForRender(const ExportRender& render);
    // With the integer path, writes the ID3v2 tag at the file's position
    // (its start); false when writing fails.
    bool WriteId3v2Tag(std::FILE* file);
    // Encodes the render to the end, flushes the encoder and completes the
    // stream's information frame. 0, or -1 on a failure.
    int Encode(ExportRender& render, std::FILE* file);

    lame_global_flags* handle = nullptr;  // null until initialised
    uint32_t totalSamples = 0;            // per channel
    bool integerPath = false;

private:
    int EncodeFrames(const int32_t* samples, int frames, unsigned char* mp3);

    const LameLibrary& lame_;
    int channels_ = 0;
};

// Encodes the render into a new MP3 file at path; false on any failure.
bool EncodeRenderAsMp3(const LameLibrary& lame, ExportRender& render, const Text16* path);
