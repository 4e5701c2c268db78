/*
 * Scrambles a file's header and restores it, once for a whole wave file and once for a file of 10
 * bytes. The second argument names the wanted state, so asking for the state the file is already
 * in succeeds and changes nothing.
 */
#include "audio/wave_header_scrambling.h"

#include <gtest/gtest.h>

#include <string>

#include "../platform/temp_home.h"
#include "riff_builder.h"

namespace {

TEST(WaveHeaderScrambling, RoundTripTouchesOnlyTheFirst56Bytes) {
    TempHome home;
    const std::string plain = Wave44(Fmt(), std::string(100, '\x42'));
    // Ten bytes end inside the 56-byte region: such a file must be scrambled without growing.
    for (const size_t size : {plain.size(), size_t{10}}) {
        const auto path = home.Root() / "fw";
        const std::string original = plain.substr(0, size);
        WriteFileBytes(path, original);
        const TestPath text(path);
        EXPECT_FALSE(IsWaveHeaderScrambled(text));
        EXPECT_TRUE(UnscrambleWaveHeader(text, false));  // already plain: unchanged
        EXPECT_EQ(ReadFileBytes(path), original);

        ASSERT_TRUE(UnscrambleWaveHeader(text, true));
        const std::string scrambled = ReadFileBytes(path);
        EXPECT_TRUE(IsWaveHeaderScrambled(text));
        ASSERT_EQ(scrambled.size(), size);
        EXPECT_NE(scrambled.substr(0, 4), "RIFF");
        // The min keeps the start within the string, as substr throws for a start beyond the end;
        // for 10 bytes both sides are empty.
        EXPECT_EQ(scrambled.substr(std::min<size_t>(size, 56)), original.substr(std::min<size_t>(size, 56)));
        EXPECT_TRUE(UnscrambleWaveHeader(text, true));  // already scrambled: unchanged
        EXPECT_EQ(ReadFileBytes(path), scrambled);

        ASSERT_TRUE(UnscrambleWaveHeader(text, false));
        EXPECT_EQ(ReadFileBytes(path), original);
    }
    const TestPath missing(home.Root() / "missing");
    EXPECT_FALSE(IsWaveHeaderScrambled(missing));
    EXPECT_FALSE(UnscrambleWaveHeader(missing, false));
}

}  // namespace
