// Rip files of versions 40 to 74: every version, written by the tests' own
// legacy writer from its own layout table, opens with its conversions,
// saves as version 75 and reopens equal; cut files are refused and change
// nothing; a version-40 file and old harmonic blocks written byte by byte
// by hand read as worked out by hand; old instrument lists, directories in
// info mode, embedded audio and owner bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "document/bar_grid.h"
#include "document/document_state.h"
#include "document/editing_hooks.h"
#include "document/harmonic_block.h"
#include "document/note_accessors.h"
#include "document/notes_hooks.h"
#include "document/rip_file.h"
#include "document/rip_list.h"
#include "../support/document_fixture.h"
#include "rip_legacy_writer.h"
#include "rip_test_support.h"

namespace {

// --- The fixture's surroundings ---------------------------------------------------

const std::vector<std::u16string> kBuiltInNames = {u"Piano", u"Guitar", u"Bass", u"Voice"};

// The first four indexes take their name from the list, and later ones get a letter worked out
// from the index: 4 gives "Model E" and 5 gives "Model F". Each index the tests use therefore has
// a name of its own, and a wrong index shows up as a wrong name.
std::u16string BuiltInName(int32_t k)
{
  if (k < static_cast<int32_t>(kBuiltInNames.size())) return kBuiltInNames[static_cast<size_t>(k)];
  return u"Model " + std::u16string(1, static_cast<char16_t>(u'A' + k));
}

// Only the first component depends on k, in its high byte: k = 2 gives 0x1200. A colour read back
// thus tells which built-in instrument it came from.
RGBColor BuiltInColour(uint32_t k) { return {static_cast<uint16_t>((0x10 + k) << 8), 0x2000, 0x3000}; }

// One list shared by the hooks, which add names while a file is read, and by the expectations,
// which look names up afterwards. It outlives a single load, so indexes given for one version stay
// valid for the next within a test.
std::vector<std::u16string>& Catalogue()
{
  static std::vector<std::u16string> names;
  return names;
}

// A name not in the catalogue gives the catalogue's size, which is no valid index. Expected
// indexes must therefore be looked up after the file is opened, when the hook has added its
// instruments.
uint16_t CatalogueIndex(const std::u16string& name)
{
  const auto found = std::find(Catalogue().begin(), Catalogue().end(), name);
  return static_cast<uint16_t>(found - Catalogue().begin());
}

struct HookCalls {
  // Counts calls of the trimming hook; the version test resets it before each file and compares it
  // after the load.
  int32_t trimmed = 0;
};

HookCalls& Calls()
{
  static HookCalls calls;
  return calls;
}

void InstallHooks()
{
  // The starting order differs from the built-in order on purpose of the checks: "Piano" is
  // built-in 0 but catalogue entry 1, and "Voice" is built-in 3 but entry 0. A reader that stored
  // the built-in index unchanged would fail.
  Catalogue() = {u"Voice", u"Piano"};
  Calls() = {};
  document::NotesHooks& notes = document::notesHooks();
  // The name is searched before it is added, so an instrument used by several tracks or files
  // keeps one index. Colour and the other values are ignored here.
  notes.FindOrAddCatalogueInstrument = [](const Text16* name, RGBColor, int32_t, int32_t) -> uint16_t {
    const std::u16string text(Text16View(name));
    if (std::find(Catalogue().begin(), Catalogue().end(), text) == Catalogue().end()) Catalogue().push_back(text);
    return CatalogueIndex(text);
  };
  notes.IsCatalogueSlotInUse = [](int32_t index) { return index < static_cast<int32_t>(Catalogue().size()); };
  // Index 0xffff stands for "nothing listed". It is beyond the catalogue's size, so an unknown
  // track or an entry past the track's list ends in an empty name rather than a read outside the
  // catalogue.
  notes.GetTrackInstrumentName = [](int32_t k, int32_t track, Text16* name, size_t capacity) {
    const TrackRecord* record = TrackAt(track);
    const bool listed = record != nullptr && k < record->instrumentCount;
    const uint16_t index = listed ? record->instruments[k].instrument : 0xffff;
    Text16CopyView(name, capacity, index < Catalogue().size() ? Catalogue()[index] : u"");
  };
  notes.BuiltInModelName = [](int32_t k, Text16* name, size_t capacity) {
    Text16CopyView(name, capacity, BuiltInName(k));
  };
  notes.DefaultInstrumentColour = BuiltInColour;
  notes.TrimMaskedNoteParts = [](int32_t) { ++Calls().trimmed; };
  // Percussion records are left alone, which ExpectedReference repeats in its own condition. The
  // hook divides without looking at the divisor, so a zero has to be held back by its caller.
  notes.DivideOriginalPitch = [](HarmonicRecord* record, float divisor) {
    if (IsPercussionRecord(*record)) return;
    for (float& value : record->referenceFundamental) value /= divisor;
  };
}

// --- The model ------------------------------------------------------------------

float StepsAbove(float anchor, int32_t steps)
{
  // One step is 0.12 / 1024 of the anchor, about 0.000117. Three steps above 220 give 220 ×
  // 1.00035156 = 220.0773. The fundamental is compared for exact equality later, so even a change
  // in the order of these operations can matter.
  return anchor * (1.0f + static_cast<float>(steps) * 0.0009765625f * 0.12f);
}

LegacyLayer Layer(std::vector<uint16_t> amplitudes, std::vector<uint16_t> angles, std::vector<float> frequencies)
{
  // The vectors come in by value and are moved on, so the literal lists in the models are not
  // copied again.
  return {std::move(amplitudes), std::move(angles), std::move(frequencies)};
}

// A note of four frames, three harmonics (two layers with phases, one layer
// without, one not stored), a run in its pan and a coded fundamental.
LegacyRecord TonalRecord()
{
  LegacyRecord record;
  record.firstFrame = 10;
  // Pan and the fundamental need one value for each of these four frames, and so do the
  // amplitudes, the frequencies and any angles of each layer, because ExpectRecord indexes them up
  // to this count.
  record.frames = 4;
  record.flags = 0x0101;
  record.fundamental = {220.0f, StepsAbove(220.0f, 3), 220.0f, 221.5f};
  record.reference = {219.0f, 219.0f, 219.5f, 220.0f};
  // The values are multiples of 256 (32512 = 127 × 256), so they come through unchanged where a
  // file keeps pan in one byte and the reader multiplies it by 256.
  record.pan = {32512, 32512, 32512, -32512};
  // Instruments 2 and 5 are old numbers that must read back as 1 and 4, while 7 stays 7;
  // CurrentCandidate holds the same mapping. The slots after these three are marked as holding no
  // instrument.
  record.candidates[0] = {2, 0x0102, 0.5f};
  record.candidates[1] = {5, 3, 0.25f};
  record.candidates[2] = {7, 0, 0.125f};
  for (int32_t i = 3; i < kInstrumentCandidateCount; ++i) record.candidates[i] = {kNoInstrument, 0, 0.0f};
  record.sourceTag = 4242;
  // This shows where the original fundamental is not stored: before version 74 it is then made
  // from the fundamental divided by 2, so the last frame's 221.5 reads as 110.75.
  record.pitchDivisor = 2.0f;
  LegacyHarmonic first{true, true, 1, {}};
  // Every angle is a multiple of 256 or is 65535, the values one byte can carry exactly: byte 1
  // stands for 256 and byte 255 for 65535. Another angle would be rounded in the rows with
  // one-byte phases and miss its expected value.
  first.layers = {Layer({25500, 100, 100, 300}, {0, 256, 65535, 512}, {220.0f, 220.5f, 221.0f, 221.5f}),
                  Layer({0, 0, 200, 25500}, {1024, 1024, 2048, 0}, {230.0f, 231.0f, 232.0f, 233.0f})};
  LegacyHarmonic second{true, false, 2, {Layer({5000, 5000, 5000, 5000}, {}, {440.0f, 441.0f, 442.0f, 443.0f})}};
  // A harmonic that is not stored reads back with multiple 0 although the model says 3, and with
  // zero amplitudes and phases. Its layer still counts, so the record keeps three harmonics.
  LegacyHarmonic silent{false, true, 3, {Layer({0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0})}};
  record.harmonics = {first, second, silent};
  record.inharmonicity = 0.0002f;
  record.adjustments = {{1, 0.5f, 2.0f, 1}, {3, -1.0f, 0.0f, 0}};
  return record;
}

LegacyRecord PercussionRecord()
{
  // A percussion record keeps a single fundamental, a single original fundamental and one
  // frequency per layer, while pan, amplitudes and angles still have one value for each of the
  // three frames. ExpectRecord relies on this difference for its strides.
  LegacyRecord record;
  record.firstFrame = 20;
  record.frames = 3;
  record.flags = kHarmonicPercussion;
  record.fundamental = {80.0f};
  record.reference = {80.0f};
  record.pan = {0, 0, 0};
  record.candidates[0] = {9, 1, 0.75f};
  record.sourceTag = -1;
  record.pitchDivisor = 0.5f;  // no effect on a percussion note
  record.harmonics = {{true, true, 0,
                       {Layer({100, 200, 300}, {256, 512, 768}, {150.0f}), Layer({25500, 0, 0}, {0, 0, 0}, {300.0f})}}};
  return record;
}

LegacyRecord ShortRecord()
{
  // The smallest tonal case: one harmonic with one layer. The first frame, the candidates, the
  // divisor and the flags keep their defaults, so those are read back as well.
  LegacyRecord record;
  record.frames = 2;
  record.fundamental = {330.0f, 330.0f};
  record.reference = {330.0f, 330.0f};
  record.pan = {-256, 256};
  record.harmonics = {{true, true, 1, {Layer({1000, 2000}, {4096, 8192}, {330.0f, 330.5f})}}};
  return record;
}

LegacyNote Note(float start, int32_t noteId, std::optional<LegacyRecord> record)
{
  // The three pairs of times all differ, so fields read in the wrong order are noticed. For start
  // 0.25 they are 1.25 to 1.75, 0.25 to 0.75 and 0.125 to 0.875, all exact in binary, which allows
  // comparison for equality.
  LegacyNote note;
  note.firstStart = start + 1.0f;
  note.firstEnd = start + 1.5f;
  note.start = start;
  note.end = start + 0.5f;
  note.unstretchedStart = start - 0.125f;
  note.unstretchedEnd = start + 0.625f;
  note.frequency = 220.0f;
  note.pitch = 57;
  // Both the highest and the lowest bit are set, so a sign change or a cut to fewer bits would
  // show.
  note.renderWord = 0x80000001u;
  note.noteId = noteId;
  note.record = std::move(record);
  note.ripFileInt = -5;
  note.ripFileByte = 7;
  note.ripFileFloats[1] = 0.75f;
  note.level = 3.5f;
  note.maskingBytes[2] = 200;
  note.flags = 0x20;
  note.voice = 2;
  return note;
}

LegacySegment Segment()
{
  LegacySegment segment;
  segment.noteValue = 3;
  segment.dots = 1;
  segment.barIndex = 12;
  segment.beam = 2;
  segment.segmentCode = 0x1234;
  segment.tupletNormal = 3;
  segment.tupletActual = 2;
  segment.tupletPosition = 1;
  segment.tupletBase = 4;
  segment.block = "xy";
  // Seven values each, though files before version 51 keep only the first four. The -300 and 300
  // do not fit in one byte, so a narrower read would be seen.
  segment.records = {{{1, -2, 3, -4, 5, 6, 7}}, {{-300, 300, 0, 9, 1, 1, 1}}};
  segment.lastByte = 9;
  return segment;
}

LegacyTrack SongTrack()
{
  LegacyTrack track;
  track.name = u"Song";
  track.length = 10.0f;
  track.startKey = 0x00020001;
  track.endKey = 0x00040003;
  track.tagMask = 5;
  // The three notes cover a tonal record, a percussion record and no record at all. The ids from
  // 900001 on are far above what a few new notes would be given, which matters because files
  // before version 68 must not bring them back.
  track.notes = {Note(0.25f, 900001, TonalRecord()), Note(1.0f, 900002, PercussionRecord()),
                 Note(2.0f, 900003, std::nullopt)};
  // Notes 0 and 1 carry group 7, and the group list at the end of this track names the same two
  // notes. Change both together, as the note's group and the list are checked separately.
  track.notes[0].groupId = 7;
  track.notes[0].segments = {Segment()};
  track.notes[0].extraSegments = {LegacySegment{}};
  // Default values apart from the beam, so the extra segments can be told from the ordinary ones
  // if the two lists are mixed up.
  track.notes[0].extraSegments[0].beam = 4;
  track.notes[1].groupId = 7;
  // The second array has a value of its own but no notes; ExpectTrack requires it to come back
  // empty with the value 22.
  track.noteArrays = 2;
  track.arrayValues[0] = 11;
  track.arrayValues[1] = 22;
  track.markers = {{5, 2.5f, 1, 1}};
  track.referencePaths[0] = u"/rips/A.rip";
  track.bars = {{1.25f, 0.5}, {2.5f, 1.5}};
  track.gridOrigin = 0.125f;
  track.key = -2;
  track.timeSignatureNumerator = 3;
  track.timeSignatureDenominator = 4;
  track.timeSignatureType = 1;
  track.ripFileValue = 77;
  track.secondsPerFrame = 1.0 / 64;
  track.frameLength = 1024;
  // Agrees with the length: 10 seconds at 64 frames a second are 640 frames. The second track
  // keeps the same relation, with 4 × 64 = 256.
  track.frameCount = 640;
  track.frequencyOffset = 0.5f;
  track.frequencyStep = 21.5f;
  track.lowerBandLimit = 30.0f;
  track.upperBandLimit = 16000.0f;
  track.frameLengthCopy = 1024;
  // The fields are consistent with each other: 2 channels of 16 bits take 4 bytes, and 44100 × 4 =
  // 176400 bytes a second.
  track.waveFormat = {1, 2, 44100, 176400, 4, 16, 0, 0};
  track.flags = 0x12;
  track.owner = 0;
  // The first two numbers are one setting in two forms, a byte and the mark expected after
  // reading. Only the mark is compared, so the pair must be changed together: 128 goes with -1764,
  // and 255 with 0.
  track.instruments = {{128, -1764, 0x2, BuiltInColour(0), u"Piano", 9, 1},
                       {255, 0, 0x1, BuiltInColour(1), u"Guitar", 6, 0},  // disabled: dropped before 71
                       {1, -14186, 0x4, BuiltInColour(2), u"Bass", 10, 0}};
  track.groups = {{7, {0, 1}, 0}};
  return track;
}

LegacyTrack VerseTrack()
{
  // The second track has no groups, no markers and a single note array, so a load that carried
  // such data over from the first track would fail here.
  LegacyTrack track;
  track.name = u"Verse";
  track.length = 4.0f;
  track.tagMask = 9;
  track.notes = {Note(0.5f, 900004, ShortRecord())};
  track.bars = {{2.0f, 0.0}};
  track.secondsPerFrame = 1.0 / 64;
  track.frameLength = 512;
  track.frameCount = 256;
  track.waveFormat = {1, 1, 22050, 44100, 2, 16, 0, 0};
  track.owner = 0;  // its Rip, in files whose owner byte names it
  track.instruments = {{200, -622, 0, BuiltInColour(0), u"Piano", 6, 0}};
  return track;
}

// Embedded audio as old files carry it, and the "sk" and "ssk" working files
// it gives: bytes as they are, or 8-bit samples scaled by the gain.
LegacyAudio EmbeddedAudio()
{
  // Both blocks have the same samples and gain, because a single set of scaled bytes serves as the
  // expected result for the two. They differ in their plain bytes and heads, which shows when the
  // two working files are swapped.
  LegacyAudioBlock sketch{"sketch", "hd", {0, 1, 128, 255}, 3};
  LegacyAudioBlock small{"small", "tiny", {0, 1, 128, 255}, 3};
  return {"RIFFdata", sketch, small};
}

// (0 - 32768) 3 / 32768 = -3; (256 - 32768) 3 / 32768 = -2.98 -> -2; 0; 2.98 -> 2.
const std::string kScaledSamples("\xFD\xFF\xFE\xFF\x00\x00\x02\x00", 8);

std::string WorkingFileContents(const LegacyAudioBlock& block, NoteCodingFlags flags)
{
  // In the coded form the working file is the head followed by 16-bit samples, low byte first: FD
  // FF is -3 and FE FF is -2. Otherwise the stored bytes are copied and the head plays no part.
  return (flags & kCodingByteEmbeddedAudio) != 0 ? block.head + kScaledSamples : block.bytes;
}

LegacyRip Model(bool withAudio)
{
  // Builds a new model on each call, so a test may change owners, instruments or tracks without
  // touching another test's data.
  LegacyRip rip;
  rip.tracks = {SongTrack(), VerseTrack()};
  // Only the first track carries audio, so after a load into an empty store the working files
  // belong to slot 0 and none may appear for slot 1.
  if (withAudio) rip.tracks[0].audio = EmbeddedAudio();
  LegacyTrailer& trailer = rip.trailer;
  trailer.documentFlag = 1;
  // One element in the middle of the array is set, so a read shifted by one word would leave
  // another value here. The kept integers further down are checked in the same way.
  trailer.waveReaderState[3] = 12345;
  trailer.keptFloat = 0.25f;
  trailer.keptInts[1] = -7;
  trailer.waveFormat = {1, 1, 48000, 96000, 2, 16, 0, 0};
  trailer.tempo = 96;
  trailer.buildValue = 0.75f;
  return rip;
}

// One fixture per version: the coding word varies over the rows, so that
// every bit meets the layouts it changes; some rows embed audio.
struct VersionRow {
  int32_t version;
  // The coding word changes both the writer's layout and the expected result, so the same value
  // has to reach the writer and the Expect functions.
  NoteCodingFlags flags;
  bool audio;
};

// One row for each version from 40 to 74. A row's flags and audio can be changed freely as far as
// the expectations go, since these are worked out from the row, but a bit left out of all rows
// would no longer be tested.
const std::vector<VersionRow> kVersionRows = {
    {40, 0x000, true},  {41, 0x010, false}, {42, 0x009, false}, {43, 0x200, false}, {44, 0x002, true},
    {45, 0x2E4, false}, {46, 0x01D, false}, {47, 0x20B, false}, {48, 0x064, false}, {49, 0x292, false},
    {50, 0x100, true},  {51, 0x24D, false}, {52, 0x2F5, false}, {53, 0x00C, false}, {54, 0x231, false},
    {55, 0x0E0, false}, {56, 0x39F, true},  {57, 0x2E4, false}, {58, 0x003, false}, {59, 0x2E8, false},
    {60, 0x2FF, false}, {61, 0x0A4, true},  {62, 0x201, false}, {63, 0x2E4, false}, {64, 0x00E, false},
    {65, 0x2F1, false}, {66, 0x2E4, false}, {67, 0x209, false}, {68, 0x2E6, false}, {69, 0x2E4, false},
    {70, 0x0FF, false}, {71, 0x2E4, false}, {72, 0x20D, false}, {73, 0x2E4, false}, {74, 0x2E4, false},
};

// These versions are cut at every fourth length in the test of cut files, and the others at every
// 47th, which keeps the number of opened files bearable.
bool IsLayoutFamily(int32_t version)
{
  return version == 45 || version == 52 || version == 57 || version == 60 || version == 74;
}

// --- What a model reads back as -------------------------------------------------------

uint32_t PairOfAngle(uint16_t angle)
{
  // The divisor maps 65535 to one full turn: 65535 / 10430.21875 is about 6.2832, and 32768 gives
  // about 3.1416. Both phases of the pair get the same angle, as an old file has only one per
  // layer and frame.
  uint32_t pair = 0;
  const float radians = static_cast<float>(angle) / 10430.21875f;
  PackPhasePair(pair, radians, radians);
  return pair;
}

// Instruments 2 and 5 become 1 and 4; every other number stays as it is, including the one for an
// empty candidate slot.
uint16_t CurrentCandidate(uint16_t stored) { return stored == 2 ? 1 : stored == 5 ? 4 : stored; }

// With a stored original fundamental the model's values are what must come out of the load.
// Without one, the reader has to make it from the fundamental, and this function repeats that.
std::vector<float> ExpectedReference(const LegacyRecord& model, int32_t version, NoteCodingFlags flags)
{
  if ((flags & kCodingNoOriginalFundamental) == 0) return model.reference;
  std::vector<float> reference = model.fundamental;
  // The division applies before version 74 only, and not for a zero divisor or percussion. The
  // percussion note's 80 therefore stays 80 despite its divisor of 0.5, while the tonal note's 220
  // becomes 110.
  const bool divided = version < 74 && model.pitchDivisor != 0.0f && !model.Percussion();
  for (float& value : reference) value = divided ? value / model.pitchDivisor : value;
  return reference;
}

// The frequency of layer l at entry f: stored, the first layer's only
// (53..59), or made from the fundamental (before 53).
float ExpectedFrequency(const LegacyRecord& model, const LegacyHarmonic& harmonic, size_t l, size_t f, int32_t version)
{
  if (version < 53) {
    // A harmonic that is not stored enters the formula with multiple 0, the same value its record
    // reads back with. The version is tested first, so before 53 such a harmonic takes its
    // frequency from the formula and not the plain 0 used below.
    const uint8_t multiple = harmonic.stored ? harmonic.multiple : 0;
    return PartialFrequency(1, multiple, model.inharmonicity, model.fundamental[f]);
  }
  // From 53 to 59 only the first layer's frequencies are in the file, so the tonal note's 230 in
  // its second layer reads as 0 there and as 230 from version 60 on.
  if (!harmonic.stored || (version < 60 && l > 0)) return 0.0f;
  return harmonic.layers[l].frequencies[f];
}

// Compares one loaded record with its model, applying the conversions of the file's version. An
// ASSERT that fails here leaves only this function, so the caller goes on with the next note; the
// ASSERTs come before the loops whose indexes depend on them.
void ExpectRecord(const HarmonicRecord& record, const LegacyRecord& model, int32_t version, NoteCodingFlags flags)
{
  const int32_t frames = model.frames;
  // Percussion has one entry where a tonal record has one per frame. This count is the length of
  // the fundamental and the stride of the frequencies, but not of the amplitudes and phases.
  const size_t entries = model.Percussion() ? 1 : static_cast<size_t>(frames);
  ASSERT_EQ(record.firstFrame, model.firstFrame);
  ASSERT_EQ(record.endFrame, model.firstFrame + frames);
  EXPECT_EQ(record.flags, model.flags);
  ASSERT_EQ(record.fundamental.size(), entries);
  EXPECT_EQ(record.fundamental, model.fundamental);
  EXPECT_EQ(record.referenceFundamental, ExpectedReference(model, version, flags));
  EXPECT_EQ(record.pan, model.pan);
  for (int32_t i = 0; i < kInstrumentCandidateCount; ++i) {
    EXPECT_EQ(record.candidates[i].instrument, CurrentCandidate(model.candidates[i].instrument)) << i;
    EXPECT_EQ(record.candidates[i].level, model.candidates[i].level) << i;
    EXPECT_EQ(record.candidates[i].score, model.candidates[i].score) << i;
  }
  EXPECT_EQ(record.analysisSetId, model.sourceTag);
  EXPECT_EQ(record.inharmonicity, model.inharmonicity);
  ASSERT_EQ(record.adjustmentCount, model.adjustments.size());
  for (size_t i = 0; i < model.adjustments.size(); ++i) {
    EXPECT_EQ(record.adjustments[i].type, model.adjustments[i].type);
    EXPECT_EQ(record.adjustments[i].amount, model.adjustments[i].amount);
  }
  ASSERT_EQ(record.harmonicCount, model.harmonics.size());
  const size_t stride = entries;
  for (size_t h = 0; h < model.harmonics.size(); ++h) {
    SCOPED_TRACE("harmonic " + std::to_string(h));
    const LegacyHarmonic& harmonic = model.harmonics[h];
    const HarmonicLayers& read = *record.harmonics[h];
    ASSERT_EQ(record.layerCounts[h], harmonic.layers.size());
    EXPECT_EQ(read.multiple, harmonic.stored ? harmonic.multiple : 0);
    for (size_t l = 0; l < harmonic.layers.size(); ++l) {
      const LegacyLayer& layer = harmonic.layers[l];
      for (size_t f = 0; f < static_cast<size_t>(frames); ++f) {
        // Amplitudes and phases lie layer after layer with one value per frame: in the tonal note,
        // layer 1 and frame 2 give 1 × 4 + 2 = 6, where the value 200 must be.
        const size_t at = l * static_cast<size_t>(frames) + f;
        EXPECT_EQ(read.amplitudes[at], harmonic.stored ? layer.amplitudes[f] : 0) << l << "," << f;
        // The condition is tested first because a harmonic without phases has no angles in the
        // model to index. Its phases must be zero.
        const uint32_t phase = harmonic.stored && harmonic.phases ? PairOfAngle(layer.angles[f]) : 0u;
        EXPECT_EQ(read.phases[at], phase) << l << "," << f;
      }
      for (size_t f = 0; f < entries; ++f) {
        // The stride is the entry count here. For the percussion note layer 1 is at 1 × 1 + 0 = 1,
        // where 300 is stored, although the record has three frames.
        EXPECT_EQ(read.frequencies[l * stride + f], ExpectedFrequency(model, harmonic, l, f, version)) << l << "," << f;
      }
    }
  }
}

void ExpectSegment(const NotationSegment& segment, const LegacySegment& model, int32_t version)
{
  EXPECT_EQ(segment.noteValue, model.noteValue);
  EXPECT_EQ(segment.barIndex, static_cast<uint32_t>(model.barIndex));
  EXPECT_EQ(segment.beam, static_cast<uint32_t>(model.beam));
  EXPECT_EQ(segment.segmentCode, static_cast<uint32_t>(model.segmentCode));
  EXPECT_EQ(segment.tupletBase, model.tupletBase);
  // Version 40 segments end before the block, the records and the last byte, so these must be
  // empty or 0 even though the model has them.
  if (version == 40) {
    EXPECT_TRUE(segment.block.empty() && segment.records.empty() && segment.lastByte == 0);
    return;
  }
  EXPECT_EQ(std::string(segment.block.begin(), segment.block.end()), model.block);
  EXPECT_EQ(segment.lastByte, model.lastByte);
  ASSERT_EQ(segment.records.size(), model.records.size());
  for (size_t r = 0; r < model.records.size(); ++r) {
    // Worked through for the second record of the model before version 51: -300, 300, 0, 9 is
    // completed to -300, 300, 0, 9, -1, -300, 0. From 51 on all seven values come from the file.
    const int32_t* stored = model.records[r].values;
    // Records of four values are completed as -1, the first value, 0.
    const NotationSegmentRecord completed{{stored[0], stored[1], stored[2], stored[3], -1, stored[0], 0}};
    const NotationSegmentRecord& expected = version >= 51 ? model.records[r] : completed;
    EXPECT_TRUE(std::equal(std::begin(expected.values), std::end(expected.values), segment.records[r].values)) << r;
  }
}

// Compares one note, its segments and its record. The version decides whether group, flags and
// note id were in the file; where they were not, the note must hold the default and not the
// model's value.
void ExpectNote(const NoteRecord& note, const LegacyNote& model, int32_t version, NoteCodingFlags flags)
{
  EXPECT_EQ(note.firstStart, model.firstStart);
  EXPECT_EQ(note.firstEnd, model.firstEnd);
  EXPECT_EQ(note.start, model.start);
  EXPECT_EQ(note.end, model.end);
  EXPECT_EQ(note.unstretchedStart, model.unstretchedStart);
  EXPECT_EQ(note.unstretchedEnd, model.unstretchedEnd);
  EXPECT_EQ(note.analysisCount, 1);
  EXPECT_EQ(note.frequency, model.frequency);
  // The model has a whole number, while the loaded note keeps its pitch as a float.
  EXPECT_EQ(note.pitch, static_cast<float>(model.pitch));
  EXPECT_EQ(note.renderWord, model.renderWord);
  EXPECT_EQ(note.ripFileInt, model.ripFileInt);
  EXPECT_EQ(note.ripFileByte, model.ripFileByte);
  EXPECT_EQ(note.groupId, version >= 69 ? model.groupId : 0);
  EXPECT_EQ(note.ripFileFloats[1], model.ripFileFloats[1]);
  EXPECT_EQ(note.level, model.level);
  EXPECT_EQ(note.maskingBytes[2], model.maskingBytes[2]);
  EXPECT_EQ(note.flags, version >= 52 ? model.flags : 0u);
  EXPECT_EQ(note.staff, model.staff);
  EXPECT_EQ(note.voice, model.voice);
  ASSERT_EQ(note.notationSegments.count, static_cast<int32_t>(model.segments.size()));
  for (size_t i = 0; i < model.segments.size(); ++i) {
    ExpectSegment(note.notationSegments.segments[i], model.segments[i], version);
  }
  ASSERT_EQ(note.extraNotationSegments.count, static_cast<int32_t>(model.extraSegments.size()));
  for (size_t i = 0; i < model.extraSegments.size(); ++i) {
    ExpectSegment(note.extraNotationSegments.segments[i], model.extraSegments[i], version);
  }
  // This has to stop the function on a mismatch, since the lines below dereference the analysis.
  ASSERT_EQ(note.analysis != nullptr, model.record.has_value());
  if (!model.record) return;
  ExpectRecord(*note.analysis, *model.record, version, flags);
  // Files from 68 on keep the note id (the tests open with keepIds).
  EXPECT_EQ(note.analysis->noteId == static_cast<uint32_t>(model.noteId), version >= 68);
}

// What a track's instrument entry should hold after the load, with the catalogue index in place of
// the name, and with size and flags already set to their defaults for versions that lack them.
struct ExpectedInstrument {
  uint16_t instrument;
  int16_t mark;
  uint32_t state;
  RGBColor colour;
  int32_t size;
  int32_t flags;
};

std::vector<ExpectedInstrument> ExpectedInstruments(const LegacyTrack& model, int32_t version)
{
  std::vector<ExpectedInstrument> kept;
  for (const LegacyInstrument& entry : model.instruments) {
    // Skipped entries close the gap: before version 71 the first track keeps Piano and Bass at
    // positions 0 and 1, and from 71 on Guitar stands between them with its state.
    if (version < 71 && (entry.state & 1) != 0) continue;
    // Files before 73 have neither size nor flags, so Piano's 9 and 1 are expected as 6 and 0.
    const bool sized = version >= 73;
    kept.push_back({CatalogueIndex(entry.name), entry.mark, entry.state, entry.colour, sized ? entry.size : 6,
                    sized ? entry.flags : 0});
  }
  return kept;
}

// Compares a whole track in the given slot. The Rip track is passed in, because it is a slot of
// the store and so depends on where the file was loaded.
void ExpectTrack(int32_t slot, const LegacyTrack& model, int32_t version, NoteCodingFlags flags, uint8_t ripTrack)
{
  SCOPED_TRACE("track " + std::to_string(slot));
  const TrackRecord& track = trackStore().records[slot];
  EXPECT_EQ(std::u16string(Text16View(track.name)), model.name);
  // The flags are set anew by the load: the model's 0x12 must not come through.
  EXPECT_EQ(track.flags, kTrackInUse | kTrackNew);
  EXPECT_EQ(track.ripTrack, ripTrack);
  ASSERT_EQ(track.noteArrayCount, model.noteArrays);
  EXPECT_EQ(track.noteArrays[0].ripFileValue, model.arrayValues[0]);
  if (model.noteArrays == 2) {
    EXPECT_EQ(track.noteArrays[1].count, 0);
    EXPECT_EQ(track.noteArrays[1].ripFileValue, model.arrayValues[1]);
  }
  ASSERT_EQ(track.noteArrays[0].count, static_cast<int32_t>(model.notes.size()));
  for (size_t i = 0; i < model.notes.size(); ++i) {
    SCOPED_TRACE("note " + std::to_string(i));
    ExpectNote(track.noteArrays[0].notes[i], model.notes[i], version, flags);
  }
  // Markers and reference paths arrived together in version 64; for older files the count must be
  // 0 and the path empty.
  const bool markers = version >= 64;
  ASSERT_EQ(track.markerCount, markers ? model.markers.size() : 0u);
  if (markers && !model.markers.empty()) {
    EXPECT_EQ(track.loopMarkers[0].tagBits, model.markers[0].tagBits);
    EXPECT_EQ(track.loopMarkers[0].row, model.markers[0].row);
  }
  EXPECT_EQ(std::u16string(Text16View(track.loopReferencePaths[0].get())), markers ? model.referencePaths[0] : u"");
  ASSERT_EQ(track.barCount, static_cast<int32_t>(model.bars.size()));
  for (size_t i = 0; i < model.bars.size(); ++i) {
    EXPECT_EQ(track.barEnds[i], model.bars[i].first);
    EXPECT_EQ(track.barValues[i], model.bars[i].second);
  }
  EXPECT_EQ(track.gridOrigin, model.gridOrigin);
  EXPECT_EQ(track.key, model.key);
  EXPECT_EQ(track.timeSignatureNumerator, model.timeSignatureNumerator);
  EXPECT_EQ(track.timeSignatureDenominator, model.timeSignatureDenominator);
  EXPECT_EQ(track.timeSignatureType, model.timeSignatureType);
  EXPECT_EQ(track.ripFileValue, model.ripFileValue);
  EXPECT_EQ(track.secondsPerFrame, model.secondsPerFrame);
  EXPECT_EQ(track.frameLength, model.frameLength);
  EXPECT_EQ(track.frameCount, model.frameCount);
  EXPECT_EQ(track.frequencyStep, model.frequencyStep);
  EXPECT_EQ(track.upperBandLimit, model.upperBandLimit);
  EXPECT_EQ(track.frameLengthCopy, model.frameLengthCopy);
  EXPECT_EQ(track.waveFormat.sampleRate, model.waveFormat.sampleRate);
  EXPECT_EQ(track.waveFormat.channels, model.waveFormat.channels);
  const std::vector<ExpectedInstrument> instruments = ExpectedInstruments(model, version);
  ASSERT_EQ(track.instrumentCount, instruments.size());
  for (size_t i = 0; i < instruments.size(); ++i) {
    const TrackInstrumentEntry& entry = track.instruments[i];
    EXPECT_EQ(entry.instrument, instruments[i].instrument) << i;
    EXPECT_EQ(entry.mark, instruments[i].mark) << i;
    EXPECT_EQ(entry.state, instruments[i].state) << i;
    EXPECT_EQ(entry.colour, instruments[i].colour) << i;
    EXPECT_EQ(entry.size, instruments[i].size) << i;
    EXPECT_EQ(entry.flags, instruments[i].flags) << i;
  }
  // Groups exist from version 69 on. The second track has none in any version, so it takes this
  // way out each time.
  if (version < 69 || model.groups.empty()) {
    EXPECT_EQ(track.noteGroups, nullptr);
    return;
  }
  ASSERT_NE(track.noteGroups, nullptr);
  EXPECT_EQ(track.noteGroups->id, model.groups[0].id);
  // The model's note numbers are copied into a vector of the record's element type, since vectors
  // of different types cannot be compared.
  EXPECT_EQ(track.noteGroups->items, std::vector<uint32_t>(model.groups[0].items.begin(), model.groups[0].items.end()));
  EXPECT_EQ(track.noteGroups->next, nullptr);
}

void ExpectTrailer(const LegacyTrailer& model)
{
  const DocumentFileValues& values = documentState().fileValues;
  EXPECT_EQ(values.documentFlag, model.documentFlag);
  EXPECT_EQ(values.waveReaderState[3], model.waveReaderState[3]);
  EXPECT_EQ(values.keptFloat, model.keptFloat);
  EXPECT_EQ(values.keptInts[1], model.keptInts[1]);
  EXPECT_EQ(values.waveFormat.sampleRate, model.waveFormat.sampleRate);
  EXPECT_EQ(values.tempo, model.tempo);
  EXPECT_EQ(values.buildValue, model.buildValue);
}

// The notes' ids, to compare a reopened file with the first load.
std::vector<uint32_t> NoteIds()
{
  // A note without an analysis adds a 0 instead of being left out, so the positions in two lists
  // still match. Reading the first note array is enough, as the models keep all their notes there.
  std::vector<uint32_t> ids;
  for (int32_t t = 0; t < trackStore().count; ++t) {
    const NoteArray& notes = trackStore().records[t].noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
      ids.push_back(notes.notes[i].analysis ? notes.notes[i].analysis->noteId : 0);
    }
  }
  return ids;
}

class RipLegacyTest : public DocumentTest {
 protected:
  // Document state and Rip list are global, so each test starts from empty ones; the hooks have to
  // be in place before any file is opened.
  void SetUp() override
  {
    DocumentTest::SetUp();
    InstallHooks();
    documentState() = DocumentState{};
    ripList().entries.clear();
  }

  void TearDown() override
  {
    ripList().entries.clear();
    documentState() = DocumentState{};
    DocumentTest::TearDown();
  }

  // Returns the characters themselves, and OpenRipFile gets a pointer into them. A temporary lasts
  // until the end of the call it is used in; a path used longer must be kept in a variable.
  std::vector<Text16> PathOf(const std::string& name) const { return Text16Path(SharedFile(name)); }

  // Loads into the next slots, keeping the file's note ids.
  int32_t Open(const std::string& name)
  {
    // The result is the slot of the first track loaded, or -1 when the file is refused. The last
    // argument keeps the note ids, without which the ids of a reopened file could not be compared.
    return OpenRipFile(PathOf(name).data(), false, true, false, false, -1, -1, true);
  }

  // The file goes to the tests' scratch folder, in memory where there is one.
  int32_t OpenBytes(const Bytes& bytes)
  {
    // Each call writes over the same file, so the bytes of an earlier cut or version are gone
    // before the next load.
    const auto path = ByteFolder().File("legacy.rip");
    WriteFileBytes(path, bytes);
    return OpenRipFile(Text16Path(path).data(), false, true, false, false, -1, -1, true);
  }

  // Files of the shared folder whose name begins with the prefix.
  std::vector<std::string> SharedFilesStartingWith(const std::string& prefix) const
  {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(SharedFile("").parent_path())) {
      const std::string name = entry.path().filename().string();
      // Searching backwards from position 0 can match only at the very start of the name, which
      // makes this a test for the prefix.
      if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
  }

  void RemoveWorkingFiles() const
  {
    // The names are gathered before the first removal, so the folder is not changed while it is
    // being listed. The prefix covers slots 0 to 9. A leftover file would otherwise satisfy, or
    // break, the audio checks of the next version.
    for (const std::string& name : SharedFilesStartingWith("000")) std::filesystem::remove(SharedFile(name));
  }

  void ExpectEmbeddedAudio(const LegacyAudio& audio, NoteCodingFlags flags) const
  {
    EXPECT_EQ(ReadSharedFile("0000.fw"), audio.raw);
    // When the coding word says that the sketch is left out, its working file must not exist at
    // all; an empty file would fail too.
    if ((flags & kCodingNoSketchAudio) == 0) {
      EXPECT_EQ(ReadSharedFile("0000.sk"), WorkingFileContents(audio.sketch, flags));
    } else {
      EXPECT_FALSE(ReadSharedFile("0000.sk").has_value());
    }
    EXPECT_EQ(ReadSharedFile("0000.ssk"), WorkingFileContents(audio.small, flags));
    EXPECT_FALSE(ReadSharedFile("0001.fw").has_value());  // the second track's owner byte names the first
  }

  // Meant for a file loaded into an empty store: tracks are expected from slot 0 on, and all of
  // them belong to the Rip in slot 0, as the owner bytes of both model tracks say.
  void ExpectModel(const LegacyRip& model, int32_t version, NoteCodingFlags flags)
  {
    ASSERT_EQ(trackStore().count, static_cast<int32_t>(model.tracks.size()));
    for (size_t t = 0; t < model.tracks.size(); ++t) {
      ExpectTrack(static_cast<int32_t>(t), model.tracks[t], version, flags, 0);
    }
    ExpectTrailer(model.trailer);
  }
};

// --- Every version -------------------------------------------------------------------

TEST_F(RipLegacyTest, EveryVersionOpensWithItsConversionsAndSavesAsVersion75)
{
  for (const VersionRow& row : kVersionRows) {
    SCOPED_TRACE("version " + std::to_string(row.version));
    const LegacyRip model = Model(row.audio);
    // The trimming count below belongs to one load only, so it is cleared before each file.
    Calls() = {};
    ASSERT_EQ(OpenBytes(LegacyRipWriter(row.version, row.flags).Write(model)), 0);
    EXPECT_TRUE(Messages().empty());
    ExpectModel(model, row.version, row.flags);
    if (row.audio) ExpectEmbeddedAudio(*model.tracks[0].audio, row.flags);
    for (int32_t t = 0; t < trackStore().count; ++t) {  // bar lines extended to the notes from version 58 on
      const TrackRecord& track = trackStore().records[t];
      EXPECT_EQ(track.barEndFrame, row.version >= 58 ? SecondsToFrame(t, BarLineOf(track, track.barCount)) : 0);
    }
    // For versions 58 to 60 the hook must run twice, which is the number of tracks in the model,
    // and for the others not at all.
    EXPECT_EQ(Calls().trimmed, row.version >= 58 && row.version < 61 ? 2 : 0);
    // Taken before the tracks are removed. Files older than 68 got new ids on loading, and it is
    // these that the saved file has to keep.
    const std::vector<uint32_t> ids = NoteIds();

    const auto saved = PathOf("saved.rip");
    ASSERT_TRUE(SaveRipFile(saved.data(), true, false, false, -1, false));
    // This byte holds the version number. Checking it first makes sure that the reopened file
    // tests the current format and not the old one written back.
    EXPECT_EQ(ReadFileBytes(SharedFile("saved.rip"))[21], kRipFileVersion);
    WVRemoveAllTracks(1, 0);
    // Without this, trailer values left from the first load could pass for values read from the
    // saved file.
    documentState() = DocumentState{};
    ASSERT_EQ(Open("saved.rip"), 0);
    // The old version is passed again on purpose of the comparison: what the first load dropped or
    // converted stays so in the saved file, and nothing more may be lost.
    ExpectModel(model, row.version, row.flags);
    EXPECT_EQ(NoteIds(), ids);
    WVRemoveAllTracks(0, 0);
    RemoveWorkingFiles();
  }
}

TEST_F(RipLegacyTest, CutLegacyFilesAreRefusedAndChangeNothing)
{
  AppendTracks(1);
  Text16CopyView(trackStore().records[0].name, kTrackNameCapacity, u"Present");
  trackStore().current = 0;
  // Taken after the track has been named and made current, so the comparison covers a store with
  // contents and not just an empty one.
  const std::string before = StoreFingerprint();
  for (const VersionRow& row : kVersionRows) {
    SCOPED_TRACE("version " + std::to_string(row.version));
    LegacyRip model = Model(row.audio);
    // Owner 255 names no track, as in the version-40 file written by hand. Rows with audio keep
    // owner 0, so both kinds of file are cut.
    if (!row.audio) model.tracks[0].owner = 255;
    const Bytes whole = LegacyRipWriter(row.version, row.flags).Write(model);
    // Every fourth length for the layout families, a sample for the rest;
    // the first cut moves with the version.
    const size_t step = IsLayoutFamily(row.version) ? 4 : 47;
    // Version 45 is cut at 1, 5, 9 and so on, version 50 at 3, 50, 97. Versions whose remainder is
    // 0, such as 52, begin with an empty file. The whole length is never reached, since a complete
    // file would load.
    for (size_t length = static_cast<size_t>(row.version) % step; length < whole.size(); length += step) {
      ASSERT_EQ(OpenBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))), -1) << length;
      ASSERT_EQ(StoreFingerprint(), before) << length;
    }
    // A refused file must also leave nothing on disk: neither its temporary files nor working
    // files for slot 1, the slot its first track would have taken after the one present.
    EXPECT_TRUE(SharedFilesStartingWith("rip-working").empty());
    EXPECT_TRUE(SharedFilesStartingWith("0001.").empty());
  }
}

// --- Written by hand -----------------------------------------------------------------

TEST_F(RipLegacyTest, AVersion40FileWrittenByHand)
{
  // The bytes follow one another without names or offsets, so the order of these calls is the
  // format. A field added or left out shifts everything after it, and the checks below would fail
  // far from the mistake.
  ByteList b;
  b.Text("KWSProject").Text("Sonabelle").U8(40).I32(1).I32(0x10);  // one track; one-byte phases
  // The track section: one array of one note, without its value.
  b.I32(1);
  b.F32(1.0f).F32(1.5f).F32(1.0f).F32(1.5f).F32(1.0f).F32(1.5f).F32(9.0f).F32(9.0f);
  b.U8(1).Fill(3);                    // one analysis
  b.F32(110.0f).U8(45).Fill(3).I32(0);  // frequency, pitch byte, render word; no note id
  b.I32(720).I32(0).I32(2);           // the record: frames 0 to 2
  b.U8(2).U8(1);                      // two layers for every harmonic; one harmonic
  b.F32(110.0f).F32(112.0f);          // the fundamental, raw, with no form byte
  // Half of what is expected: with the divisor 0.5 further down, 55 / 0.5 = 110 and 56 / 0.5 =
  // 112.
  b.F32(55.0f).F32(56.0f);            // the original fundamental, before its divisor
  b.U8(0x40).U8(0xC0);                // pan bytes: 64 and -64, times 256
  b.U16(5).U16(0).F32(1.0f);          // candidate 5, read as 4
  for (int32_t i = 1; i < 8; ++i) b.U16(0xffff).U16(0).F32(0.0f);
  b.Fill(1).U16(0x0001).I32(77).F32(0.5f);  // spare, the late flag word, source tag, divisor 0.5
  b.Fill(96 * 4).I32(1).Fill(8);           // the obsolete block
  // The record allows two layers, but this byte's low four bits are 0, which stands for one. The
  // smaller number counts, so two amplitudes follow and not four.
  b.U8(0xF0).I32(2).Fill(1).U8(2);         // cap byte: one layer; two frames; spare; multiple 2
  b.U16(1000).U16(2000).Fill(8);           // amplitudes, then the per-frame pairs
  b.U8(1).U8(0x80).U8(0xFF);               // phase angles: 0x80 times 256, and 255 for 65535
  // It has to be in the bytes to keep the rest in place, but before version 53 frequencies are
  // made from the fundamental: multiple 2 gives 220 and 224, not 5.
  b.F32(5.0f);                             // a frequency, discarded
  b.F32(0.0f).U8(0);                       // inharmonicity, no adjustments
  b.Fill(16 * 4).I32(3).U8(4).Fill(3);     // unused words, the int32 and byte values
  b.I32(1).U8(2).U8(0).Fill(2).I32(1).I32(0).I32(5).U8(0).U8(0).Fill(2).I32(0).U8(0).Fill(3);  // a bare segment
  b.I32(0).F32(0.0f).F32(0.0f).F32(0.0f).F32(2.0f).Fill(4, 0).Fill(1).U8(0).U8(1).Fill(1);
  b.I32(1).F32(2.0f).F64(0.25).F32(0.0f);  // no markers or fields 7 and 8; one bar; grid origin
  ByteList name;
  for (const char16_t unit : std::u16string(u"Old")) name.U16(unit);
  b.bytes.insert(b.bytes.end(), name.bytes.begin(), name.bytes.end());
  // Fills the name's field up to 128 units of two bytes. The 3 is the length of the name above and
  // must change with it.
  b.Fill(2 * (128 - 3), 0);
  b.U8(0).U16(4).U16(4).U8(0).U16(0).Fill(24);
  b.F64(1.0 / 64).I32(1024).Fill(4).I32(128).F32(0).F32(0).F32(0).F32(0).I32(1024).Fill(4);
  b.U16(1).U16(1).I32(22050).I32(44100).U16(2).U16(16).U16(0);
  b.Fill(2).U8(0).U8(255).U8(255).I32(0);  // flags, no owner, no embedded blocks, field 30
  // In this version the array's value stands here, behind the track's fields, and not with the
  // notes at the start; the reader has to bring the two together.
  b.U8(1).Fill(3).I32(42).I32(99);         // one array, whose value is 42
  b.U16(1).U8(0).I32(0);                   // built-in instrument 0 with the mark byte 0
  // The trailer, without empty lines, skip length or end bytes.
  b.I32(0).I32(-1).I32(1).I32(2).I32(3).I32(4).I32(5).I32(6).Fill(12).F32(0.0f).I32(0).I32(0).I32(0).I32(0);
  b.U16(1).U16(1).I32(22050).I32(44100).U16(2).U16(16).U16(0).I32(100);
  b.I32(1).Fill(24).I32(0).Fill(4).F32(0.5f).I32(32);

  ASSERT_EQ(OpenBytes(b.bytes), 0);
  const TrackRecord& track = trackStore().records[0];
  EXPECT_EQ(Text16ToUtf8(track.name), "Old");
  EXPECT_EQ(track.ripTrack, kNoRipTrack);  // the owner byte names none
  ASSERT_EQ(track.noteArrayCount, 1);
  EXPECT_EQ(track.noteArrays[0].ripFileValue, 42);
  ASSERT_EQ(track.noteArrays[0].count, 1);
  const NoteRecord& note = track.noteArrays[0].notes[0];
  EXPECT_EQ(note.pitch, 45.0f);
  EXPECT_EQ(note.ripFileInt, 3);
  EXPECT_EQ(note.level, 2.0f);
  EXPECT_EQ(note.voice, 1);
  EXPECT_EQ(note.flags, 0u);
  ASSERT_EQ(note.notationSegments.count, 1);
  EXPECT_EQ(note.notationSegments.segments[0].segmentCode, 5u);
  ASSERT_NE(note.analysis, nullptr);
  const HarmonicRecord& record = *note.analysis;
  EXPECT_EQ(record.flags, 1);
  EXPECT_EQ(record.analysisSetId, 77);
  EXPECT_EQ(record.candidates[0].instrument, 4);
  EXPECT_EQ(record.fundamental, (std::vector<float>{110.0f, 112.0f}));
  EXPECT_EQ(record.referenceFundamental, (std::vector<float>{110.0f, 112.0f}));
  EXPECT_EQ(record.pan, (std::vector<int16_t>{16384, -16384}));
  ASSERT_EQ(record.harmonicCount, 1);
  EXPECT_EQ(record.layerCounts[0], 1);
  const HarmonicLayers& harmonic = *record.harmonics[0];
  EXPECT_EQ(harmonic.multiple, 2);
  EXPECT_EQ(harmonic.amplitudes[0], 1000);
  EXPECT_EQ(harmonic.amplitudes[1], 2000);
  EXPECT_EQ(harmonic.phases[0], PairOfAngle(32768));
  EXPECT_EQ(harmonic.phases[1], PairOfAngle(65535));
  EXPECT_EQ(harmonic.frequencies[0], 220.0f);  // twice the fundamental
  EXPECT_EQ(harmonic.frequencies[1], 224.0f);
  ASSERT_EQ(track.instrumentCount, 1);
  EXPECT_EQ(track.instruments[0].instrument, CatalogueIndex(u"Piano"));
  // The mark byte 0 gives the lowest 16-bit value, just as 255 gives 0 in the models.
  EXPECT_EQ(track.instruments[0].mark, -32768);
  EXPECT_EQ(track.instruments[0].colour, BuiltInColour(0));
  EXPECT_EQ(track.barCount, 1);
  EXPECT_EQ(track.barValues[0], 0.25);
  EXPECT_EQ(documentState().fileValues.tempo, 100);
  // The last number of the run 1 to 6 in the trailer, so its place shows that the run was read
  // without a shift.
  EXPECT_EQ(documentState().fileValues.waveReaderState[5], 6);
  EXPECT_EQ(documentState().fileValues.buildValue, 0.5f);
}

// Old harmonic blocks read on their own: the layer caps, one-byte phase
// angles, the frequencies of the first layer and the byte after them.
TEST_F(RipLegacyTest, OldHarmonicBlocksWrittenByHand)
{
  // These bits leave out the pairs per frame, the obsolete block and the spare bytes around the
  // multiple, which keeps the bytes below short. The version-40 file above has all of them.
  const NoteCodingFlags plain = kCodingNoFramePairs | kCodingNoObsoleteBlock | kCodingNoMultipleSpare;
  // Writes the start of a record with one harmonic. Of the cases here only version 60 has the form
  // byte for the fundamental, so the flag must fit the version the case is read as.
  const auto head = [](ByteList& b, int32_t frames, uint8_t commonLayers, bool formByte) {
    b.I32(720).I32(0).I32(frames).U8(commonLayers).U8(1);
    if (formByte) b.U8(1);
  };
  // Eight empty candidates and the fields up to the harmonics. A divisor of 0 means that the
  // original fundamental stays undivided.
  const auto middle = [](ByteList& b) {
    for (int32_t i = 0; i < 8; ++i) b.U16(0).U16(0).F32(0.0f);
    b.U8(0).U16(0).I32(0).F32(0.0f);  // spare, flag word, source tag, divisor
  };
  struct Case {
    const char* name;
    int32_t version;
    NoteCodingFlags flags;
    Bytes bytes;
    std::function<void(const HarmonicRecord&)> check;
  };
  std::vector<Case> cases;
  {
    // Common layer count 3, cap byte 0x05 (six layers): three layers.
    ByteList b;
    head(b, 1, 3, true);
    b.F32(100.0f).F32(100.0f).U8(0);  // fundamental, original, one pan byte
    middle(b);
    // The cap of six does not add layers: the smaller of 3 and 6 counts, so exactly three
    // amplitudes follow for the one frame.
    b.U8(0x05).I32(1).U8(1).U16(10).U16(20).U16(30).U8(0);  // no phases
    b.U8(1).F32(100.0f).F32(200.0f).F32(300.0f);             // frequencies of every layer (60)
    b.F32(0.0f).U8(0);
    cases.push_back({"60: layer cap", 60, plain, b.bytes, [](const HarmonicRecord& r) {
                       ASSERT_EQ(r.layerCounts[0], 3);
                       EXPECT_EQ(r.harmonics[0]->amplitudes[2], 30);
                       EXPECT_EQ(r.harmonics[0]->frequencies[2], 300.0f);
                     }});
  }
  {
    // Two layers, one-byte angles (255 is 65535); frequency form 2 reads as
    // form 1 and fills the first layer only.
    ByteList b;
    head(b, 2, 2, false);
    b.F32(50.0f).F32(50.0f).F32(50.0f).F32(50.0f).U8(0).U8(0);
    middle(b);
    // Two layers of two frames: 1 and 2 belong to the first, 3 and 4 to the second.
    b.U8(0x01).I32(2).U8(1).U16(1).U16(2).U16(3).U16(4);
    // After the leading 1 come four angles, layer by layer. Index 2 is therefore the second
    // layer's first frame, whose byte 2 gives 2 × 256 = 512.
    b.U8(1).U8(255).U8(1).U8(2).U8(0);  // phase angles of both layers
    b.U8(2).F32(60.0f).F32(61.0f);      // first layer's frequencies
    b.F32(0.0f).U8(0);
    cases.push_back({"56: byte angles", 56, plain | kCodingBytePhases, b.bytes, [](const HarmonicRecord& r) {
                       ASSERT_EQ(r.layerCounts[0], 2);
                       EXPECT_EQ(r.harmonics[0]->phases[0], PairOfAngle(65535));
                       EXPECT_EQ(r.harmonics[0]->phases[2], PairOfAngle(512));
                       EXPECT_EQ(r.harmonics[0]->frequencies[1], 61.0f);
                       EXPECT_EQ(r.harmonics[0]->frequencies[2], 0.0f);
                     }});
  }
  for (const int32_t version : {54, 55}) {
    // A byte after the frequencies: when not 0, one skipped byte per frame.
    ByteList b;
    head(b, 2, 1, false);
    b.F32(70.0f).F32(70.0f).F32(70.0f).F32(70.0f).U8(0).U8(0);
    middle(b);
    b.U8(0).I32(2).U8(1).U16(5).U16(6).U8(0).U8(1).F32(140.0f).F32(141.0f);
    if (version == 54) {
      // The byte 3 only has to differ from 0: two bytes are skipped because there are two frames.
      // If they were not, the inharmonicity after them would not read as 0.5.
      b.U8(3).U8(0xEE).U8(0xEE);
    } else {
      b.U8(0);
    }
    b.F32(0.5f).U8(0);
    cases.push_back({"54 and 55: frequency trailer", version, plain, b.bytes,
                     [](const HarmonicRecord& r) { EXPECT_EQ(r.inharmonicity, 0.5f); }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HarmonicRecord record;
    bool consumedAll = false;
    // Reads the record alone, without a file around it, using the version and coding word of the
    // case.
    const auto read = [&](RipInput& in) { return ReadHarmonicRecord(in, record, c.version, c.flags, false); };
    ASSERT_TRUE(ReadBytes(c.bytes, read, &consumedAll));
    // Correct values are not enough: a byte left over would mean that the following field of a
    // real file is read from the wrong place.
    EXPECT_TRUE(consumedAll);
    c.check(record);
  }
}

// --- Instruments, directories, embedded audio and owners -------------------------------

TEST_F(RipLegacyTest, OldInstrumentListsStandForBuiltInInstruments)
{
  LegacyRip model = Model(false);
  model.tracks.resize(1);
  std::vector<LegacyInstrument>& instruments = model.tracks[0].instruments;
  instruments.clear();
  // Two more than there are built-in instruments in such a list, to show that the surplus entries
  // are dropped rather than given a name.
  for (int32_t k = 0; k < 32; ++k) {
    instruments.push_back({255, 0, 0, BuiltInColour(static_cast<uint32_t>(k)), BuiltInName(k), 6, 0});
  }
  instruments[3].markByte = 64;
  instruments[3].mark = -3539;
  instruments[4].state = 0x3;  // disabled
  // Version 69 lies before 71, so the disabled entry is dropped, and each entry's position in the
  // list decides its instrument.
  ASSERT_EQ(OpenBytes(LegacyRipWriter(69, kNoteCodingFlagsWritten).Write(model)), 0);
  const TrackRecord& track = trackStore().records[0];
  // Entries 30 and 31 stand for no built-in instrument; entry 4 is dropped.
  ASSERT_EQ(track.instrumentCount, 29);
  EXPECT_EQ(track.instruments[3].mark, -3539);
  EXPECT_EQ(track.instruments[3].instrument, CatalogueIndex(u"Voice"));
  // Entry 4 was dropped, so its place is taken by built-in 5, and the last place, 28, by built-in
  // 29: 32 entries less two surplus and one disabled leave 29.
  EXPECT_EQ(track.instruments[4].instrument, CatalogueIndex(BuiltInName(5)));
  EXPECT_EQ(track.instruments[28].colour, BuiltInColour(29));
}

TEST_F(RipLegacyTest, InfoModeShowsWhatOldDirectoriesHold)
{
  // Versions on either side of two changes: the directory begins with 59, and its tag masks with
  // 63.
  for (const int32_t version : {58, 59, 62, 63}) {
    SCOPED_TRACE("version " + std::to_string(version));
    WriteFileBytes(SharedFile("info.rip"), LegacyRipWriter(version, kNoteCodingFlagsWritten).Write(Model(false)));
    ripList().entries.clear();
    ripList().entries.resize(1);
    RipListEntry& entry = ripList().entries[0];
    // Start key and tag mask are set beforehand to values that no file here holds, so the test
    // sees them replaced, or cleared to 0 where the directory lacks them.
    entry.startKey = 3;
    entry.ripCuts.resize(1);
    entry.ripCuts[0].tagMask = 0x40;
    // The third argument is false here, unlike in Open, and the sixth names the entry of the Rip
    // list to fill. The call succeeds with 0 but must load no track.
    ASSERT_EQ(OpenRipFile(PathOf("info.rip").data(), false, false, false, false, 0, -1, false), 0);
    EXPECT_EQ(trackStore().count, 0);
    const bool directory = version >= 59;
    EXPECT_EQ(entry.length, directory ? 10.0f : -1.0f);
    EXPECT_EQ(entry.startKey, directory ? 0x00020001u : 0u);
    EXPECT_EQ(Text16ToUtf8(entry.name), directory ? "Song" : "");
    EXPECT_EQ(entry.ripCuts[0].length, directory ? 4.0f : -1.0f);
    EXPECT_EQ(Text16ToUtf8(entry.ripCuts[0].name), directory ? "Verse" : "");
    EXPECT_EQ(entry.ripCuts[0].tagMask, version >= 63 ? 9u : 0u);
  }
}

TEST_F(RipLegacyTest, OwnerBytesNameTracksOfTheFile)
{
  // Loaded after a track already in the store: the owner bytes count the
  // file's tracks, so the audio and the Rip track follow the file's first
  // track into slot 1.
  AppendTracks(1);
  LegacyRip model = Model(true);
  model.tracks.push_back(VerseTrack());
  // The file's track numbers count from 0 and the load begins at slot 1, so owner 2 must become
  // Rip track 3 and owner 0 Rip track 1.
  model.tracks[2].owner = 2;   // its own Rip
  model.tracks[1].owner = 77;  // no track of the file
  ASSERT_EQ(OpenBytes(LegacyRipWriter(57, kNoteCodingFlagsWritten).Write(model)), 1);
  EXPECT_EQ(trackStore().records[1].ripTrack, 1);
  EXPECT_EQ(trackStore().records[2].ripTrack, kNoRipTrack);
  EXPECT_EQ(trackStore().records[3].ripTrack, 3);
  EXPECT_EQ(ReadSharedFile("0001.fw"), "RIFFdata");
  EXPECT_EQ(ReadSharedFile("0001.ssk"), "small");
  EXPECT_FALSE(ReadSharedFile("0000.fw").has_value());

  // From version 58 the first track read is the Rip of all.
  WVRemoveAllTracks(0, 0);
  AppendTracks(1);
  // The same model with the same owner bytes, yet now even the track with owner 77 belongs to slot
  // 1.
  ASSERT_EQ(OpenBytes(LegacyRipWriter(58, kNoteCodingFlagsWritten).Write(model)), 1);
  for (int32_t t = 1; t <= 3; ++t) EXPECT_EQ(trackStore().records[t].ripTrack, 1) << t;
}

TEST_F(RipLegacyTest, EmbeddedLengthsBeyondTheFileAreRefusedNotCopied)
{
  // With the coding word 0 the audio blocks are stored as they are, so their text can be found in
  // the file.
  const Bytes good = LegacyRipWriter(44, 0).Write(Model(true));
  const auto find = [&](const std::string& text) {
    return static_cast<size_t>(std::search(good.begin(), good.end(), text.begin(), text.end()) - good.begin());
  };
  // Works on a copy, so each damaged file differs from the good one in a single length.
  const auto patched = [&](size_t lengthAt, int32_t value) {
    Bytes bytes = good;
    std::memcpy(bytes.data() + lengthAt, &value, 4);
    return bytes;
  };
  // The block's length is the 32-bit number directly in front of its bytes, hence the 4 less.
  const size_t raw = find("RIFFdata") - 4;
  const size_t sketch = find("sketch") - 4;
  // Negative lengths and lengths too great: the whole file's size cannot fit either, because part
  // of the file has already been read when the block begins.
  const std::vector<Bytes> damaged = {patched(raw, -1), patched(raw, 0x7fffffff), patched(sketch, -8),
                                      patched(sketch, static_cast<int32_t>(good.size()))};
  for (size_t i = 0; i < damaged.size(); ++i) {
    EXPECT_EQ(OpenBytes(damaged[i]), -1) << i;
    EXPECT_EQ(trackStore().count, 0) << i;
    EXPECT_TRUE(SharedFilesStartingWith("rip-working").empty()) << i;
    EXPECT_TRUE(SharedFilesStartingWith("0000.").empty()) << i;
  }
  // The unchanged bytes must still open, which shows that the refusals above come from the altered
  // lengths alone.
  ASSERT_EQ(OpenBytes(good), 0);
  EXPECT_EQ(ReadSharedFile("0000.sk"), "sketch");
}

}  // namespace
