// A writer of Rip files of the versions before 75, for the tests only. It
// writes a small model of a Rip (LegacyRip) in the layout of any version
// from 40 to 74, from its own table of what each version stores
// (LegacyLayout), kept apart from the reader's, so that a field that the
// reader places wrongly shows up as a difference. Skipped fields carry
// non-zero filler, so that a reader that takes them for values is caught.
//
// The model keeps values that every layout can carry without loss:
// integral pitches, pan values that are multiples of 256 within a signed
// byte, amplitudes that are multiples of 100 up to 25500 (exact under the
// 8-bit step coding with the scale 25500 this writer uses), and phases as
// angles that are multiples of 256 (or 65535), written as packed pairs from
// version 57 on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "document/harmonic_record.h"
#include "document/rip_format.h"

// What the files of one version store, field by field.
struct LegacyLayout {
  bool directory;            // track directory entries
  bool directoryTagMask;
  bool noteArrayCount;       // else one array, and its count and values after the embedded blocks
  bool loopMarkers;          // markers and reference paths
  bool embeddedDataMarker;
  bool sectionSpare;
  bool noteGroups;
  bool namedInstruments;     // else entry k is built-in instrument k
  bool keepsDisabledInstruments;
  bool wordMark;             // else a byte on a logarithmic scale
  bool instrumentSize;
  bool trailerLines;
  bool trailerSkipLength;
  bool trailerEndBytes;
  bool segmentAttachments;
  bool int32SegmentRecords;
  bool fullSegmentRecords;
  bool noteFlags;
  bool floatPitch;
  bool analysisNoteId;
  bool groupId;
  bool layerCountList;       // else a common count and a cap byte per harmonic
  bool earlyFlagWord;        // else after the candidates
  bool fundamentalForm;      // and phase and frequency form 2
  bool wordPan;
  bool pitchDivisor;
  bool phasePairs;           // else angles
  bool harmonicFrequencies;  // else one float per harmonic
  bool allFrequencyLayers;   // else the first layer only
  bool frequencyTrailer;     // a byte after the frequencies
  bool ownerIsRipTrack;      // the owner byte names the Rip track
};

inline LegacyLayout LegacyLayoutOf(int32_t v)
{
  LegacyLayout layout{};
  layout.directory = v >= 59;
  layout.directoryTagMask = v >= 63;
  layout.noteArrayCount = v >= 42;
  layout.loopMarkers = v >= 64;
  layout.embeddedDataMarker = v >= 41;
  layout.sectionSpare = v >= 44;
  layout.noteGroups = v >= 69;
  layout.namedInstruments = v >= 70;
  layout.keepsDisabledInstruments = v >= 71;
  layout.wordMark = v >= 72;
  layout.instrumentSize = v >= 73;
  layout.trailerLines = v >= 45;
  layout.trailerSkipLength = v >= 49;
  layout.trailerEndBytes = v >= 50;
  layout.segmentAttachments = v >= 41;
  layout.int32SegmentRecords = v >= 43;
  layout.fullSegmentRecords = v >= 51;
  layout.noteFlags = v >= 52;
  layout.floatPitch = v >= 67;
  layout.analysisNoteId = v >= 68;
  layout.groupId = v >= 69;
  layout.layerCountList = v >= 61;
  layout.earlyFlagWord = v >= 62;
  layout.fundamentalForm = v >= 58;
  layout.wordPan = v >= 66;
  layout.pitchDivisor = v < 74;
  layout.phasePairs = v >= 57;
  layout.harmonicFrequencies = v >= 53;
  layout.allFrequencyLayers = v >= 60;
  layout.frequencyTrailer = v == 54 || v == 55;
  layout.ownerIsRipTrack = v < 58;
  return layout;
}

// --- The model ----------------------------------------------------------------

struct LegacyLayer {
  std::vector<uint16_t> amplitudes;  // per frame
  std::vector<uint16_t> angles;      // per frame, units of 2 pi / 65535
  std::vector<float> frequencies;    // per frame; one for a percussion note
};

struct LegacyHarmonic {
  bool stored = true;     // false: the file stores no frames for it
  bool phases = true;     // false: phase form 0
  uint8_t multiple = 1;
  std::vector<LegacyLayer> layers;
};

struct LegacyRecord {
  int32_t firstFrame = 0;
  int32_t frames = 0;
  uint16_t flags = 0;
  std::vector<float> fundamental;  // per frame; one for a percussion note
  std::vector<float> reference;    // the original fundamental as it reads back
  std::vector<int16_t> pan;        // per frame
  InstrumentCandidate candidates[kInstrumentCandidateCount];
  int32_t sourceTag = 0;
  float pitchDivisor = 0.0f;       // files before 74 store a tonal note's reference times it
  std::vector<LegacyHarmonic> harmonics;
  float inharmonicity = 0.0f;
  std::vector<NoteAdjustment> adjustments;

  bool Percussion() const { return (flags & kHarmonicPercussion) != 0; }
};

struct LegacySegment {
  uint8_t noteValue = 0;
  uint8_t dots = 0;
  int32_t barIndex = 0;
  int32_t beam = 0;
  int32_t segmentCode = 0;
  uint8_t tupletNormal = 0;
  uint8_t tupletActual = 0;
  int32_t tupletPosition = 0;
  uint8_t tupletBase = 0;
  std::string block;
  std::vector<NotationSegmentRecord> records;  // values within int16 for the oldest files
  uint8_t lastByte = 0;
};

struct LegacyNote {
  float firstStart = 0, firstEnd = 0, start = 0, end = 0, unstretchedStart = 0, unstretchedEnd = 0;
  float frequency = 0.0f;
  uint8_t pitch = 0;
  uint32_t renderWord = 0;
  int32_t noteId = -1;
  std::optional<LegacyRecord> record;
  int32_t ripFileInt = 0;
  uint8_t ripFileByte = 0;
  int32_t groupId = 0;
  std::vector<LegacySegment> segments;
  std::vector<LegacySegment> extraSegments;
  float ripFileFloats[3] = {};
  float level = 0.0f;
  uint8_t maskingBytes[4] = {};
  uint32_t flags = 0;
  uint8_t staff = 0;
  uint8_t voice = 0;
};

// Entry k of files before version 70 is built-in instrument k: its name and
// colour must be the ones the tests give built-in instrument k.
struct LegacyInstrument {
  uint8_t markByte = 255;  // files before 72
  int16_t mark = 0;        // what the byte stands for, and what later files store
  uint32_t state = 0;
  RGBColor colour;
  std::u16string name;
  int32_t size = 6;
  int32_t flags = 0;
};

struct LegacyGroup {
  int32_t id = 0;
  std::vector<int32_t> items;
  int32_t parent = 0;
};

// One embedded block: raw bytes, or in the 8-bit form its head, samples
// and gain.
struct LegacyAudioBlock {
  std::string bytes;
  std::string head;
  std::vector<uint8_t> samples;
  int32_t gain = 0;
};

struct LegacyAudio {
  std::string raw;           // the "fw" block
  LegacyAudioBlock sketch;   // "sk", when the coding word's bit 7 is clear
  LegacyAudioBlock small;    // "ssk"
};

struct LegacyTrack {
  std::u16string name;
  float length = 0.0f;
  int32_t startKey = 0;
  int32_t endKey = 0;
  int32_t tagMask = 0;
  std::vector<LegacyNote> notes;  // the first note array
  uint8_t noteArrays = 1;         // a second array is empty
  int32_t arrayValues[2] = {};
  std::vector<LoopMarker> markers;
  std::u16string referencePaths[2];
  std::vector<std::pair<float, double>> bars;
  float gridOrigin = 0.0f;
  int8_t key = 0;
  uint16_t timeSignatureNumerator = 0;
  uint16_t timeSignatureDenominator = 0;
  uint8_t timeSignatureType = 0;
  uint16_t ripFileValue = 0;
  double secondsPerFrame = 0.0;
  int32_t frameLength = 0;
  int32_t frameCount = 0;
  float frequencyOffset = 0, frequencyStep = 0, lowerBandLimit = 0, upperBandLimit = 0;
  int32_t frameLengthCopy = 0;
  PcmWaveFormat waveFormat;
  uint8_t flags = 0;
  uint8_t owner = 255;  // the file's track that the embedded audio belongs to
  std::optional<LegacyAudio> audio;
  std::vector<LegacyInstrument> instruments;
  std::vector<LegacyGroup> groups;
};

struct LegacyTrailer {
  int32_t documentFlag = 0;
  int32_t waveReaderState[6] = {};
  float keptFloat = 0.0f;
  int32_t keptInts[4] = {};
  PcmWaveFormat waveFormat;
  int32_t tempo = 120;
  float buildValue = 0.0f;
};

struct LegacyRip {
  std::vector<LegacyTrack> tracks;
  LegacyTrailer trailer;
};

// --- The writer -----------------------------------------------------------------

class LegacyRipWriter {
 public:
  static constexpr uint16_t kAmplitudeScale = 25500;

  LegacyRipWriter(int32_t version, NoteCodingFlags flags)
      : version_(version), flags_(flags), layout_(LegacyLayoutOf(version))
  {
  }

  std::vector<uint8_t> Write(const LegacyRip& rip)
  {
    out_.clear();
    Header(static_cast<int32_t>(rip.tracks.size()));
    if (layout_.directory) {
      for (const LegacyTrack& track : rip.tracks) DirectoryEntry(track);
    }
    for (size_t i = 0; i < rip.tracks.size(); ++i) Section(rip.tracks[i], static_cast<uint8_t>(i));
    Trailer(rip.trailer, static_cast<int32_t>(rip.tracks.size()));
    return out_;
  }

  // Appenders of little-endian values, also for fixtures written by hand.
  static void Put(std::vector<uint8_t>& out, const void* bytes, size_t count)
  {
    const auto* begin = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), begin, begin + count);
  }
  template <typename T>
  static void PutValue(std::vector<uint8_t>& out, T value)
  {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    Put(out, bytes, sizeof(T));  // the tests run on little-endian hosts
  }

 private:
  static constexpr uint8_t kFiller = 0xA5;

  void U8(uint8_t value) { PutValue(out_, value); }
  void U16(uint16_t value) { PutValue(out_, value); }
  void I32(int32_t value) { PutValue(out_, value); }
  void F32(float value) { PutValue(out_, value); }
  void F64(double value) { PutValue(out_, value); }
  void Filler(int32_t bytes) { out_.insert(out_.end(), static_cast<size_t>(bytes), kFiller); }
  void Line(const std::u16string& text)
  {
    for (const char16_t unit : text) U16(unit);
    U16(0x0D);
    U16(0x0A);
  }
  void Text(const std::string& text) { Put(out_, text.c_str(), text.size() + 1); }
  bool Has(NoteCodingFlags bit) const { return (flags_ & bit) != 0; }

  void Header(int32_t tracks)
  {
    Text("KWSProject");
    Text("Sonabelle 1.0");  // the product field is read up to its zero, whatever its length
    U8(static_cast<uint8_t>(version_));
    I32(tracks);
    I32(static_cast<int32_t>(flags_));
  }

  void DirectoryEntry(const LegacyTrack& track)
  {
    F32(track.length);
    I32(track.startKey);
    I32(track.endKey);
    if (layout_.directoryTagMask) I32(track.tagMask);
    Line(track.name);
  }

  // --- Note data ---

  // Runs of equal values, single step codes where a value is exactly k steps
  // above the anchor, and escapes for everything else.
  void FloatSequence(const std::vector<float>& values)
  {
    if (values.empty()) return;
    if (!Has(kCodingFloatSteps)) {
      for (const float value : values) F32(value);
      return;
    }
    F32(values[0]);
    float anchor = values[0];
    size_t i = 1;
    while (i < values.size()) {
      size_t run = 0;
      while (run < 64 && i + run < values.size() && values[i + run] == anchor) ++run;
      if (run > 0) {
        U8(static_cast<uint8_t>(0x40 + run - 1));
        i += run;
        continue;
      }
      const int32_t steps = StepsAbove(anchor, values[i]);
      if (steps > 0) {
        U8(static_cast<uint8_t>(steps));
      } else {
        U8(0x80);
        F32(values[i]);
        anchor = values[i];
      }
      ++i;
    }
  }

  static int32_t StepsAbove(float anchor, float value)
  {
    for (int32_t k = 1; k <= 31; ++k) {
      if (anchor * (1.0f + static_cast<float>(k) * 0.0009765625f * 0.12f) == value) return k;
    }
    return 0;
  }

  void AmplitudeLayer(const std::vector<uint16_t>& amplitudes)
  {
    if (!Has(kCodingAmplitudeSteps)) {
      for (const uint16_t value : amplitudes) U16(value);
      return;
    }
    U16(kAmplitudeScale);
    const auto absolute = [](uint16_t value) { return static_cast<uint8_t>(value * 255 / kAmplitudeScale); };
    U8(absolute(amplitudes[0]));
    for (size_t i = 1; i < amplitudes.size(); ++i) {
      if (amplitudes[i] == amplitudes[i - 1]) {
        U8(0x40);
      } else {
        U8(0x80);
        U8(absolute(amplitudes[i]));
      }
    }
  }

  void Pan(const std::vector<int16_t>& pan)
  {
    const bool repeats = Has(kCodingPanRepeats);
    size_t k = 0;
    while (k < pan.size()) {
      size_t run = 0;
      while (repeats && k > 0 && run < 255 && k + run < pan.size() && pan[k + run] == pan[k - 1]) ++run;
      if (run >= 2) {
        if (layout_.wordPan) {
          U16(0x8000);
        } else {
          U8(0x80);
        }
        U8(static_cast<uint8_t>(run));
        k += run;
        continue;
      }
      if (layout_.wordPan) {
        U16(static_cast<uint16_t>(pan[k]));
      } else {
        U8(static_cast<uint8_t>(pan[k] / 256));
      }
      ++k;
    }
  }

  void Harmonic(const LegacyRecord& record, const LegacyHarmonic& harmonic, size_t index)
  {
    const int32_t frames = record.frames;
    const int32_t layers = static_cast<int32_t>(harmonic.layers.size());
    if (!layout_.layerCountList) U8(static_cast<uint8_t>(0xF8 | (layers - 1)));  // high bits are not part of the cap
    if (!harmonic.stored) {
      I32(0);
      return;
    }
    I32(frames);
    if (!Has(kCodingNoMultipleSpare)) U8(kFiller);
    U8(harmonic.multiple);
    for (const LegacyLayer& layer : harmonic.layers) AmplitudeLayer(layer.amplitudes);
    if (!Has(kCodingNoFramePairs)) Filler(4 * frames);
    // Before single-value forms a form 2 reads as form 1; odd harmonics use it.
    const uint8_t perFrame = !layout_.fundamentalForm && index % 2 == 1 ? 2 : 1;
    U8(harmonic.phases ? perFrame : 0);
    for (const LegacyLayer& layer : harmonic.layers) {
      if (!harmonic.phases) break;
      for (const uint16_t angle : layer.angles) Angle(angle);
    }
    Frequencies(record, harmonic, perFrame);
  }

  void Angle(uint16_t angle)
  {
    if (layout_.phasePairs) {
      uint32_t pair = 0;
      const float radians = static_cast<float>(angle) / 10430.21875f;
      PackPhasePair(pair, radians, radians);
      I32(static_cast<int32_t>(pair));
    } else if (Has(kCodingBytePhases)) {
      U8(angle == 65535 ? 255 : static_cast<uint8_t>(angle / 256));
    } else {
      U16(angle);
    }
  }

  void Frequencies(const LegacyRecord& record, const LegacyHarmonic& harmonic, uint8_t perFrame)
  {
    if (!layout_.harmonicFrequencies) {
      F32(1234.5f);  // read and discarded
      return;
    }
    const size_t layers = layout_.allFrequencyLayers ? harmonic.layers.size() : 1;
    if (record.Percussion() && layout_.fundamentalForm) {
      U8(2);
      for (size_t l = 0; l < layers; ++l) F32(harmonic.layers[l].frequencies[0]);
    } else {
      U8(perFrame);
      for (size_t l = 0; l < layers; ++l) {
        const std::vector<float>& values = harmonic.layers[l].frequencies;
        // A percussion layer's one value, over the frames.
        FloatSequence(record.Percussion() ? std::vector<float>(static_cast<size_t>(record.frames), values[0]) : values);
      }
    }
    if (layout_.frequencyTrailer) {
      U8(1);
      Filler(record.frames);
    }
  }

  void Record(const LegacyRecord& record)
  {
    const bool percussion = record.Percussion();
    const size_t frames = static_cast<size_t>(record.frames);
    I32(720);
    I32(record.firstFrame);
    I32(record.firstFrame + record.frames);
    size_t commonLayers = 0;
    for (const LegacyHarmonic& harmonic : record.harmonics) {
      commonLayers = std::max(commonLayers, harmonic.layers.size());
    }
    if (!layout_.layerCountList) U8(static_cast<uint8_t>(commonLayers));
    U8(static_cast<uint8_t>(record.harmonics.size()));
    if (layout_.layerCountList) {
      for (const LegacyHarmonic& harmonic : record.harmonics) U8(static_cast<uint8_t>(harmonic.layers.size()));
    }
    if (layout_.earlyFlagWord) U16(record.flags);
    // Before the early flag word the reader takes every note as one with a
    // value per frame until the flag word; a percussion note keeps the first.
    const bool single = percussion && layout_.earlyFlagWord;
    const auto perFrame = [&](const std::vector<float>& values, float later) {
      std::vector<float> all(frames, later);
      std::copy(values.begin(), values.end(), all.begin());
      return all;
    };
    if (layout_.fundamentalForm && single) {
      U8(2);
      F32(record.fundamental[0]);
    } else {
      if (layout_.fundamentalForm) U8(1);
      FloatSequence(percussion ? perFrame(record.fundamental, 999.0f) : record.fundamental);
    }
    if (!Has(kCodingNoOriginalFundamental)) {
      // The reader divides the original fundamental of a tonal note by the divisor.
      const bool divided = layout_.pitchDivisor && record.pitchDivisor != 0.0f && !percussion;
      const float divisor = divided ? record.pitchDivisor : 1.0f;
      const std::vector<float> stored = single ? record.reference : perFrame(record.reference, 888.0f);
      for (const float value : stored) F32(value * divisor);
    }
    Pan(record.pan);
    for (const InstrumentCandidate& candidate : record.candidates) {
      U16(candidate.instrument);
      U16(candidate.level);
      F32(candidate.score);
    }
    U8(kFiller);
    if (!layout_.earlyFlagWord) U16(record.flags);
    I32(record.sourceTag);
    if (layout_.pitchDivisor) F32(record.pitchDivisor);
    if (!Has(kCodingNoObsoleteBlock)) {
      Filler(96 * 4);
      I32(2);
      Filler(2 * 8);
    }
    for (size_t h = 0; h < record.harmonics.size(); ++h) Harmonic(record, record.harmonics[h], h);
    F32(record.inharmonicity);
    U8(static_cast<uint8_t>(record.adjustments.size()));
    for (const NoteAdjustment& adjustment : record.adjustments) {
      I32(adjustment.type);
      F32(adjustment.amount);
      F32(adjustment.parameter);
      I32(adjustment.mode);
    }
  }

  void Segment(const LegacySegment& segment)
  {
    U8(segment.noteValue);
    U8(segment.dots);
    Filler(2);
    I32(segment.barIndex);
    I32(segment.beam);
    I32(segment.segmentCode);
    U8(segment.tupletNormal);
    U8(segment.tupletActual);
    Filler(2);
    I32(segment.tupletPosition);
    U8(segment.tupletBase);
    Filler(3);
    if (!layout_.segmentAttachments) return;
    I32(static_cast<int32_t>(segment.block.size()));
    Put(out_, segment.block.data(), segment.block.size());
    I32(static_cast<int32_t>(segment.records.size()));
    for (const NotationSegmentRecord& record : segment.records) {
      const int32_t values = layout_.fullSegmentRecords ? 7 : 4;
      for (int32_t i = 0; i < values; ++i) {
        if (layout_.int32SegmentRecords) {
          I32(record.values[i]);
        } else {
          U16(static_cast<uint16_t>(record.values[i]));
        }
      }
    }
    U8(segment.lastByte);
  }

  void Note(const LegacyNote& note)
  {
    for (const float time : {note.firstStart, note.firstEnd, note.start, note.end, note.unstretchedStart,
                             note.unstretchedEnd, note.start + 7.0f, note.end + 7.0f}) {
      F32(time);  // the last two are read and discarded
    }
    U8(1);
    Filler(3);
    F32(note.frequency);
    if (layout_.floatPitch) {
      F32(note.pitch);
    } else {
      U8(note.pitch);
      Filler(3);
    }
    I32(static_cast<int32_t>(note.renderWord));
    if (layout_.analysisNoteId) I32(note.noteId);
    if (note.record) {
      Record(*note.record);
    } else {
      I32(0);
    }
    Filler(16 * 4);
    I32(note.ripFileInt);
    U8(note.ripFileByte);
    Filler(3);
    if (layout_.groupId) I32(note.groupId);
    for (const auto* set : {&note.segments, &note.extraSegments}) {
      I32(static_cast<int32_t>(set->size()));
      for (const LegacySegment& segment : *set) Segment(segment);
    }
    for (const float value : note.ripFileFloats) F32(value);
    F32(note.level);
    for (const uint8_t value : note.maskingBytes) U8(value);
    if (layout_.noteFlags) {
      I32(static_cast<int32_t>(note.flags));
    } else {
      U8(kFiller);
    }
    U8(note.staff);
    U8(note.voice);
    U8(kFiller);
  }

  // --- Track sections ---

  void AudioBlock(const LegacyAudioBlock& block)
  {
    if (!Has(kCodingByteEmbeddedAudio)) {
      I32(static_cast<int32_t>(block.bytes.size()));
      Put(out_, block.bytes.data(), block.bytes.size());
      return;
    }
    I32(static_cast<int32_t>(block.head.size()));
    I32(static_cast<int32_t>(block.samples.size()));
    Put(out_, block.head.data(), block.head.size());
    I32(block.gain);
    Put(out_, block.samples.data(), block.samples.size());
  }

  void EmbeddedAudio(const LegacyTrack& track, uint8_t index)
  {
    U8(track.owner);
    if (track.owner == index) {  // the track's raw audio follows, perhaps empty
      const std::string raw = track.audio ? track.audio->raw : std::string();
      I32(static_cast<int32_t>(raw.size()));
      Put(out_, raw.data(), raw.size());
    }
    U8(track.audio ? 2 : 255);
    if (track.audio) {
      if (!Has(kCodingNoSketchAudio)) AudioBlock(track.audio->sketch);
      AudioBlock(track.audio->small);
    }
    I32(0);
  }

  void Instruments(const LegacyTrack& track)
  {
    U16(static_cast<uint16_t>(track.instruments.size()));
    for (const LegacyInstrument& instrument : track.instruments) {
      if (layout_.wordMark) {
        U16(static_cast<uint16_t>(instrument.mark));
      } else {
        U8(instrument.markByte);
      }
      I32(static_cast<int32_t>(instrument.state));
      if (!layout_.namedInstruments) continue;
      U8(static_cast<uint8_t>(instrument.colour.red >> 8));
      U8(static_cast<uint8_t>(instrument.colour.green >> 8));
      U8(static_cast<uint8_t>(instrument.colour.blue >> 8));
      U8(0);
      Line(instrument.name);
      if (layout_.instrumentSize) {
        I32(instrument.size);
        I32(instrument.flags);
      }
    }
  }

  void Section(const LegacyTrack& track, uint8_t index)
  {
    if (layout_.noteArrayCount) U8(track.noteArrays);
    I32(static_cast<int32_t>(track.notes.size()));
    for (const LegacyNote& note : track.notes) Note(note);
    if (layout_.noteArrayCount) {
      I32(track.arrayValues[0]);
      if (track.noteArrays == 2) {
        I32(0);
        I32(track.arrayValues[1]);
      }
    }
    if (layout_.loopMarkers) {
      U16(static_cast<uint16_t>(track.markers.size()));
      for (const LoopMarker& marker : track.markers) {
        I32(marker.tagBits);
        F32(marker.barPosition);
        U8(marker.reference);
        U8(marker.row);
      }
      U8(2);
      Line(track.referencePaths[0]);
      Line(track.referencePaths[1]);
    }
    if (layout_.embeddedDataMarker) I32(0);
    if (layout_.sectionSpare) Filler(4);
    I32(static_cast<int32_t>(track.bars.size()));
    for (const auto& [end, value] : track.bars) {
      F32(end);
      F64(value);
    }
    F32(track.gridOrigin);
    std::u16string name = track.name;
    name.resize(kTrackNameCapacity, 0);
    for (const char16_t unit : name) U16(unit);
    U8(static_cast<uint8_t>(track.key));
    U16(track.timeSignatureNumerator);
    U16(track.timeSignatureDenominator);
    U8(track.timeSignatureType);
    U16(track.ripFileValue);
    Filler(5 * 4 + 4);
    F64(track.secondsPerFrame);
    I32(track.frameLength);
    Filler(4);
    I32(track.frameCount);
    F32(track.frequencyOffset);
    F32(track.frequencyStep);
    F32(track.lowerBandLimit);
    F32(track.upperBandLimit);
    I32(track.frameLengthCopy);
    Filler(4);
    WaveFormat(track.waveFormat);
    Filler(2);
    U8(track.flags);
    EmbeddedAudio(track, index);
    if (!layout_.noteArrayCount) {
      U8(track.noteArrays);
      Filler(3);
      I32(track.arrayValues[0]);
      I32(track.arrayValues[1]);
    }
    Instruments(track);
    if (layout_.noteGroups) {
      for (const LegacyGroup& group : track.groups) {
        I32(group.id);
        I32(static_cast<int32_t>(group.items.size()));
        for (const int32_t item : group.items) I32(item);
        I32(group.parent);
      }
      I32(0);
    }
  }

  void WaveFormat(const PcmWaveFormat& format)
  {
    U16(format.formatTag);
    U16(format.channels);
    I32(static_cast<int32_t>(format.sampleRate));
    I32(static_cast<int32_t>(format.byteRate));
    U16(format.blockAlign);
    U16(format.bitsPerSample);
    U16(format.extraSize);
  }

  void Trailer(const LegacyTrailer& trailer, int32_t tracks)
  {
    I32(trailer.documentFlag);
    I32(-1);
    for (const int32_t value : trailer.waveReaderState) I32(value);
    Filler(3 * 4);
    F32(trailer.keptFloat);
    for (const int32_t value : trailer.keptInts) I32(value);
    WaveFormat(trailer.waveFormat);
    I32(trailer.tempo);
    if (layout_.trailerLines) {
      for (int32_t i = 0; i < 3; ++i) Line(u"");
    }
    I32(1);
    Filler(5 * 4 + 4);  // modes, view values and zoom, read and discarded
    for (int32_t i = 0; i < tracks; ++i) I32(0);
    Filler(4);
    F32(trailer.buildValue);
    I32(32);
    if (layout_.trailerSkipLength) {
      I32(5);
      Filler(5);
    }
    if (layout_.trailerEndBytes) {
      U8(1);
      U8(1);
    }
  }

  int32_t version_;
  NoteCodingFlags flags_;
  LegacyLayout layout_;
  std::vector<uint8_t> out_;
};
