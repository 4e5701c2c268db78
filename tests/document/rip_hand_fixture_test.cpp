// A version-75 Rip written by hand, byte by byte from the layout, never by
// the program's writer: the reader must read exactly its values, and the
// writer, given those values, must write exactly its bytes. So a field that
// writer and reader both misplace the same way (the order of a marker's
// bytes, of the wave format's fields) cannot hide behind a round trip. The
// document given to the writer also holds two notes that Rip files leave
// out (one without analysis, one whose record has no harmonics), placed
// before grouped notes, so the group items must be renumbered past them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/document_state.h"
#include "document/note_groups.h"
#include "document/notes_hooks.h"
#include "document/rip_file.h"
#include "../support/document_fixture.h"
#include "rip_test_support.h"

namespace {

const std::vector<std::u16string> kCatalogue = {u"Piano", u"Cello"};

void InstallCatalogue()
{
  document::NotesHooks& hooks = document::notesHooks();
  hooks.FindOrAddCatalogueInstrument = [](const Text16* name, RGBColor, int32_t, int32_t) -> uint16_t {
    const auto found = std::find(kCatalogue.begin(), kCatalogue.end(), std::u16string(Text16View(name)));
    return static_cast<uint16_t>(found - kCatalogue.begin());
  };
  hooks.IsCatalogueSlotInUse = [](int32_t index) { return index < static_cast<int32_t>(kCatalogue.size()); };
  hooks.GetTrackInstrumentName = [](int32_t k, int32_t track, Text16* name, size_t capacity) {
    const uint16_t index = TrackAt(track)->instruments[k].instrument;
    Text16CopyView(name, capacity, index < kCatalogue.size() ? kCatalogue[index] : u"");
  };
}

// --- The values ----------------------------------------------------------------

constexpr float kTonalFundamental[] = {220.0f, 221.0f, 222.0f, 223.0f, 224.0f};
constexpr float kTonalReference[] = {219.0f, 219.5f, 219.0f, 219.5f, 219.0f};
constexpr int16_t kTonalPan[] = {100, 100, 100, 100, -50};
constexpr uint16_t kTonalAmplitudes[] = {10, 20, 30, 40, 50, 5, 5, 5, 5, 5, 6, 7, 8, 9, 10};  // h0 l0, h1 l0, h1 l1
constexpr float kTonalFrequencies[] = {220, 221, 222, 223, 224, 440, 441, 442, 443, 444, 445, 446, 447, 448, 449};

NoteRecord& AppendNote(int32_t track)
{
  EXPECT_TRUE(WVAddNote(static_cast<uint32_t>(track), 0));
  NoteArray& notes = trackStore().records[track].noteArrays[0];
  return notes.notes[notes.count - 1];
}

// A record of the frames with one harmonic per layer count (none: a record
// without harmonics).
std::unique_ptr<HarmonicRecord> Record(int32_t first, int32_t frames, std::vector<uint8_t> layers, uint16_t flags)
{
  auto record = std::make_unique<HarmonicRecord>();
  record->firstFrame = first;
  record->endFrame = first + frames;
  record->flags = flags;
  const int32_t harmonics = static_cast<int32_t>(layers.size());
  layers.resize(kMaxHarmonics);
  EXPECT_TRUE(AllocateNoteArrays(*record, frames, std::max(harmonics, 1), layers.data()));
  record->harmonicCount = static_cast<uint8_t>(harmonics);
  for (InstrumentCandidate& candidate : record->candidates) candidate.instrument = kNoInstrument;
  return record;
}

void SetTimes(NoteRecord& note, float start, float end)
{
  note.firstStart = note.start = start;
  note.firstEnd = note.end = end;
  note.unstretchedStart = start - 0.25f;
  note.unstretchedEnd = end + 0.25f;
}

// A percussion note: one fundamental, one frequency per layer.
void AddPercussionNote(int32_t track)
{
  NoteRecord& note = AppendNote(track);
  SetTimes(note, 0.5f, 1.0f);
  note.frequency = 110.0f;
  note.pitch = 45.0f;
  note.renderWord = 0x80000001u;
  note.analysisCount = 1;
  note.analysis = Record(32, 2, {1}, kHarmonicPercussion);
  HarmonicRecord& record = *note.analysis;
  record.noteId = 101;
  record.fundamental = {110.0f};
  record.referenceFundamental = {55.0f};
  record.pan = {-200, -200};
  record.candidates[0] = {1, 0x0203, 0.5f};
  record.analysisSetId = 7;
  record.harmonics[0]->multiple = 1;
  record.amplitudeBlock = {1000, 2000};
  record.phaseBlock = {11, 22};
  record.frequencyBlock = {330.0f};
  note.ripFileInt = -5;
  note.ripFileByte = 9;
  note.ripFileFloats[0] = 0.25f;
  note.level = 2.0f;
  note.maskingBytes[2] = 200;
  note.maskingBytes[3] = 1;
  note.flags = 0x30;
  note.staff = 1;
  note.voice = 2;
}

// A tonal note of two harmonics, the second of two layers, with a notation
// segment and an adjustment.
void AddTonalNote(int32_t track)
{
  NoteRecord& note = AppendNote(track);
  SetTimes(note, 1.5f, 2.0f);
  note.frequency = 220.0f;
  note.pitch = 57.0f;
  note.analysisCount = 1;
  note.analysis = Record(96, 5, {1, 2}, 0x0010);
  HarmonicRecord& record = *note.analysis;
  record.noteId = 102;
  record.fundamental.assign(std::begin(kTonalFundamental), std::end(kTonalFundamental));
  record.referenceFundamental.assign(std::begin(kTonalReference), std::end(kTonalReference));
  record.pan.assign(std::begin(kTonalPan), std::end(kTonalPan));
  record.candidates[0] = {0, 1, 0.25f};
  record.analysisSetId = 12;
  record.harmonics[0]->multiple = 1;
  record.harmonics[1]->multiple = 2;
  record.amplitudeBlock.assign(std::begin(kTonalAmplitudes), std::end(kTonalAmplitudes));
  for (uint32_t i = 0; i < record.phaseBlock.size(); ++i) record.phaseBlock[i] = i + 1;
  record.frequencyBlock.assign(std::begin(kTonalFrequencies), std::end(kTonalFrequencies));
  record.inharmonicity = 0.001f;
  record.adjustmentCount = 1;
  record.adjustments[0] = {3, 0.5f, 2.0f, 1};
  note.notationSegments.count = 1;
  NotationSegment& segment = note.notationSegments.Ensure()[0];
  segment.noteValue = 4;
  segment.dots = 1;
  segment.barIndex = 2;
  segment.beam = 3;
  segment.segmentCode = 0x01020304;
  segment.tupletNormal = 2;
  segment.tupletActual = 3;
  segment.tupletPosition = 1;
  segment.tupletBase = 5;
  segment.block = {0xAB, 0xCD};
  segment.records.resize(1);
  for (int32_t v = 0; v < 7; ++v) segment.records[0].values[v] = 10 + v;
  segment.lastByte = 6;
  note.level = 1.0f;
}

// A note whose analysis has no record.
void AddNoteWithoutRecord(int32_t track)
{
  NoteRecord& note = AppendNote(track);
  SetTimes(note, 3.0f, 3.5f);
  note.frequency = 330.0f;
  note.pitch = 64.0f;
  note.analysisCount = 1;
}

void AddGroup(TrackRecord& track, int32_t id, std::vector<uint32_t> items, int32_t parent)
{
  std::unique_ptr<NoteGroupRecord>* tail = &track.noteGroups;
  while (*tail) tail = &(*tail)->next;
  *tail = std::make_unique<NoteGroupRecord>();
  (*tail)->id = id;
  (*tail)->items = std::move(items);
  (*tail)->parent = parent;
}

// The fixture's Rip in a new track; with leftOut also the two notes that a
// Rip file does not store, before grouped notes.
int32_t AddHandDocument(bool leftOut)
{
  const int32_t t = trackStore().count;
  EXPECT_EQ(WVAddTrack(static_cast<uint32_t>(t), 1, 0, 1, 1, 0), t);
  TrackRecord& track = trackStore().records[t];
  Text16CopyView(track.name, kTrackNameCapacity, u"Hand");
  AddPercussionNote(t);
  if (leftOut) SetTimes(AppendNote(t), 1.25f, 1.5f);  // no analysis
  AddTonalNote(t);
  if (leftOut) {
    NoteRecord& empty = AppendNote(t);  // a record without harmonics
    SetTimes(empty, 2.5f, 3.0f);
    empty.analysisCount = 1;
    empty.analysis = Record(160, 4, {}, 0);
  }
  AddNoteWithoutRecord(t);
  const uint32_t b = leftOut ? 2 : 1;
  const uint32_t c = leftOut ? 4 : 2;
  NoteArray& notes = track.noteArrays[0];
  notes.ripFileValue = 77;
  notes.notes[0].groupId = 3;
  notes.notes[b].groupId = 5;
  notes.notes[c].groupId = 3;
  std::vector<uint32_t> three = {0, c};
  std::vector<uint32_t> five = {b, 3 | kNestedGroupItem};
  if (leftOut) {
    three.push_back(1);
    five.insert(five.begin() + 1, 3);
  }
  AddGroup(track, 3, three, 5);
  AddGroup(track, 5, five, 0);
  track.markerCount = 2;
  track.loopMarkers[0] = {5, 2.5f, 3, 1};
  track.loopMarkers[1] = {0x40, 7.0f, 0, 0};
  Text16CopyView(track.loopReferencePaths[0].get(), kLoopReferencePathCapacity, u"/rips/A.rip");
  track.barCount = 2;  // a grid past the last note's end, which reading leaves as it is
  track.barEnds[0] = 1.25f;
  track.barValues[0] = 0.5;
  track.barEnds[1] = 3.75f;
  track.barValues[1] = 1.0;
  track.gridOrigin = 0.125f;
  track.key = -3;
  track.timeSignatureNumerator = 6;
  track.timeSignatureDenominator = 8;
  track.timeSignatureType = 2;
  track.ripFileValue = 0x1234;
  track.secondsPerFrame = 1.0 / 64;
  track.frameLength = 1024;
  track.frameCount = 320;
  track.frequencyOffset = 1.5f;
  track.frequencyStep = 2.5f;
  track.lowerBandLimit = 30.0f;
  track.upperBandLimit = 15000.0f;
  track.frameLengthCopy = 1000;
  track.waveFormat = {1, 2, 22050, 88200, 4, 16, 6, 0};
  track.flags = 0xC0;
  track.instruments[0] = {1, -256, 0x2, RGBColor{0x1200, 0x3400, 0x5600}, 7, 1};
  track.instrumentCount = 1;
  return t;
}

void SetTrailerValues()
{
  DocumentState& state = documentState();
  state.fileValues.documentFlag = 1;
  state.fileValues.hasWaveFormat = true;
  for (int32_t i = 0; i < kWaveReaderStateValues; ++i) state.fileValues.waveReaderState[i] = i + 1;
  state.fileValues.keptFloat = 0.75f;
  for (int32_t i = 0; i < 4; ++i) state.fileValues.keptInts[i] = 7 + i;
  state.fileValues.waveFormat = {1, 1, 8000, 16000, 2, 16, 4, 0};
  state.fileValues.tempo = 96;
  state.fileValues.buildValue = 0.5f;
  state.view = {2, 3, 4, 150, 6, 4.0f};
}

// --- The bytes -------------------------------------------------------------------

void Line(ByteList& b, const std::u16string& text)
{
  for (const char16_t unit : text) b.U16(unit);
  b.U16(0x0D).U16(0x0A);
}

void Floats(ByteList& b, std::initializer_list<float> values)
{
  for (const float v : values) b.F32(v);
}

void NoteTimes(ByteList& b, float start, float end)
{
  // First start and end, start and end, unstretched, start and end again.
  Floats(b, {start, end, start, end, start - 0.25f, end + 0.25f, start, end});
}

void NoCandidates(ByteList& b, int32_t count)
{
  for (int32_t i = 0; i < count; ++i) b.U16(0xFFFF).U8(0).U8(0).F32(0.0f);
}

Bytes HandWrittenRip()
{
  ByteList b;
  b.Text("KWSProject").Text("Sonabelle").U8(75).I32(1).I32(740);
  // Directory: length (320 frames of 1/64 s), start and end keys, tag
  // mask, name.
  b.F32(5.0f).I32(0).I32(0).I32(0);
  Line(b, u"Hand");
  // Section: one note array of three notes.
  b.U8(1).I32(3);

  // Note 0: percussion.
  NoteTimes(b, 0.5f, 1.0f);
  b.U8(1).U8(0).U8(0).U8(0);                          // one analysis
  b.F32(110.0f).F32(45.0f).I32(int32_t(0x80000001)).I32(101);  // frequency, pitch, render word, note id
  b.I32(720).I32(32).I32(34).U8(1).U8(1).U16(0x8000);   // frames 32-34, one harmonic of one layer, flag word
  b.U8(2).F32(110.0f);                                // the fundamental as one value
  b.F32(55.0f);                                       // the original fundamental: one value
  b.U16(uint16_t(-200)).U16(uint16_t(-200));          // pan: two plain values
  b.U16(1).U8(0x03).U8(0x02).F32(0.5f);               // candidate: instrument 1, level 0x0203 low byte first
  NoCandidates(b, 7);
  b.U8(0).I32(7);                                     // spare, source tag
  b.I32(2).U8(1).U16(1000).U16(2000);                 // harmonic: 2 frames, multiple 1, amplitudes
  b.U8(1).I32(11).I32(22);                            // phases
  b.U8(2).F32(330.0f);                                // one frequency for the layer
  b.F32(0.0f).U8(0);                                  // inharmonicity, no adjustments
  b.Fill(16 * 4, 0);
  b.I32(-5).U8(9).U8(0).U8(0).U8(0);                  // the int32 and byte values
  b.I32(3);                                           // group id
  b.I32(0).I32(0);                                    // no notation segments
  Floats(b, {0.25f, 0.0f, 0.0f, 2.0f});               // three values, level
  b.U8(0).U8(0).U8(200).U8(1).I32(0x30).U8(1).U8(2).U8(0);  // masking bytes, flags, staff, voice, spare

  // Note 1: tonal.
  NoteTimes(b, 1.5f, 2.0f);
  b.U8(1).U8(0).U8(0).U8(0);
  b.F32(220.0f).F32(57.0f).I32(0).I32(102);
  b.I32(720).I32(96).I32(101).U8(2).U8(1).U8(2).U16(0x0010);  // 5 frames, layers 1 and 2
  b.U8(1);
  Floats(b, {220.0f, 221.0f, 222.0f, 223.0f, 224.0f});  // fundamental, raw
  Floats(b, {219.0f, 219.5f, 219.0f, 219.5f, 219.0f});  // original fundamental
  b.U16(100).U16(0x8000).U8(3).U16(uint16_t(-50));    // pan: 100, three repeats, -50
  b.U16(0).U8(1).U8(0).F32(0.25f);
  NoCandidates(b, 7);
  b.U8(0).I32(12);
  b.I32(5).U8(1);                                     // harmonic 1: 5 frames, multiple 1
  for (const uint16_t a : {10, 20, 30, 40, 50}) b.U16(a);
  b.U8(1);
  for (int32_t p = 1; p <= 5; ++p) b.I32(p);
  b.U8(1);
  Floats(b, {220, 221, 222, 223, 224});
  b.I32(5).U8(2);                                     // harmonic 2: two layers, layer-major
  for (const uint16_t a : {5, 5, 5, 5, 5, 6, 7, 8, 9, 10}) b.U16(a);
  b.U8(1);
  for (int32_t p = 6; p <= 15; ++p) b.I32(p);
  b.U8(1);
  Floats(b, {440, 441, 442, 443, 444, 445, 446, 447, 448, 449});
  b.F32(0.001f).U8(1).I32(3).F32(0.5f).F32(2.0f).I32(1);  // inharmonicity, one adjustment
  b.Fill(16 * 4, 0);
  b.I32(0).U8(0).U8(0).U8(0).U8(0);
  b.I32(5);
  b.I32(1);                                           // one notation segment
  b.U8(4).U8(1).U8(0).U8(0).I32(2).I32(3).I32(0x01020304).U8(2).U8(3).U8(0).U8(0).I32(1).U8(5).U8(0).U8(0).U8(0);
  b.I32(2).U8(0xAB).U8(0xCD).I32(1);                  // its block and one record
  for (int32_t v = 10; v < 17; ++v) b.I32(v);
  b.U8(6);
  b.I32(0);                                           // no extra segments
  Floats(b, {0.0f, 0.0f, 0.0f, 1.0f});
  b.U8(0).U8(0).U8(0).U8(0).I32(0).U8(0).U8(0).U8(0);

  // Note 2: no record.
  NoteTimes(b, 3.0f, 3.5f);
  b.U8(1).U8(0).U8(0).U8(0);
  b.F32(330.0f).F32(64.0f).I32(0).I32(-1).I32(0);     // note id -1, no block
  b.Fill(16 * 4, 0);
  b.I32(0).U8(0).U8(0).U8(0).U8(0);
  b.I32(3);                                           // group id
  b.I32(0).I32(0);
  Floats(b, {0.0f, 0.0f, 0.0f, 0.0f});
  b.U8(0).U8(0).U8(0).U8(0).I32(0).U8(0).U8(0).U8(0);

  b.I32(77);                                          // the array value
  // Two markers: tag bits, bar position, reference byte, row byte.
  b.U16(2).I32(5).F32(2.5f).U8(1).U8(3).I32(0x40).F32(7.0f).U8(0).U8(0);
  b.U8(2);
  Line(b, u"/rips/A.rip");
  Line(b, u"");
  b.I32(0).I32(0);                                    // embedded data marker, spare
  b.I32(2).F32(1.25f).F64(0.5).F32(3.75f).F64(1.0).F32(0.125f);  // bars, grid origin
  std::u16string name = u"Hand";
  name.resize(kTrackNameCapacity, 0);
  for (const char16_t unit : name) b.U16(unit);
  b.U8(uint8_t(-3)).U16(6).U16(8).U8(2).U16(0x1234);  // key, time signature, type, value
  b.Fill(5 * 4 + 4, 0);
  b.F64(1.0 / 64).I32(1024).F32(0.0f).I32(320);       // seconds per frame, frame length, spare, frames
  Floats(b, {1.5f, 2.5f, 30.0f, 15000.0f});
  b.I32(1000).I32(0);                                 // frame length copy, spare
  // Wave format: tag, channels, rate, byte rate, block align, bits, extra.
  b.U16(1).U16(2).I32(22050).I32(88200).U16(4).U16(16).U16(6);
  b.U8(0).U8(0).U8(0xC0).U8(255).U8(255).I32(0);     // spare, flags, owner, embedded blocks, spare
  // One instrument: mark, state, colour, name, index, size, flags.
  b.U16(1).U16(uint16_t(-256)).I32(2).U8(0x12).U8(0x34).U8(0x56).U8(0);
  Line(b, u"Cello");
  b.U16(1).I32(7).I32(1);
  // Groups: 3 holds notes 0 and 2 inside 5; 5 holds note 1 and group 3.
  b.I32(3).I32(2).I32(0).I32(2).I32(5);
  b.I32(5).I32(2).I32(1).I32(int32_t(3 | kNestedGroupItem)).I32(0);
  b.I32(0);

  // Trailer.
  b.I32(1).I32(-1).I32(1).I32(2).I32(3).I32(4).I32(5).I32(6).I32(0).I32(0).I32(0);
  b.F32(0.75f).I32(7).I32(8).I32(9).I32(10);
  b.U16(1).U16(1).I32(8000).I32(16000).U16(2).U16(16).U16(4);  // the document's wave format
  b.I32(96);
  Line(b, u"");
  Line(b, u"");
  Line(b, u"");
  b.I32(1).I32(2).I32(3).I32(4).I32(150).I32(6).F32(4.0f);  // modes, view values, zoom
  b.I32(0).I32(0).F32(0.5f).I32(32).I32(0).U8(1).U8(1);
  return b.bytes;
}

// --- Comparing ---------------------------------------------------------------------

void ExpectSameNote(const NoteRecord& a, const NoteRecord& b)
{
  EXPECT_EQ(a.firstStart, b.firstStart);
  EXPECT_EQ(a.firstEnd, b.firstEnd);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.unstretchedStart, b.unstretchedStart);
  EXPECT_EQ(a.unstretchedEnd, b.unstretchedEnd);
  EXPECT_EQ(a.frequency, b.frequency);
  EXPECT_EQ(a.pitch, b.pitch);
  EXPECT_EQ(a.renderWord, b.renderWord);
  EXPECT_EQ(a.analysisCount, b.analysisCount);
  ASSERT_EQ(a.analysis != nullptr, b.analysis != nullptr);
  if (a.analysis) {
    ExpectSameRecord(*a.analysis, *b.analysis, false);
    EXPECT_EQ(a.analysis->noteId, b.analysis->noteId);
    for (int32_t h = 0; h < a.analysis->harmonicCount; ++h) {
      EXPECT_EQ(a.analysis->harmonics[h]->multiple, b.analysis->harmonics[h]->multiple);
    }
  }
  EXPECT_EQ(a.ripFileInt, b.ripFileInt);
  EXPECT_EQ(a.ripFileByte, b.ripFileByte);
  EXPECT_EQ(a.groupId, b.groupId);
  ASSERT_EQ(a.notationSegments.count, b.notationSegments.count);
  for (int32_t i = 0; i < a.notationSegments.count; ++i) {
    const NotationSegment& x = a.notationSegments.segments[i];
    const NotationSegment& y = b.notationSegments.segments[i];
    EXPECT_EQ(std::tie(x.noteValue, x.dots, x.barIndex, x.beam, x.segmentCode, x.tupletNormal, x.tupletActual,
                       x.tupletPosition, x.tupletBase, x.block, x.lastByte),
              std::tie(y.noteValue, y.dots, y.barIndex, y.beam, y.segmentCode, y.tupletNormal, y.tupletActual,
                       y.tupletPosition, y.tupletBase, y.block, y.lastByte));
    ASSERT_EQ(x.records.size(), y.records.size());
    for (size_t r = 0; r < x.records.size(); ++r) {
      EXPECT_TRUE(std::equal(std::begin(x.records[r].values), std::end(x.records[r].values),
                             std::begin(y.records[r].values)));
    }
  }
  EXPECT_EQ(a.extraNotationSegments.count, b.extraNotationSegments.count);
  EXPECT_TRUE(std::equal(std::begin(a.ripFileFloats), std::end(a.ripFileFloats), std::begin(b.ripFileFloats)));
  EXPECT_EQ(a.level, b.level);
  EXPECT_TRUE(std::equal(std::begin(a.maskingBytes), std::end(a.maskingBytes), std::begin(b.maskingBytes)));
  EXPECT_EQ(a.flags, b.flags);
  EXPECT_EQ(a.staff, b.staff);
  EXPECT_EQ(a.voice, b.voice);
}

void ExpectSameWaveFormat(const PcmWaveFormat& a, const PcmWaveFormat& b)
{
  EXPECT_EQ(std::tie(a.formatTag, a.channels, a.sampleRate, a.byteRate, a.blockAlign, a.bitsPerSample, a.extraSize),
            std::tie(b.formatTag, b.channels, b.sampleRate, b.byteRate, b.blockAlign, b.bitsPerSample, b.extraSize));
}

void ExpectSameTrack(const TrackRecord& a, const TrackRecord& b)
{
  EXPECT_EQ(Text16ToUtf8(a.name), Text16ToUtf8(b.name));
  ASSERT_EQ(a.noteArrays[0].count, b.noteArrays[0].count);
  EXPECT_EQ(a.noteArrays[0].ripFileValue, b.noteArrays[0].ripFileValue);
  for (int32_t i = 0; i < a.noteArrays[0].count; ++i) {
    SCOPED_TRACE("note " + std::to_string(i));
    ExpectSameNote(a.noteArrays[0].notes[i], b.noteArrays[0].notes[i]);
  }
  ASSERT_EQ(a.markerCount, b.markerCount);
  for (int32_t i = 0; i < a.markerCount; ++i) {
    const LoopMarker& x = a.loopMarkers[i];
    const LoopMarker& y = b.loopMarkers[i];
    EXPECT_EQ(std::tie(x.tagBits, x.barPosition, x.row, x.reference), std::tie(y.tagBits, y.barPosition, y.row, y.reference));
  }
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(Text16ToUtf8(a.loopReferencePaths[i].get()), Text16ToUtf8(b.loopReferencePaths[i].get()));
  }
  ASSERT_EQ(a.barCount, b.barCount);
  for (int32_t i = 0; i < a.barCount; ++i) {
    EXPECT_EQ(a.barEnds[i], b.barEnds[i]);
    EXPECT_EQ(a.barValues[i], b.barValues[i]);
  }
  EXPECT_EQ(a.gridOrigin, b.gridOrigin);
  EXPECT_EQ(std::tie(a.key, a.timeSignatureNumerator, a.timeSignatureDenominator, a.timeSignatureType, a.ripFileValue),
            std::tie(b.key, b.timeSignatureNumerator, b.timeSignatureDenominator, b.timeSignatureType, b.ripFileValue));
  EXPECT_EQ(std::tie(a.secondsPerFrame, a.frameLength, a.frameCount, a.frequencyOffset, a.frequencyStep,
                     a.lowerBandLimit, a.upperBandLimit, a.frameLengthCopy),
            std::tie(b.secondsPerFrame, b.frameLength, b.frameCount, b.frequencyOffset, b.frequencyStep,
                     b.lowerBandLimit, b.upperBandLimit, b.frameLengthCopy));
  ExpectSameWaveFormat(a.waveFormat, b.waveFormat);
  ASSERT_EQ(a.instrumentCount, b.instrumentCount);
  for (int32_t i = 0; i < a.instrumentCount; ++i) {
    const TrackInstrumentEntry& x = a.instruments[i];
    const TrackInstrumentEntry& y = b.instruments[i];
    EXPECT_EQ(std::tie(x.instrument, x.mark, x.state, x.colour, x.size, x.flags),
              std::tie(y.instrument, y.mark, y.state, y.colour, y.size, y.flags));
  }
  const NoteGroupRecord* x = a.noteGroups.get();
  const NoteGroupRecord* y = b.noteGroups.get();
  for (; x != nullptr && y != nullptr; x = x->next.get(), y = y->next.get()) {
    EXPECT_EQ(std::tie(x->id, x->items, x->parent), std::tie(y->id, y->items, y->parent));
  }
  EXPECT_EQ(x == nullptr, y == nullptr) << "as many groups";
}

class RipHandFixtureTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    InstallCatalogue();
    documentState() = DocumentState{};
  }
  void TearDown() override
  {
    documentState() = DocumentState{};
    DocumentTest::TearDown();
  }
};

TEST_F(RipHandFixtureTest, TheReaderReadsExactlyTheValuesOfTheBytes)
{
  const int32_t expected = AddHandDocument(false);
  WriteFileBytes(SharedFile("hand.rip"), HandWrittenRip());
  const int32_t read = OpenRipFile(Text16Path(SharedFile("hand.rip")).data(), false, true, false, false, -1, -1, true);
  ASSERT_EQ(read, expected + 1);
  EXPECT_TRUE(Messages().empty());
  ExpectSameTrack(trackStore().records[expected], trackStore().records[read]);

  const DocumentFileValues& values = documentState().fileValues;
  EXPECT_EQ(values.documentFlag, 1);
  EXPECT_TRUE(std::equal(std::begin(values.waveReaderState), std::end(values.waveReaderState),
                         std::vector<int32_t>{1, 2, 3, 4, 5, 6}.begin()));
  EXPECT_EQ(values.keptFloat, 0.75f);
  EXPECT_TRUE(std::equal(std::begin(values.keptInts), std::end(values.keptInts), std::vector<int32_t>{7, 8, 9, 10}.begin()));
  EXPECT_TRUE(values.hasWaveFormat);
  ExpectSameWaveFormat(values.waveFormat, {1, 1, 8000, 16000, 2, 16, 4, 0});
  EXPECT_EQ(values.tempo, 96);
  EXPECT_EQ(values.buildValue, 0.5f);
}

TEST_F(RipHandFixtureTest, TheWriterWritesExactlyTheBytesOfTheValues)
{
  const int32_t track = AddHandDocument(true);
  SetTrailerValues();
  const auto path = Text16Path(SharedFile("written.rip"));
  ASSERT_TRUE(SaveRipFile(path.data(), true, false, false, track, false));
  const Bytes expected = HandWrittenRip();
  const Bytes written = ReadFileBytes(SharedFile("written.rip"));
  const auto differ = std::mismatch(written.begin(), written.end(), expected.begin(), expected.end());
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(differ.first == written.end() && differ.second == expected.end())
      << "first difference at byte " << (differ.first - written.begin());
}

}  // namespace
