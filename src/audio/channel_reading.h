// The channel buffers that feed the analysis engine and the two loops of the
// wave-data task that fill them: the section reader, which reads an opened
// file block by block in the order the engine's sections ask for, and the
// growing-file reader, which follows a recording strictly in order while the
// capture thread appends to it. Both reopen the file for every block under
// the AudioFileLock, so that recording, playback and editing can use the
// file between blocks.
//
// Everything here runs on the wave-data task; the engine's workers read the
// buffers only inside PostSectionBlock or PostSampleBlock, which convert the
// block before the next one is read.
#pragma once

#include <cstdint>

class CMmFile;

// Slots of the channel buffers: 0 the mix of all channels, 1 the first
// channel, 2 the second (the only one of a one-channel file). The 16-bit
// table has a fourth slot, released at every open.
inline constexpr int kChannelSlots = 3;
inline constexpr int kChannelSlots16 = 4;
// Channels a file may have; wider files are refused at open.
inline constexpr int kMaxReadChannels = 16;
// How long the reader of a recording waits for the capture thread's signal
// before it looks again whether the recording still runs.
inline constexpr int32_t kRecordingWaitMs = 30;

struct ChannelSampleBuffersRecord {
    // The filled length of each channel buffer after the growing-file
    // reader's last pass (history and samples read).
    uint32_t validBytes = 0;
    uint32_t validSamples = 0;
    // Running totals of the growing-file reader's posted blocks, and a
    // counter it resets at every block.
    uint32_t bytesPosted = 0;
    uint32_t samplesPosted = 0;
    uint32_t blockCounter = 0;
    // Only the table of the wave's sample size is used: 8-bit unsigned (128
    // is silence) or 16-bit signed. Allocated with MemResize, grown but
    // never shrunk while reading.
    uint8_t* samples8[kChannelSlots] = {};
    int16_t* samples16[kChannelSlots16] = {};
    // 1 for a mono analysis, 3 for mix, left and right; set at open.
    uint32_t channelBufferCount = 1;
};

extern ChannelSampleBuffersRecord ChannelSampleBuffers;

// Bytes of the recording's data chunk the growing-file reader has read (all
// channels); 0 at the start of every read.
extern uint32_t ConsumedBytes;
// Bytes per channel read in the growing-file reader's last pass.
extern uint32_t BlockBytesRead;

// Releases both tables' buffers of one slot (0..3), or of every slot.
void ReleaseChannelSlot(int slot);
void ReleaseChannelSampleBuffers();

// Reads one block of one slot from the file at its current position into
// destination: byteCount is the destination's size (samples x 1 byte for
// 8-bit, x 2 for 16-bit). Slot 0 reads the interleaved frames and stores
// their mix: 16-bit sums of exactly two channels are moved 1 away from zero,
// then every sum is divided by the channel count with truncation. Slots 1
// and 2 read nothing and take the first channel, or channel min(1,
// channels - 1), from the frames of the last slot-0 call, so the slots of a
// block are read in the order 0, 1, 2; a higher slot does nothing. Samples
// the file did not deliver are silence. Uses the current wave format; false
// when it has no channels, more than 16 or a sample size other than 8 or 16
// bits, or memory ran out.
bool ReadChannelSamples(CMmFile* file, void* destination, uint32_t byteCount, int slot);

// The sample frames of a file of frameCount frames at the rate that a read
// analyses: those of the Rip options' time range.
uint32_t FramesToAnalyse(uint32_t frameCount, uint32_t rate);

// Reads WaveDataPath section by section as the engine picks them, over the
// Rip options' time range, then joins the sections and waits for the
// engine. The Rip then ends with the audio read (its last frame partly
// audio), not with the last block the analysis filled. True when reading
// ended or was stopped; false when the file could not be opened, held no
// frames, has a sample size other than 8 or 16 bits, or a buffer could not
// be had.
bool WVOpenFullWaveFileInConcurrentSections();

// Reads the recording in WaveDataPath in order as it grows, waiting on
// WaveDataSemaphore while less than a block is recorded, and posts each
// block through note building. True when reading ended or was stopped;
// false when the file could not be opened or memory ran out.
bool WVOpenWaveFileDataThread();

// The growing-file reader's per-block step: advances ReadPosition by one
// block, posts the block and keeps the posted totals. True when the read has
// reached its end or note building asked to stop.
bool wavoriaWaveformData();
