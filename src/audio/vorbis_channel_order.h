// The channel order of Vorbis streams against WAVE files. Vorbis I orders
// 3 to 8 channels with the centre between the front pair and the LFE last
// (front left, centre, front right, ...); WAVE files order them by speaker
// position (front left, front right, centre, LFE, back, side). Streams of
// 1, 2 or more than 8 channels keep their order on both sides.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kVorbisOrderedChannels = 8;

// The Vorbis channel that carries WAVE channel `waveChannel` of a stream of
// `channels` channels.
constexpr int VorbisChannelOfWaveChannel(int channels, int waveChannel) {
    constexpr std::array<std::array<uint8_t, kVorbisOrderedChannels>, kVorbisOrderedChannels - 2> kOrders{{
        {0, 2, 1},                 // front left, front right, centre
        {0, 1, 2, 3},              // front pair, back pair
        {0, 2, 1, 3, 4},           // front left, front right, centre, back pair
        {0, 2, 1, 5, 3, 4},        // 5.1: front pair, centre, LFE, back pair
        {0, 2, 1, 6, 5, 3, 4},     // 6.1: front pair, centre, LFE, back centre, side pair
        {0, 2, 1, 7, 5, 6, 3, 4},  // 7.1: front pair, centre, LFE, back pair, side pair
    }};
    if (channels < 3 || channels > kVorbisOrderedChannels) return waveChannel;
    return kOrders[static_cast<size_t>(channels - 3)][static_cast<size_t>(waveChannel)];
}
