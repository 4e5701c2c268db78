// Bounce and the exports on real renders: a selection bounced holds exactly
// the selection from its first frame in the asked format, a failed bounce
// loses no file, a move across file systems still delivers; the FLAC and
// MP3 exports encode the bounce; and the instrument-level command.
#include "audio/bounce.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "audio/codec_export.h"
#include "audio/codec_flac_decode.h"
#include "audio/codec_mp3_decode.h"
#include "audio/engine_activity.h"
#include "audio/instrument_levels.h"
#include "audio/little_endian.h"
#include "audio/wave_riff_reader.h"
#include "../support/allocation_hook.h"
#include "codec_test_support.h"
#include "document/rip_list.h"
#include "document/undo_ring.h"
#include "document/undo_store.h"
#include "platform/file_ops.h"
#include "render_fixture.h"

namespace {

// In 16-bit sample units, about a quarter of full scale. The peak checks ask for nine tenths of
// it, 7200, which leaves room for small differences in rendering.
constexpr float kToneLevel = 8000.0f;

// A wave file's format, "fact" count and samples in 16-bit scale.
struct BouncedWave {
    PcmWaveFormat format;
    uint16_t tag = 0;
    // Stays -1 when no format could be read.
    int32_t fact = -1;
    std::vector<float> samples;  // interleaved

    // Divides by the channel count, which must not be 0.
    size_t Frames() const { return samples.size() / format.channels; }
    // The largest magnitude of channel 0 over frames [from, to).
    float Peak(size_t from, size_t to) const {
        // An end beyond the wave is cut to its length, and an empty range gives 0.
        float peak = 0.0f;
        for (size_t i = from; i < std::min(to, Frames()); ++i)
            peak = std::max(peak, std::fabs(samples[i * format.channels]));
        return peak;
    }
};

// Reads the data chunk and brings 16-bit, 24-bit and float samples to one scale, so that the same
// thresholds serve every format. A file that cannot be opened fails the test here; without a
// format the wave comes back empty.
BouncedWave ReadBounce(const std::filesystem::path& path) {
    BouncedWave wave;
    WaveRiffReader reader;
    EXPECT_EQ(OpenWaveRiff(&reader, TestPath(path), 0), 0) << path;
    if (!reader.HasFormat()) return wave;
    wave.format = reader.format;
    wave.tag = reader.sampleTag;
    wave.fact = reader.frameCount;
    std::vector<uint8_t> bytes(reader.dataSize);
    MmSeek(reader.file.get(), reader.dataOffset, SEEK_SET);
    EXPECT_EQ(MmRead(reader.file.get(), bytes.data(), static_cast<int64_t>(bytes.size())),
              static_cast<int64_t>(bytes.size()));
    const uint16_t size = reader.format.bitsPerSample / 8;
    for (size_t at = 0; at + size <= bytes.size(); at += size) {
        const uint8_t* b = bytes.data() + at;
        if (size == 2) wave.samples.push_back(static_cast<int16_t>(LoadLE16(b)));
        if (size == 3) {
            // The three bytes go into the top of a 32-bit word, so that the sign lands in bit 31
            // and the shift back by 8 extends it: FF FF FF becomes 0xFFFFFF00, that is -256, and
            // then -1. The largest value, 8388607, maps to 32767.
            const auto top = static_cast<int32_t>(uint32_t{b[0]} << 8 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 24);
            wave.samples.push_back(static_cast<float>(top >> 8) / 8388607.0f * 32767.0f);
        }
        // Float samples have their full scale at 1.0, which becomes 32767.
        if (size == 4) wave.samples.push_back(std::bit_cast<float>(LoadLE32(b)) * 32767.0f);
    }
    return wave;
}

// The bare sample bytes of a wave file. The reader only supplies their offset and size, so two
// files can be compared without their headers.
std::string DataOf(const std::filesystem::path& path) {
    WaveRiffReader reader;
    EXPECT_EQ(OpenWaveRiff(&reader, TestPath(path), 0), 0) << path;
    const std::string bytes = ReadFileBytes(path);
    return bytes.substr(reader.dataOffset, reader.dataSize);
}

// The selection hook captures nothing and reads the span from here. SetUp empties it, so no test
// inherits the span of the one before.
std::optional<std::pair<float, float>> selection;

class BounceTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        selection.reset();
        document::interactionHooks().GetSelectionSpan = [](float& start, float& end, const NoteList*) -> int32_t {
            start = selection ? selection->first : -1.0f;
            end = selection ? selection->second : -1.0f;
            return selection ? 1 : 0;
        };
        // A Rip of 63 s: a high tone in its first second and the tone of the
        // selection at 60 s.
        TrackAt(0)->frameCount = 6300;
        // A track frame lasts a hundredth of a second, so 100 frames are 1 s and 200 frames 2 s.
        // The second tone therefore fills 60 s to 62 s exactly.
        AddTone(0, 0.0f, 100, 880.0f, kToneLevel);
        AddTone(0, 60.0f, 200, 440.0f, kToneLevel);
    }

    // These flags and the rename replacement outlive a test, and TearDown also runs after a failed
    // ASSERT, so they are put back here.
    void TearDown() override {
        RecordingActive = 0;
        WaveLoadActive = 0;
        MoveFileRenameCall() = nullptr;
        RenderTest::TearDown();
    }

    std::filesystem::path Out(const std::string& name) const { return SharedFile(name); }
};

TEST_F(BounceTest, ASelectionBouncesExactlyFromItsFirstFrameInTheAskedFormat) {
    struct Case {
        int32_t rate, channels, bits;
        uint32_t expectedRate;
        uint16_t expectedChannels, expectedBits, expectedTag;
    };
    selection = {{60.0f, 62.0f}};
    // Zeros ask for the defaults, expected as 48000 Hz, stereo and 16 bits. The 32-bit case
    // expects tag 3, float samples, where the others expect tag 1, PCM.
    for (const Case c : {Case{0, 0, 0, 48000, 2, 16, 1}, Case{44100, 1, 24, 44100, 1, 24, 1},
                         Case{48000, 2, 32, 48000, 2, 32, 3}}) {
        SCOPED_TRACE(c.bits);
        ASSERT_TRUE(BounceTrack(TestPath(Out("sel.wav")), c.rate, c.channels, c.bits, 0));
        const BouncedWave wave = ReadBounce(Out("sel.wav"));
        EXPECT_EQ(wave.format.sampleRate, c.expectedRate);
        EXPECT_EQ(wave.format.channels, c.expectedChannels);
        EXPECT_EQ(wave.format.bitsPerSample, c.expectedBits);
        EXPECT_EQ(wave.tag, c.expectedTag);
        // The selection lasts 2 s, so at 44100 Hz the file holds 88200 frames, neither one more
        // nor one less.
        EXPECT_EQ(wave.Frames(), 2 * c.expectedRate);
        EXPECT_EQ(wave.fact, static_cast<int32_t>(2 * c.expectedRate));
        // The tone sounds within its first frame (half a frame of fade in).
        const size_t frame = c.expectedRate / 100;
        EXPECT_GT(wave.Peak(0, frame), 0.9f * kToneLevel);
        // Measures the first tenth of a second, ten track frames: at 48000 Hz in stereo that is 10
        // x 480 x 2 = 9600 interleaved samples. Hearing 440 Hz rather than 880 Hz shows that the
        // bounce starts at the selection, not at the Rip's start.
        EXPECT_NEAR(PeakFrequency(std::vector<int16_t>(wave.samples.begin(), wave.samples.begin() + 10 * frame *
                                                                                 c.expectedChannels),
                                  c.expectedChannels, 0, c.expectedRate),
                    440.0, 5.0);
        // The start is kept in output frames, counted from the Rip's beginning: 2646000 for 60 s
        // at 44100 Hz.
        EXPECT_EQ(BounceRangeStart, static_cast<int32_t>(60 * c.expectedRate));
    }
    EXPECT_FALSE(std::filesystem::exists(Out("TEMP.fw")));
}

TEST_F(BounceTest, TheWholeTrackIsBouncedWithoutAUsableSelection) {
    struct Case {
        const char* name;
        std::optional<std::pair<float, float>> span;
    };
    // The last span is 4 ms long, less than half of a 10 ms track frame.
    for (const Case& c : {Case{"none", std::nullopt}, Case{"starting before 0", {{-0.5f, 2.0f}}},
                          Case{"shorter than half a frame", {{60.0f, 60.004f}}}}) {
        selection = c.span;
        // Without a target path the result stays in TEMP.fw, where it is read back. Track -1
        // stands for the current one.
        ASSERT_TRUE(BounceTrack(nullptr, 8000, 1, 16, -1)) << c.name;
        const BouncedWave wave = ReadBounce(Out("TEMP.fw"));
        EXPECT_EQ(wave.Frames(), 63u * 8000) << c.name;
        EXPECT_GT(wave.Peak(0, 800), 0.9f * kToneLevel) << c.name << ": the first tone";
        // A range start of -1 marks a bounce of the whole track.
        EXPECT_EQ(BounceRangeStart, -1) << c.name;
    }
}

// A bounce of a few minutes never holds its render whole: an allocation of
// a quarter of it already fails, and the bounce still holds both tones in
// place.
TEST_F(BounceTest, ALongBounceRendersAndWritesInPiecesWithoutHoldingTheWholeRender) {
    TrackAt(0)->frameCount = 30000;  // 300 s
    AddTone(0, 240.0f, 100, 660.0f, kToneLevel);
    // As stereo floats at 8000 Hz the render would take 19,200,000 bytes, so the watch's limit is
    // 4,800,000.
    const size_t wholeRender = size_t{300} * 8000 * 2 * sizeof(float);
    bool bounced = false;
    size_t largest = 0;
    {
        // The watch covers the bounce alone. Reading the file back below holds all its samples at
        // once and would exceed the limit.
        const AllocationWatch watch(wholeRender / 4);
        bounced = BounceTrack(TestPath(Out("long.wav")), 8000, 2, 16, 0);
        largest = watch.Largest();
    }
    ASSERT_TRUE(bounced);
    EXPECT_LT(largest, wholeRender / 4);
    const BouncedWave wave = ReadBounce(Out("long.wav"));
    ASSERT_EQ(wave.Frames(), size_t{300} * 8000);
    EXPECT_GT(wave.Peak(0, 800), 0.9f * kToneLevel);
    EXPECT_GT(wave.Peak(60 * 8000 + 400, 61 * 8000), 0.9f * kToneLevel);
    EXPECT_GT(wave.Peak(240 * 8000 + 400, 241 * 8000), 0.9f * kToneLevel);
    // Nothing sounds between 62 s and 240 s, so a piece written to the wrong place or a tone
    // repeated there would show up here.
    EXPECT_LT(wave.Peak(100 * 8000, 200 * 8000), 1.0f);
}

TEST_F(BounceTest, RefusedBouncesWriteNothing) {
    // The target starts with known content, so any write to it shows in the last check.
    WriteFileBytes(Out("out.wav"), "kept");
    const auto bounce = [this](int32_t track) { return BounceTrack(TestPath(Out("out.wav")), 8000, 1, 16, track); };
    RecordingActive = 1;
    EXPECT_FALSE(bounce(-1)) << "while recording";
    // Each condition is cleared before the next is set, so that every refusal has a single cause.
    RecordingActive = 0;
    WaveLoadActive = 1;
    EXPECT_FALSE(bounce(-1)) << "while loading";
    WaveLoadActive = 0;
    EXPECT_FALSE(bounce(5)) << "no such track";
    EXPECT_FALSE(BounceTrack(TestPath(Out("out.wav")), 8000, 1, 12, 0)) << "12 bits";
    // Set only now, so that the refusals above do not depend on a selection.
    selection = {{60.0f, 62.0f}};
    EXPECT_FALSE(bounce(1)) << "another track than the selection's";
    EXPECT_EQ(ReadFileBytes(Out("out.wav")), "kept");
}

TEST_F(BounceTest, AFailedBounceLeavesTheFileThatWasThere) {
    WriteFileBytes(Out("out.wav"), "the earlier bounce");
    // Starts as true, so the failure expected below must come from the call itself.
    bool bounced = true;
    {
        // The whole Rip takes 63 x 8000 x 2 = 1,008,000 bytes, about ten times this limit, so
        // writing fails partway. The limit ends with the block, before the files are checked.
        const FileSizeLimit limit(100000);
        bounced = BounceTrack(TestPath(Out("out.wav")), 8000, 1, 16, 0);
    }
    EXPECT_FALSE(bounced);
    EXPECT_EQ(ReadFileBytes(Out("out.wav")), "the earlier bounce");
    EXPECT_FALSE(std::filesystem::exists(Out("TEMP.fw")));
}

TEST_F(BounceTest, AMoveToAnotherFileSystemStillDeliversTheFile) {
    // Static because the replacement captures nothing. It is set to 0 separately, since a static
    // would keep its count if the test ran again in the same process.
    static int renames = 0;
    renames = 0;
    MoveFileRenameCall() = [](const char*, const char*) {
        ++renames;
        // EXDEV is what rename reports when source and target lie on different file systems, so
        // the move has to deliver the file in another way.
        errno = EXDEV;
        return -1;
    };
    WriteFileBytes(Out("out.wav"), "old");
    selection = {{60.0f, 62.0f}};
    ASSERT_TRUE(BounceTrack(TestPath(Out("out.wav")), 8000, 1, 16, 0));
    EXPECT_EQ(renames, 1);
    // 2 s at 8000 Hz make 16000 frames, which also shows that the old content was replaced.
    EXPECT_EQ(ReadBounce(Out("out.wav")).Frames(), 16000u);
    EXPECT_FALSE(std::filesystem::exists(Out("TEMP.fw")));
}

TEST_F(BounceTest, ABounceOfTheCurrentTrackNamesTheRipAfterItsFile) {
    // Cleared first, so that a path left by an earlier bounce cannot pass for one set here.
    LastBouncePath[0] = 0;
    selection = {{60.0f, 62.0f}};
    ASSERT_TRUE(BounceTrack(TestPath(Out("Take One.wav")), 8000, 1, 16, 0));
    EXPECT_EQ(LastBouncePath[0], 0) << "a track given by index is no save-panel bounce";
    ASSERT_TRUE(BounceTrack(TestPath(Out("Take Two.wav")), 8000, 1, 16, -1));
    EXPECT_EQ(Text16ToUtf8(LastBouncePath), Out("Take Two.wav").string());
    // The Rip takes the file's name without folder and extension.
    EXPECT_EQ(std::u16string(TrackAt(0)->name), u"Take Two");
    LastBouncePath[0] = 0;
}

TEST_F(BounceTest, AFlacExportOfTheRipDecodesToExactlyItsBounce) {
    struct Case {
        int32_t rate, channels, bits;
    };
    // Half a second of silence on either side of the tone is included, so the lossless comparison
    // covers the tone's start and end as well.
    selection = {{59.5f, 62.5f}};
    for (const Case c : {Case{48000, 2, 16}, Case{44100, 1, 24}}) {
        SCOPED_TRACE(c.bits);
        // Bounce and export get the same rate, channels and depth; only then must the decoded
        // samples match byte for byte.
        ASSERT_TRUE(BounceTrack(TestPath(Out("bounce.wav")), c.rate, c.channels, c.bits, -1));
        ASSERT_EQ(WVExportFlac(TestPath(Out("out.flac")), c.rate, c.channels, c.bits, -1), 0);
        ASSERT_EQ(FlacDecodeToWave(TestPath(Out("out.flac")), false, TestPath(Out("back.wav"))), 0);
        const DecodedWave decoded = ReadDecodedWave(Out("back.wav"));
        EXPECT_EQ(decoded.rate, static_cast<uint32_t>(c.rate));
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(decoded.Frames(), static_cast<size_t>(3 * c.rate));
        // Compared inside EXPECT_TRUE, so that a failure does not print hundreds of thousands of
        // raw bytes.
        EXPECT_TRUE(decoded.data == DataOf(Out("bounce.wav")));
    }
    // The second export replaced the first through its finished partial file.
    EXPECT_FALSE(std::filesystem::exists(Out("out.flac.part")));
}

TEST_F(BounceTest, AnMp3ExportOfASelectionHoldsTheToneFromItsStart) {
    // Two MP3 frames of 1152 samples and a half frame of 576, together 2880 per channel. This is
    // both the tolerance on the decoded length and the stretch skipped before the tone is
    // measured.
    constexpr long kCodecPaddingFrames = 2 * 1152 + 576;
    selection = {{60.0f, 62.0f}};
    ASSERT_EQ(WVExportMp3(TestPath(Out("out.mp3")), 44100, 2, 16, -1), 0);
    ASSERT_EQ(Mp3DecodeToWave(TestPath(Out("out.mp3")), TestPath(Out("back.wav")), true, -1, -1), 0);
    const DecodedWave decoded = ReadDecodedWave(Out("back.wav"));
    // Accepts 85320 to 91080 frames around the exact 88200.
    EXPECT_NEAR(static_cast<long>(decoded.Frames()), 2 * 44100, kCodecPaddingFrames);
    // The first tenth of a second after the codec's delay is the tone.
    const std::vector<int16_t> samples = Samples16(decoded.data);
    // The samples are interleaved stereo, so every frame count is doubled: 5760 samples are
    // skipped and the next 8820, a tenth of a second, are measured.
    const std::vector<int16_t> opening(samples.begin() + 2 * kCodecPaddingFrames,
                                       samples.begin() + 2 * (kCodecPaddingFrames + 4410));
    EXPECT_NEAR(PeakFrequency(opening, 2, 0, 44100), 440.0, 5.0);
}

// The instrument-level command on a track listing instruments 0, 2 and 5,
// held by a Rip of the RipList so that undo steps are stored.
class InstrumentLevelTest : public RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        AddInstrument(0, 2, 0);
        AddInstrument(0, 5, 0);
        AddTone(0, 0.0f, 10, 440.0f, 100.0f);
        AddTone(0, 0.5f, 10, 660.0f, 100.0f);
        ripList().entries.emplace_back();
        InitRipListEntry(0);
        // Ties the list entry to track 0, and the next line makes it the current Rip.
        ripList().entries[0].track = 0;
        ripList().current = 0;
        // Reports 2^40 free bytes, so that storing undo steps does not depend on the disk of the
        // machine running the test.
        UndoFreeSpaceProbe() = [](const Text16*) -> std::optional<uint64_t> { return uint64_t{1} << 40; };
        // Takes the place of the notes code's removal: the entries behind the removed one move
        // down by one and the count drops. The instrument must be in the track. The command has to
        // pass withUndo as false, since the table below expects one undo step per removal, not
        // two.
        audio::notesHooks().RemoveTrackInstrument = [](uint16_t instrument, bool withUndo, int32_t track) {
            EXPECT_FALSE(withUndo);
            TrackRecord& record = *TrackAt(track);
            TrackInstrumentEntry* entry = FindInstrumentInTrack(instrument, track);
            std::copy(entry + 1, record.instruments.get() + record.instrumentCount, entry);
            --record.instrumentCount;
        };
    }

    void TearDown() override {
        // Puts the real disk query back for the tests that follow.
        UndoFreeSpaceProbe() = FreeDiskSpace;
        RenderTest::TearDown();
    }

    // Instrument numbers with their level marks, in the track's own order, so a comparison also
    // catches entries that changed places.
    static std::vector<std::pair<uint16_t, int16_t>> Levels() {
        std::vector<std::pair<uint16_t, int16_t>> levels;
        const TrackRecord& record = *TrackAt(0);
        for (uint16_t i = 0; i < record.instrumentCount; ++i)
            levels.emplace_back(record.instruments[i].instrument, record.instruments[i].mark);
        return levels;
    }

    static int32_t UndoSteps() {
        // A track without a ring yet counts as having no steps.
        const UndoRing* ring = FindTrackUndoRing(0);
        return ring != nullptr ? ring->stepCount : 0;
    }
};

TEST_F(InstrumentLevelTest, LevelsSolosMutesAndRemovals) {
    using LevelList = std::vector<std::pair<uint16_t, int16_t>>;
    struct Case {
        const char* name;
        uint16_t instrument;
        bool solo, remove;
        float decibels;
        LevelList levels;
        int32_t undoSteps;
    };
    // Levels are kept in 1/128 dB: 0.5 dB gives 64, and -0.00390625 dB gives -0.5, which rounds to
    // -1. The ends are 7680 either way, 60 dB, so 70 dB is cut to them. With solo set, 0 dB
    // silences the other instruments, while a negative level silences the named one. Plain level
    // changes store no undo step.
    const Case cases[] = {
        {"half a decibel", 2, false, false, 0.5f, {{0, 0}, {2, 64}, {5, 0}}, 0},
        {"a level rounds half away from zero", 2, false, false, -0.00390625f, {{0, 0}, {2, -1}, {5, 0}}, 0},
        {"-70 dB is the silent end", 5, false, false, -70.0f, {{0, 0}, {2, 0}, {5, -7680}}, 0},
        {"+70 dB is the loud end", 5, false, false, 70.0f, {{0, 0}, {2, 0}, {5, 7680}}, 0},
        {"solo", 2, true, false, 0.0f, {{0, -7680}, {2, 0}, {5, -7680}}, 1},
        {"mute", 2, true, false, -3.0f, {{0, 0}, {2, -7680}, {5, 0}}, 1},
        {"remove", 5, false, true, 0.0f, {{0, 0}, {2, 0}}, 1},
        {"instrument 0 is never removed", 0, false, true, 0.0f, {{0, 0}, {2, 0}, {5, 0}}, 1},
        {"an instrument the track lacks", 9, true, false, 0.0f, {{0, 0}, {2, 0}, {5, 0}}, 0},
    };
    for (const Case& c : cases) {
        TrackRecord& record = *TrackAt(0);
        // Rebuilds the three instruments at level 0, because the case before may have changed or
        // removed some.
        record.instrumentCount = 0;
        for (const uint16_t instrument : {0, 2, 5}) AddInstrument(0, instrument, 0);
        // Steps pile up from case to case, so only the difference is compared.
        const int32_t stepsBefore = UndoSteps();
        // Marked as saved, so that a flag cleared afterwards shows that the command changed the
        // document.
        WVSetTrackSaved(1, 0);
        ASSERT_TRUE(DocumentSavedFlag);
        WVApplyInstrument(c.instrument, c.solo, c.remove, c.decibels);
        EXPECT_EQ(Levels(), c.levels) << c.name;
        EXPECT_EQ(UndoSteps() - stepsBefore, c.undoSteps) << c.name;
        // Only instrument 9, which the track lacks, may leave the document counted as saved.
        EXPECT_EQ(DocumentSavedFlag, c.instrument == 9) << c.name;
    }
}

}  // namespace
