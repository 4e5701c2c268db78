/*
 * Shifts the stored phase pairs of harmonic layers so that their sine waves run on unbroken after
 * an edit and from one abutting note into the next. RephaseFromPreviousNote picks the predecessor
 * and hands both records with their frame durations to RecomputeNotePhases, which calls
 * RecomputeLayerPhases for each layer of each harmonic. With a chain it then walks forward note by
 * note, each one starting from the phases just written to the one before it. The phases are
 * derived from the frequencies in the records, so an edit's new frequencies must be in place
 * before the call.
 */
#include "editing/phase_continuity.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/rip_list.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "engine/fundamental_fit.h"

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// How far back, by start, the search for a predecessor looks when the notes
// are in time order.
constexpr float kPredecessorSearchSeconds = 30.0f;

// The pitch gap between abutting notes that still counts as one line:
// max(6 Hz, f / 25.97573), about two thirds of a semitone.
constexpr float kSmallestPitchBound = 6.0f;
constexpr float kPitchBoundDivisor = 25.97573f;

// Below about 156 Hz the fixed 6 Hz decides, above it the proportional part: 100 Hz gives 6 Hz,
// 440 Hz gives about 16.9 Hz.
float PitchBound(float frequency) { return std::max(kSmallestPitchBound, frequency / kPitchBoundDivisor); }

bool SkipsRephasing(const HarmonicRecord& record)
{
  return (record.flags & (kHarmonicPercussion | kHarmonicNoReshape)) != 0;
}

bool HasLayer(const HarmonicRecord& record, int32_t harmonic, int32_t layer)
{
  return harmonic >= 0 && harmonic < record.harmonicCount && record.harmonics[harmonic] != nullptr && layer >= 0 &&
         layer < record.layerCounts[harmonic];
}

float LayerFrequency(const HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer)
{
  return WVGetHarmonicFrequency(&record, static_cast<uint32_t>(harmonic), frame, layer);
}

struct PhasePair {
  double a = 0.0;
  double b = 0.0;
};

PhasePair LayerPhases(const HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer)
{
  PhasePair pair;
  UnpackPhasePair(GetHarmonicPhasePair(&record, harmonic, frame, layer), pair.a, pair.b);
  return pair;
}

void StorePhases(HarmonicRecord& record, int32_t harmonic, int32_t frame, int32_t layer, double a, double b)
{
  uint32_t packed = 0;
  PackPhasePair(packed, a, b);
  SetHarmonicPhasePair(record, harmonic, frame, packed, layer);
}

// The phase offset, kept in single precision between frames as the stored
// phases are; wrapped so that its precision does not fade on long notes.
struct PhaseOffset {
  float a = 0.0f;
  float b = 0.0f;

  void Add(double radians)
  {
    a = static_cast<float>(WrapAngle(a + radians));
    b = static_cast<float>(WrapAngle(b + radians));
  }
};

}  // namespace

// Each stored phase is the followed phase plus a running offset, which grows per frame by the
// advance of the record's frequency minus that of the source. With no source the record's own old
// phases are followed; if sourceSecondsPerFrame is 0 as well, the two advances cancel and the
// whole layer turns by the constant offset set at its first frame.
void RecomputeLayerPhases(HarmonicRecord& record, int32_t harmonic, int32_t layer, int32_t first, int32_t end,
                          const HarmonicRecord* source, float secondsPerFrame, float sourceSecondsPerFrame,
                          float precedingSecondsPerFrame, int32_t sourceHarmonic, int32_t sourceLayer,
                          int32_t sourceFirst, const HarmonicRecord* preceding, int32_t track)
{
  if ((record.flags & kHarmonicPercussion) != 0) return;
  if (source != nullptr && record.firstFrame != 0) return;
  if (TrackAt(track) == nullptr || !HasLayer(record, harmonic, layer)) return;
  // Both starts move by the same number of frames so that they stay paired: first -3 with
  // sourceFirst 5 and a record starting at 0 becomes 0 and 8.
  if (first < record.firstFrame) {
    sourceFirst += record.firstFrame - first;
    first = record.firstFrame;
  }
  end = std::min(end, record.endFrame);
  if (first >= end) return;

  // A source of another shape (a copy made before layers were added, a
  // source of another length) covers only what it has: a missing layer
  // counts as no source, and frames past its end keep their phases.
  if (source != nullptr) {
    if (!HasLayer(*source, sourceHarmonic, sourceLayer) || sourceFirst < source->firstFrame ||
        sourceFirst >= source->endFrame) {
      source = nullptr;
    } else {
      end = std::min(end, first + (source->endFrame - sourceFirst));
    }
  }
  const auto sourcePhases = [&](int32_t frame, int32_t sourceFrame) {
    // Without a source this reads the record being rewritten, which works because each frame's
    // phases are read before they are stored and not read again.
    return source != nullptr ? LayerPhases(*source, sourceHarmonic, sourceFrame, sourceLayer)
                             : LayerPhases(record, harmonic, frame, layer);
  };
  const auto sourceFrequency = [&](int32_t sourceFrame) {
    return LayerFrequency(*source, sourceHarmonic, sourceFrame, sourceLayer);
  };

  PhaseOffset offset;
  const PhasePair start = sourcePhases(first, sourceFirst);
  // The preceding note's last phases are carried one frame further, at its own last frequency and
  // frame duration, to reach this record's first frame. Ending at 1.0 rad with 110 Hz and 0.01 s
  // per frame, the advance is 1.1 turns, so this frame starts at about 1.63 rad; if the followed
  // phase there is 0.5, the offset becomes about 1.13.
  if (preceding != nullptr && HasLayer(*preceding, harmonic, layer) && preceding->endFrame > preceding->firstFrame) {
    const int32_t last = preceding->endFrame - 1;
    const double advance = kTwoPi * LayerFrequency(*preceding, harmonic, last, layer) * precedingSecondsPerFrame;
    const PhasePair ending = LayerPhases(*preceding, harmonic, last, layer);
    const double a = ending.a + advance;
    const double b = ending.b + advance;
    // Separate offsets for a and b let both angles meet the preceding note even when the distance
    // between them differs in the two notes.
    offset.a = static_cast<float>(WrapAngle(a) - start.a);
    offset.b = static_cast<float>(WrapAngle(b) - start.b);
    StorePhases(record, harmonic, first, layer, a, b);
  } else if (source != nullptr) {
    // Following the source starts at the source's own first phases.
    StorePhases(record, harmonic, first, layer, start.a, start.b);
  }

  float lastFrequency = LayerFrequency(record, harmonic, first, layer);
  float lastSourceFrequency = source != nullptr ? sourceFrequency(sourceFirst) : lastFrequency;
  double omega = kTwoPi * lastFrequency;
  double sourceOmega = kTwoPi * lastSourceFrequency;
  for (int32_t frame = first + 1; frame < end; ++frame) {
    const int32_t sourceFrame = sourceFirst + (frame - first);
    // omega and sourceOmega still belong to an earlier frame, so the offset gains the advance made
    // on the way to this one. At 220 Hz over a 200 Hz source with 0.01 s per frame that is 2 pi x
    // 20 x 0.01, about 1.26 rad. While either frequency is still unknown the offset stands.
    if (omega != 0.0 && sourceOmega != 0.0) {
      offset.Add(sourceSecondsPerFrame != 0.0f ? omega * secondsPerFrame - sourceOmega * sourceSecondsPerFrame
                                               : (omega - sourceOmega) * secondsPerFrame);
    }
    float frequency = LayerFrequency(record, harmonic, frame, layer);
    if (frequency != 0.0f) {
      lastFrequency = frequency;
    } else {
      frequency = lastFrequency;
    }
    // Reached only before the layer's first nonzero frequency, since later gaps reuse the last
    // one; such frames keep their stored phases.
    if (frequency == 0.0f) continue;
    float followed = frequency;
    if (source != nullptr) {
      followed = sourceFrequency(sourceFrame);
      if (followed != 0.0f) {
        lastSourceFrequency = followed;
      } else {
        followed = lastSourceFrequency;
      }
    }
    if (followed == 0.0f) continue;
    const PhasePair phases = sourcePhases(frame, sourceFrame);
    StorePhases(record, harmonic, frame, layer, WrapAngle(offset.a + phases.a), WrapAngle(offset.b + phases.b));
    sourceOmega = kTwoPi * followed;
    omega = kTwoPi * frequency;
  }
}

namespace {

// Fits the record's inharmonicity again to the level-weighted means of its
// first eight harmonics over the frames that have a fundamental.
void RecomputeInharmonicity(HarmonicRecord& record)
{
  const int32_t harmonics = std::min<int32_t>(kFitHarmonics, record.harmonicCount);
  double weightedFundamental = 0.0;
  double weights = 0.0;
  double frequencies[kFitHarmonics] = {};
  double levels[kFitHarmonics] = {};
  for (int32_t frame = record.firstFrame; frame < record.endFrame; ++frame) {
    const float fundamental = NoteFrequencyAtFrame(&record, frame);
    if (fundamental == 0.0f) continue;
    const double weight = SumNoteAmplitudes(&record, frame, -1, 0, harmonics, nullptr);
    weightedFundamental += fundamental * weight;
    weights += weight;
    for (int32_t k = 0; k < harmonics; ++k) {
      double amplitudes = 0.0;
      double weightedFrequency = 0.0;
      double squares = 0.0;
      for (int32_t layer = 0; layer < record.layerCounts[k]; ++layer) {
        const double frequency = LayerFrequency(record, k, frame, layer);
        if (frequency == 0.0) continue;
        const double amplitude = WVGetHarmonicLevel(&record, static_cast<uint32_t>(k), frame, layer);
        amplitudes += amplitude;
        weightedFrequency += frequency * amplitude;
        squares += amplitude * amplitude;
      }
      // A harmonic that has frequencies but no amplitude at this frame has
      // no frequency of its own there (0/0), so it does not count.
      if (amplitudes == 0.0) continue;
      frequencies[k] += weight * weightedFrequency / amplitudes;
      // The amplitude-weighted mean of the layer amplitudes, so the strongest layer dominates:
      // layers of 3 and 1 give 10 / 4 = 2.5 rather than 2.
      levels[k] += weight * squares / amplitudes;
    }
  }
  if (harmonics == 0 || weights == 0.0) {
    record.inharmonicity = 0.0f;
    return;
  }
  float fundamental = static_cast<float>(weightedFundamental / weights);
  float meanFrequencies[kFitHarmonics] = {};
  const double floors[kFitHarmonics] = {};
  for (int32_t k = 0; k < kFitHarmonics; ++k) {
    meanFrequencies[k] = static_cast<float>(frequencies[k] / weights);
    levels[k] /= weights;
  }
  record.inharmonicity = ChooseFundamental(fundamental, meanFrequencies, levels, floors, false);
}

}  // namespace

// The percussion and source tests repeat those of RecomputeLayerPhases so that a record refused
// there for these reasons keeps its inharmonicity too. Source and record are lined up by their
// first frames.
void RecomputeNotePhases(HarmonicRecord& record, bool recomputeInharmonicity, const HarmonicRecord* source,
                         const HarmonicRecord* preceding, int32_t track, float secondsPerFrame,
                         float sourceSecondsPerFrame, float precedingSecondsPerFrame)
{
  if ((record.flags & kHarmonicPercussion) != 0) return;
  if (source != nullptr && record.firstFrame != 0) return;
  if (recomputeInharmonicity) RecomputeInharmonicity(record);
  const int32_t sourceFirst = source != nullptr ? source->firstFrame : 0;
  for (int32_t harmonic = 0; harmonic < record.harmonicCount; ++harmonic) {
    for (int32_t layer = 0; layer < record.layerCounts[harmonic]; ++layer) {
      RecomputeLayerPhases(record, harmonic, layer, record.firstFrame, record.endFrame, source, secondsPerFrame,
                           sourceSecondsPerFrame, precedingSecondsPerFrame, harmonic, layer, sourceFirst, preceding,
                           track);
    }
  }
}

namespace {

// A note that may take part in re-phasing: it has a record that is neither
// percussion nor marked kHarmonicNoReshape.
const HarmonicRecord* RephasableRecord(const NoteRecord& note)
{
  const HarmonicRecord* record = NoteAnalysis(note);
  return record != nullptr && !SkipsRephasing(*record) ? record : nullptr;
}

float FirstFundamental(const HarmonicRecord& record) { return NoteFrequencyAtFrame(&record, record.firstFrame); }
float LastFundamental(const HarmonicRecord& record) { return NoteFrequencyAtFrame(&record, record.endFrame - 1); }

// Works either way round, so a small overlap counts as abutting just as a small gap does.
bool Abuts(float end, float start) { return std::fabs(double{start} - double{end}) < kAbuttingNoteTolerance; }

bool InList(const NoteList& list, int32_t note)
{
  return NoteListContains(list, static_cast<uint32_t>(note), -1, nullptr);
}

// The note that ends where `index` starts and continues its pitch, -1 when
// there is none.
int32_t FindPredecessor(const NoteArray& notes, int32_t index, bool searchAll, const NoteList& list,
                        int32_t predecessor)
{
  const NoteRecord& note = notes.notes[index];
  const float fundamental = FirstFundamental(*NoteAnalysis(note));
  const float bound = PitchBound(fundamental);
  int32_t best = -1;
  float bestGap = 0.0f;
  bool bestInList = false;
  const auto consider = [&](int32_t candidate) {
    if (candidate == index) return;
    const NoteRecord& other = notes.notes[candidate];
    const HarmonicRecord* record = RephasableRecord(other);
    if (record == nullptr || !Abuts(other.end, note.start)) return;
    const float gap = std::fabs(fundamental - LastFundamental(*record));
    // Written as a negation so that a NaN gap is refused as well.
    if (!(gap < bound)) return;
    const bool inList = InList(list, candidate);
    // The order of the visits matters: a listed note with a gap of 3 Hz bars a later unlisted one
    // with 2 Hz, and an unlisted note with 2 Hz bars a later listed one with 3 Hz.
    if (best >= 0 && (gap >= bestGap || (bestInList && !inList))) return;
    best = candidate;
    bestGap = gap;
    bestInList = inList;
  };
  // A given predecessor has to pass the same tests; when it fails, no other is searched for and
  // the result is -1.
  if (predecessor >= 0) {
    if (predecessor < notes.count) consider(predecessor);
  } else if (searchAll) {
    for (int32_t candidate = notes.count - 1; candidate >= 0; --candidate) consider(candidate);
  } else {
    for (int32_t candidate = index - 1; candidate >= 0; --candidate) {
      // Stopping here relies on notes sorted by start. The limit is on the start, so a predecessor
      // longer than 30 s is not found this way.
      if (notes.notes[candidate].start < note.start - kPredecessorSearchSeconds) break;
      consider(candidate);
    }
  }
  return best;
}

// The next note of the chain after `current`: abutting its end, outside the
// list, not yet visited, with the smallest pitch gap; -1 when there is none
// or the gap breaks the line.
int32_t FindSuccessor(const NoteArray& notes, int32_t current, bool searchAll, const NoteList& list,
                      const std::vector<bool>& visited)
{
  const NoteRecord& note = notes.notes[current];
  const float fundamental = LastFundamental(*NoteAnalysis(note));
  int32_t best = -1;
  float bestGap = 0.0f;
  const int32_t from = searchAll ? 0 : current + 1;
  for (int32_t candidate = from; candidate < notes.count; ++candidate) {
    const NoteRecord& other = notes.notes[candidate];
    // In start order no later note can abut once one starts past the tolerance.
    if (!searchAll && other.start > note.end + kAbuttingNoteTolerance) break;
    if (visited[static_cast<size_t>(candidate)] || !Abuts(note.end, other.start) || InList(list, candidate)) continue;
    const HarmonicRecord* record = RephasableRecord(other);
    if (record == nullptr) continue;
    const float gap = std::fabs(fundamental - FirstFundamental(*record));
    if (best < 0 || gap < bestGap) {
      best = candidate;
      bestGap = gap;
    }
  }
  // A gap equal to the bound still passes here, and the bound comes from the ending pitch of the
  // current note; FindPredecessor takes it from the starting pitch of the later note and wants a
  // smaller gap.
  if (best < 0 || bestGap > PitchBound(fundamental)) return -1;
  return best;
}

}  // namespace

void RephaseFromPreviousNote(uint32_t note, bool recomputeInharmonicity, const HarmonicRecord* source,
                             const NoteRecord* sourceNote, bool followChain, int32_t track, bool searchAll,
                             const NoteList* list, int32_t predecessor)
{
  track = ResolveTrack(track);
  if (track < 0) return;
  NoteArray& notes = TrackAt(track)->noteArrays[0];
  if (note >= static_cast<uint32_t>(notes.count)) return;
  const int32_t index = static_cast<int32_t>(note);
  NoteRecord& current = notes.notes[index];
  HarmonicRecord* record = NoteAnalysis(current);
  if (record == nullptr || SkipsRephasing(*record)) return;
  const NoteList& editing = list != nullptr ? *list : NoteSelection();

  const int32_t found = FindPredecessor(notes, index, searchAll, editing, predecessor);
  const NoteRecord* previous = found >= 0 ? &notes.notes[found] : nullptr;
  // Without a predecessor null and 0 are passed, and the note keeps its own or its source's phases
  // as the starting point. This note is not recorded for undo here, unlike the chain's notes
  // below.
  RecomputeNotePhases(*record, recomputeInharmonicity, source, previous != nullptr ? NoteAnalysis(*previous) : nullptr,
                      track, NoteSecondsPerFrame(current, track),
                      sourceNote != nullptr ? NoteSecondsPerFrame(*sourceNote, track) : 0.0f,
                      previous != nullptr ? NoteSecondsPerFrame(*previous, track) : 0.0f);
  if (!followChain) return;

  // Notes that start or end together (zero-length ones with search all)
  // would otherwise find each other again and again.
  std::vector<bool> visited(static_cast<size_t>(notes.count), false);
  visited[static_cast<size_t>(index)] = true;
  const uint32_t key = TrackRipKey(track);
  // Each pass marks one more note, so the loop ends after at most count - 1 steps. The note array
  // must keep its size and order meanwhile, since visited and at refer to it by index.
  for (int32_t at = index;;) {
    const int32_t next = FindSuccessor(notes, at, searchAll, editing, visited);
    if (next < 0) return;
    visited[static_cast<size_t>(next)] = true;
    // Recorded before its phases change, so that the undo step holds the old ones.
    UndoRecordNote(key, track, next);
    // Called without followChain, so the recursion is one level deep and this loop does the
    // walking. With no source the note's phases turn by a constant, and the note just handled is
    // given as the predecessor instead of being searched for.
    RephaseFromPreviousNote(static_cast<uint32_t>(next), false, nullptr, nullptr, false, track, searchAll, &editing,
                            at);
    at = next;
  }
}
