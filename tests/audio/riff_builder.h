// Wave files put together byte by byte for the tests: chunks with any id,
// size field and content, so that malformed files are as easy to make as
// good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

inline std::string LE16(uint16_t value) {
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

inline std::string LE32(uint32_t value) {
    return LE16(static_cast<uint16_t>(value)) + LE16(static_cast<uint16_t>(value >> 16));
}

// One chunk: its header with the given size (default: the content's), the
// content, and a pad byte after odd content.
inline std::string Chunk(const std::string& id, const std::string& content,
                         std::optional<uint32_t> declaredSize = std::nullopt) {
    std::string chunk = id + LE32(declaredSize.value_or(static_cast<uint32_t>(content.size()))) + content;
    if (content.size() % 2 == 1) chunk += '\0';
    return chunk;
}

// A RIFF "WAVE" form around the chunks (the RIFF size given or the real one).
inline std::string WaveForm(const std::string& chunks, std::optional<uint32_t> riffSize = std::nullopt) {
    return "RIFF" + LE32(riffSize.value_or(static_cast<uint32_t>(chunks.size() + 4))) + "WAVE" + chunks;
}

// The fields of a format chunk, set by name: Fmt().Channels(2).Bits(24).
struct FormatFields {
    FormatFields& Tag(uint16_t value) {
        tag = value;
        return *this;
    }
    FormatFields& Channels(uint16_t value) {
        channels = value;
        return *this;
    }
    FormatFields& Rate(uint32_t value) {
        rate = value;
        return *this;
    }
    FormatFields& Bits(uint16_t value) {
        bits = value;
        return *this;
    }
    FormatFields& BlockAlign(uint16_t value) {
        blockAlign = value;
        return *this;
    }

    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    std::optional<uint16_t> blockAlign;  // default channels x whole bytes
};

inline FormatFields Fmt() { return {}; }

// The leading 16 bytes of a format chunk.
inline std::string FormatBody(const FormatFields& f) {
    const uint16_t align = f.blockAlign.value_or(static_cast<uint16_t>(f.channels * ((f.bits + 7) / 8)));
    return LE16(f.tag) + LE16(f.channels) + LE32(f.rate) + LE32(f.rate * align) + LE16(align) + LE16(f.bits);
}

// An extensible format chunk (40 bytes) whose sub-format carries subTag.
inline std::string ExtensibleFormatBody(FormatFields f, uint16_t subTag) {
    f.tag = 0xFFFE;
    const std::string guidTail("\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 12);
    return FormatBody(f) + LE16(22) + LE16(f.bits) + LE32(0) + LE16(subTag) + LE16(0) + guidTail;
}

// The three header shapes: a 16-byte format chunk (44-byte header), the
// decoders' 18-byte one (46-byte header) and the 20-byte one with "fact".
inline std::string Wave44(const FormatFields& f, const std::string& data) {
    return WaveForm(Chunk("fmt ", FormatBody(f)) + Chunk("data", data));
}

inline std::string Wave46(const FormatFields& f, const std::string& data) {
    return WaveForm(Chunk("fmt ", FormatBody(f) + LE16(0)) + Chunk("data", data));
}

inline std::string Wave60(const FormatFields& f, uint32_t fact, const std::string& data) {
    return WaveForm(Chunk("fmt ", FormatBody(f) + LE16(0) + LE16(0)) + Chunk("fact", LE32(fact)) +
                    Chunk("data", data));
}
