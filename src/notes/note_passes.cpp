#include "notes/note_passes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

#include "document/bar_lines.h"
#include "document/document_lock_hold.h"
#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/note_table.h"
#include "document/pitch_conversions.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "document/view_hooks.h"
#include "engine/band_table.h"
#include "notes/note_masking.h"
#include "notes/note_measures.h"
#include "notes/note_rows.h"
#include "notes/note_split.h"
#include "notes/note_splitting.h"
#include "notes/parallel_visits.h"
#include "notes/ripper_hooks.h"
#include "platform/engine_locks.h"
#include "platform/locks.h"

std::atomic<uint8_t> NoteTailTrimming{0};

namespace {

constexpr uint8_t kPassMaskingComputed = 0x01;  // bit 0 of maskingBytes[3]
constexpr double kTailWindowSeconds = 0.05;
constexpr float kTailDropDb = 5.0f;
constexpr double kPitchJumpWindowSeconds = 0.05;
constexpr double kPitchJumpSemitones = 0.9;
constexpr double kReattackWindowSeconds = 0.075;
constexpr int32_t kReattackRiseDb = 5;
constexpr float kJoinGapSeconds = 0.001f;
constexpr float kJoinLouderDb = 6.0f;
constexpr double kJoinSemitones = 0.9;
constexpr float kEndDistanceWeight = 0.25f;

// The record a pass works on: a harmonic note's, null for percussion notes
// and notes without one.
HarmonicRecord* PassRecord(NoteRecord& note)
{
  HarmonicRecord* record = note.analysis.get();
  return record != nullptr && !IsPercussionRecord(*record) ? record : nullptr;
}

// Frame i counts from the record's first frame.
float PassFrameLevel(const HarmonicRecord& record, int32_t i)
{
  return SumNoteAmplitudes(&record, record.firstFrame + i, -1, 0, 0, nullptr);
}

double FramePitch(const HarmonicRecord& record, int32_t i)
{
  return FrequencyToNoteNumber(NoteFrequencyAtFrame(&record, record.firstFrame + i), kReferencePitch);
}

NoteRecord& NoteAt(int32_t track, int32_t index) { return TrackAt(track)->noteArrays[0].notes[index]; }

// Runs visit(track, index, secondsPerFrame) on the notes of the current Rip
// in index order, re-reading the count; a visit that answers true examines
// the same index again. Then the notes are sorted and the note-image cache
// cleared, the NoteImageLock released first.
template <typename Visit>
void RunNotePass(Visit visit)
{
  DocumentLockHold document;
  const int32_t track = ResolveTrack(-1);
  if (track >= 0 && TrackAt(track)->secondsPerFrame > 0.0) {
    MutexHold images(&NoteImageLock);
    const double secondsPerFrame = TrackAt(track)->secondsPerFrame;
    for (int32_t i = 0; i < TrackAt(track)->noteArrays[0].count;) {
      if (!visit(track, i, secondsPerFrame)) ++i;
    }
    SortTrackNotes(track, 0, false);
  }
  document::viewHooks().ClearNoteImageCache(-1);
}

bool SplitAtFrame(int32_t track, int32_t index, int32_t frame, double secondsPerFrame)
{
  const float time = static_cast<float>(NoteAt(track, index).start + frame * secondsPerFrame);
  return SplitNote(2, index, false, track, time);
}

void RefreshNoteRows(int32_t track)
{
  NoteArray& notes = TrackAt(track)->noteArrays[0];
  VisitInParallel(notes.count, [&notes](int32_t i) {
    UpdateNoteRowSummary(notes.notes[i], 0);
    notes.notes[i].maskingBytes[3] &= static_cast<uint8_t>(~kPassMaskingComputed);
  });
}

// The note's end sound for a join: its pitch and level in dB at its last frame.
struct NoteEdge {
  double pitch = 0.0;
  float levelDb = 0.0f;
};

NoteEdge EdgeAt(const HarmonicRecord& record, int32_t i)
{
  return {FramePitch(record, i), AmplitudeToDecibels(PassFrameLevel(record, i))};
}

// The later note to merge into note i, or -1.
int32_t NearPitchPartner(int32_t track, int32_t i)
{
  NoteArray& notes = TrackAt(track)->noteArrays[0];
  const NoteRecord& note = notes.notes[i];
  const HarmonicRecord& record = *note.analysis;
  const NoteEdge end = EdgeAt(record, HarmonicFrameCount(record) - 1);
  int32_t best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  for (int32_t k = i + 1; k < notes.count; ++k) {
    NoteRecord& later = notes.notes[k];
    if (later.start < note.end - kJoinGapSeconds) continue;
    if (later.start > note.end + kJoinGapSeconds) break;
    const HarmonicRecord* laterRecord = PassRecord(later);
    if (laterRecord == nullptr || HarmonicFrameCount(*laterRecord) == 0) continue;
    const NoteEdge start = EdgeAt(*laterRecord, 0);
    if (start.levelDb > end.levelDb + kJoinLouderDb) continue;
    const double distance = std::fabs(start.pitch - end.pitch);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = k;
    }
  }
  return bestDistance < kJoinSemitones ? best : -1;
}

void ScoreDistance(NoteMatchScore& score, const MatchThresholds& thresholds, float distance)
{
  if (distance < thresholds.close) {
    ++score.close;
    ++score.near;
  } else if (distance < thresholds.near) {
    ++score.near;
  }
  score.totalDistance += distance;
}

void ScoreTimes(NoteMatchScore& score, const MatchThresholds& thresholds, float startDistance, float endDistance)
{
  ScoreDistance(score, thresholds, startDistance);
  ScoreDistance(score, thresholds, endDistance);
}

const NoteRecord* FindNote(int32_t track, uint32_t index)
{
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr || index >= static_cast<uint32_t>(record->noteArrays[0].count)) return nullptr;
  return &record->noteArrays[0].notes[index];
}

}  // namespace

namespace {

// The harmonics of a note that may be found as notes of their own.
constexpr int32_t kHighestAbsorbedHarmonic = 16;
// The share of such a note's length that the lower note must cover.
constexpr double kCoveredShare = 0.8;
// A note whose other harmonics each stay this far under its first is a lone
// partial.
constexpr int32_t kLonePartialDb = -20;

struct PitchedSpan {
  double start = 0.0;
  double end = 0.0;
  double frequency = 0.0;  // 0 for a note that is not pitched (and no record)
  const HarmonicRecord* record = nullptr;
};

std::vector<PitchedSpan> PitchedSpans(const NoteArray& notes)
{
  std::vector<PitchedSpan> spans(static_cast<size_t>(std::max(0, notes.count)));
  VisitInParallel(notes.count, [&](int32_t n) {
    const NoteRecord& note = notes.notes[n];
    PitchedSpan& span = spans[static_cast<size_t>(n)];
    span.start = note.start;
    span.end = note.end;
    const HarmonicRecord* record = note.analysis.get();
    if (record == nullptr || IsPercussionRecord(*record) || HarmonicFrameCount(*record) == 0) return;
    span.frequency = MeasureNotePitch(record, 1, -1, -1, false);
    span.record = record;
  });
  return spans;
}

// Level at frame i of a record (counted from its first frame, clamped to
// its frames): harmonic k's, or with k 0 the whole note's.
float LevelAt(const HarmonicRecord& record, int32_t k, int32_t i)
{
  const int32_t frame = record.firstFrame + std::clamp(i, 0, HarmonicFrameCount(record) - 1);
  return k > 0 ? WVGetHarmonicLevel(&record, static_cast<uint32_t>(k - 1), frame, -1)
               : SumNoteAmplitudes(&record, frame, -1, 0, 0, nullptr);
}

// Notes at one place: a harmonic that sets let go in turn, or a tone whose
// set broke off and resumed, lies in pieces of notes there. `atPlace` holds
// those at `upper`'s place that start before it.
using SpansAtPlace = std::vector<const PitchedSpan*>;

bool AtThePlaceOf(const PitchedSpan& span, const PitchedSpan& place)
{
  return span.frequency > 0.0 && std::fabs(1200.0 * std::log2(span.frequency / place.frequency)) <= kHarmonicPlaceCents;
}

// The note at position j of the order by start with the later notes at its
// place that start before `end`.
SpansAtPlace PiecesFrom(const std::vector<PitchedSpan>& spans, const std::vector<uint32_t>& order, size_t j,
                        double end)
{
  const PitchedSpan& first = spans[order[j]];
  SpansAtPlace pieces{&first};
  for (size_t n = j + 1; n < order.size() && spans[order[n]].start < end; ++n)
    if (AtThePlaceOf(spans[order[n]], first)) pieces.push_back(&spans[order[n]]);
  return pieces;
}

// The level those notes hold at time t.
float PlaceLevelAt(const SpansAtPlace& atPlace, double t, double secondsPerFrame)
{
  float level = 0.0f;
  for (const PitchedSpan* span : atPlace) {
    if (t >= span->start && t < span->end)
      level += LevelAt(*span->record, 1, static_cast<int32_t>((t - span->start) / secondsPerFrame));
  }
  return level;
}

// Whether a note holds its first harmonic alone: none of its other
// harmonics reaches a tenth of it over the note.
bool IsLonePartial(const HarmonicRecord& record)
{
  double levels[kMaxHarmonics] = {};
  for (int32_t i = 0; i < HarmonicFrameCount(record); ++i)
    for (int32_t k = 1; k <= record.harmonicCount; ++k) levels[k - 1] += LevelAt(record, k, i);
  const double loudestOther = *std::max_element(levels + 1, levels + kMaxHarmonics);
  return loudestOther < DbToFactor(kLonePartialDb) * levels[0];
}

// Whether the level at harmonic k of `lower` rises where `upper` starts, as
// a note played there adds its own attack to the harmonic already sounding
// (by the reattack's rise, over its window). A harmonic that the lower
// note's set let go and another set took on continues the level it had,
// whether the lower note or an earlier note at the same place held it.
// The level before is taken a window ahead of the start, as the lower
// note's set may hold a played note's attack for the frames before the
// note's own set starts. An upper note entering with the lower one (a low
// note may start a window early) has no level before it to continue: it
// counts as rising when it brings harmonics of its own; a lone partial
// entering with the lower note on its harmonic is that harmonic, one that
// stands out of its neighbours more than the sets' level fit allows.
bool RisesAtItsStart(const PitchedSpan& upper, const SpansAtPlace& atPlace, const PitchedSpan& lower, int32_t k,
                     double secondsPerFrame)
{
  const int32_t window = std::max(1, FramesForSeconds(kReattackWindowSeconds, secondsPerFrame));
  const auto start = static_cast<int32_t>(std::lround((upper.start - lower.start) / secondsPerFrame));
  if (start < 2 * window) return !IsLonePartial(*upper.record);
  float before = 0.0f;
  for (int32_t f = start - 2 * window; f < start - window; ++f) {
    const double t = lower.start + f * secondsPerFrame;
    before = std::max(before, LevelAt(*lower.record, k, f) + PlaceLevelAt(atPlace, t, secondsPerFrame));
  }
  double after = 0.0;
  for (int32_t f = 0; f < window; ++f) after += LevelAt(*upper.record, 1, f) + LevelAt(*lower.record, k, start + f);
  return after / window > DbToFactor(kReattackRiseDb) * before;
}

// The harmonic of `lower` at whose place `upper` lies; 0 for none.
int32_t HarmonicPlaceOf(const PitchedSpan& upper, const PitchedSpan& lower)
{
  if (lower.frequency <= 0.0 || lower.frequency >= upper.frequency) return 0;
  const auto k = static_cast<int32_t>(std::lround(upper.frequency / lower.frequency));
  if (k < 2 || k > kHighestAbsorbedHarmonic) return 0;
  return std::fabs(1200.0 * std::log2(upper.frequency / (k * lower.frequency))) <= kHarmonicPlaceCents ? k : 0;
}

// Whether `upper`, at the place of harmonic k of the lower tone `pieces`,
// is that harmonic taken for a note: it lies within the tone's span, and it
// holds no more level there than the tone's own harmonic k (a played note
// an octave or a twelfth up adds level of its own), or it starts on the
// sounding harmonic without a rise of its own. The tone's span runs from
// its first piece inside `upper` to its last: where its set broke off
// between two pieces while `upper` held on, the tone sounded on (its
// harmonic did), so the break counts as covered.
bool IsHarmonicOf(const PitchedSpan& upper, const SpansAtPlace& atPlace, const SpansAtPlace& pieces, int32_t k,
                  double secondsPerFrame)
{
  double upperLevel = 0.0;
  double lowerLevel = 0.0;
  const PitchedSpan* atStart = pieces.front();
  double spanStart = -1.0;
  double reached = upper.start;  // pieces may overlap: each moment counts once
  for (const PitchedSpan* piece : pieces) {
    const double first = std::max(reached, piece->start);
    const double last = std::min(upper.end, piece->end);
    if (last <= first) continue;
    if (piece->start <= upper.start) atStart = piece;
    if (spanStart < 0.0) spanStart = first;
    reached = last;
    for (double t = first; t < last; t += secondsPerFrame) {
      upperLevel += LevelAt(*upper.record, 0, static_cast<int32_t>((t - upper.start) / secondsPerFrame));
      lowerLevel += LevelAt(*piece->record, k, static_cast<int32_t>((t - piece->start) / secondsPerFrame));
    }
  }
  const double covered = spanStart < 0.0 ? 0.0 : reached - spanStart;
  if (covered < kCoveredShare * (upper.end - upper.start)) return false;
  return upperLevel <= lowerLevel || !RisesAtItsStart(upper, atPlace, *atStart, k, secondsPerFrame);
}

// Removes the pitched notes of the current track that are a harmonic of a
// lower note sounding over them: a tone's harmonic that its set let go (in
// vibrato, or where two sets share it) otherwise stands as a note of its
// own beside the tone.
void RemoveHarmonicNotes()
{
  const int32_t track = ResolveTrack(-1);
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || record->secondsPerFrame <= 0.0) return;
  const std::vector<PitchedSpan> spans = PitchedSpans(record->noteArrays[0]);
  // By start; a lower note that covers an upper one starts at most the
  // longest note's length before it.
  const std::vector<uint32_t> order = SortNoteIndicesByTime(track);
  double longest = 0.0;
  for (const PitchedSpan& span : spans) longest = std::max(longest, span.end - span.start);
  // Where each pitched note's search for a lower note begins in that order.
  std::vector<size_t> searchFrom(order.size());
  size_t from = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    const PitchedSpan& upper = spans[order[i]];
    if (upper.frequency <= 0.0) continue;
    while (spans[order[from]].start < upper.start - longest) ++from;
    searchFrom[i] = from;
  }
  // Each note is judged against the notes as they stand, side by side.
  std::vector<uint8_t> isHarmonic(order.size());
  VisitInParallel(static_cast<int32_t>(order.size()), [&](int32_t visited) {
    const auto i = static_cast<size_t>(visited);
    const PitchedSpan& upper = spans[order[i]];
    if (upper.frequency <= 0.0) return;
    SpansAtPlace atPlace;
    for (size_t j = searchFrom[i]; j < i; ++j)
      if (AtThePlaceOf(spans[order[j]], upper)) atPlace.push_back(&spans[order[j]]);
    for (size_t j = searchFrom[i]; j < order.size() && spans[order[j]].start <= upper.end; ++j) {
      const int32_t k = j == i ? 0 : HarmonicPlaceOf(upper, spans[order[j]]);
      if (k > 0 && IsHarmonicOf(upper, atPlace, PiecesFrom(spans, order, j, upper.end), k, record->secondsPerFrame)) {
        isHarmonic[i] = 1;
        return;
      }
    }
  });
  std::vector<uint32_t> harmonics;
  for (size_t i = 0; i < order.size(); ++i)
    if (isHarmonic[i] != 0) harmonics.push_back(order[i]);
  std::sort(harmonics.begin(), harmonics.end());
  for (auto it = harmonics.rbegin(); it != harmonics.rend(); ++it) DeleteNote(*it, track, kNoRipKey, false);
}

// A low tone whose second harmonic far outweighs its first shows first as a
// note on that harmonic: the set search reads a young tone's even partials
// as an octave of their own until the tone's own set is found, later, and
// takes them over where the octave's note ends. That note is the tone's
// start when the tone is found more than a window after it (notes played
// together start within one), sounds under most of it and past its end,
// and at its end holds the partial on at the note's level (a played octave
// ending leaves the tone's harmonic at its own, weaker level).
bool IsOctaveTheToneStartedAs(const PitchedSpan& upper, const PitchedSpan& lower, double secondsPerFrame)
{
  if (HarmonicPlaceOf(upper, lower) != 2) return false;
  const double late = lower.start - upper.start;
  if (late < kReattackWindowSeconds || !(upper.end - lower.start > late) || upper.end > lower.end) return false;
  const int32_t window = std::max(1, FramesForSeconds(kReattackWindowSeconds, secondsPerFrame));
  const int32_t upperEnd = HarmonicFrameCount(*upper.record);
  const auto handedAt = static_cast<int32_t>(std::lround((upper.end - lower.start) / secondsPerFrame));
  if (upperEnd < window || handedAt + window > HarmonicFrameCount(*lower.record)) return false;
  double held = 0.0;
  double handed = 0.0;
  for (int32_t f = 0; f < window; ++f) {
    held += LevelAt(*upper.record, 1, upperEnd - window + f);
    handed += LevelAt(*lower.record, 2, handedAt + f);
  }
  return handed >= DbToFactor(-kReattackRiseDb) * held;
}

// The record read an octave down: harmonic j becomes harmonic 2j, the odd
// harmonics silent at their places. Null when memory runs out.
std::unique_ptr<HarmonicRecord> OctaveDownRecord(const HarmonicRecord& record)
{
  std::unique_ptr<HarmonicRecord> lower = DuplicateNote(&record, false, false);
  const int32_t harmonics = std::min(kMaxHarmonics, 2 * record.harmonicCount);
  uint8_t layers[kMaxHarmonics];
  std::fill(layers, layers + kMaxHarmonics, uint8_t{1});
  for (int32_t h = 1; h < harmonics; h += 2) layers[h] = record.layerCounts[h / 2];
  if (!lower || !ResizeNote(*lower, -1, harmonics, layers, 0.0)) return nullptr;
  for (float& f : lower->fundamental) f /= 2.0f;
  DivideOriginalPitch(lower.get(), 2.0f);
  const int32_t frames = HarmonicFrameCount(record);
  for (int32_t h = 0; h < harmonics; ++h) {
    HarmonicLayers& to = *lower->harmonics[h];
    const HarmonicLayers* from = h % 2 == 1 ? record.harmonics[h / 2] : nullptr;
    for (int32_t l = 0; l < lower->layerCounts[h]; ++l) {
      for (int32_t i = 0; i < frames; ++i) {
        const auto at = static_cast<size_t>(l) * static_cast<size_t>(frames) + static_cast<size_t>(i);
        to.amplitudes[at] = from != nullptr ? from->amplitudes[at] : uint16_t{0};
        if (to.phases != nullptr) to.phases[at] = from != nullptr && from->phases != nullptr ? from->phases[at] : 0u;
        to.frequencies[at] = from != nullptr ? from->frequencies[at] : static_cast<float>(h + 1) * lower->fundamental[i];
      }
    }
  }
  return lower;
}

// The index of the note whose record this is; -1 for none.
int32_t IndexOfRecord(const NoteArray& notes, const HarmonicRecord* record)
{
  for (int32_t n = 0; n < notes.count; ++n)
    if (notes.notes[n].analysis.get() == record) return n;
  return -1;
}

// Gives each tone found after its octave's note (IsOctaveTheToneStartedAs)
// that note as its start: the note, read an octave down, takes the tone's
// frames from where the tone was found. Each note joins once; the pairs
// are found first, by their records, as every join deletes a note.
void StartTonesWhereTheirOctaveStarted()
{
  const int32_t track = ResolveTrack(-1);
  TrackRecord* record = TrackAt(track);
  if (record == nullptr || record->secondsPerFrame <= 0.0) return;
  NoteArray& notes = record->noteArrays[0];
  const std::vector<PitchedSpan> spans = PitchedSpans(notes);
  const std::vector<uint32_t> order = SortNoteIndicesByTime(track);
  // The tones each note may have started as their octave, judged side by
  // side; few notes have any, so the pairing below reads little.
  std::vector<std::vector<size_t>> tones(order.size());
  VisitInParallel(static_cast<int32_t>(order.size()), [&](int32_t visited) {
    const auto i = static_cast<size_t>(visited);
    const PitchedSpan& upper = spans[order[i]];
    if (upper.frequency <= 0.0) return;
    for (size_t j = i + 1; j < order.size() && spans[order[j]].start < upper.end; ++j) {
      const PitchedSpan& lower = spans[order[j]];
      if (lower.frequency > 0.0 && IsOctaveTheToneStartedAs(upper, lower, record->secondsPerFrame))
        tones[i].push_back(j);
    }
  });
  std::vector<bool> joined(spans.size());
  std::vector<std::pair<const HarmonicRecord*, const HarmonicRecord*>> joins;  // the octave's note, the tone
  for (size_t i = 0; i < order.size(); ++i) {
    if (joined[order[i]]) continue;
    for (const size_t j : tones[i]) {
      if (joined[order[j]]) continue;
      joined[order[i]] = joined[order[j]] = true;
      joins.emplace_back(spans[order[i]].record, spans[order[j]].record);
      break;
    }
  }
  for (const auto& [octave, tone] : joins) {
    const int32_t u = IndexOfRecord(notes, octave);
    const int32_t l = IndexOfRecord(notes, tone);
    if (u < 0 || l < 0) continue;
    HarmonicRecord& upper = *notes.notes[u].analysis;
    std::unique_ptr<HarmonicRecord> lowered = OctaveDownRecord(upper);
    if (!lowered) return;
    SwapHarmonicArrays(upper, *lowered);
    if (!MergeNotePair(static_cast<uint32_t>(u), static_cast<uint32_t>(l), false)) {
      SwapHarmonicArrays(upper, *lowered);  // the octave's note stays as it was
      return;
    }
  }
}

// Removes the notes of the current track that the notes around them mask
// fully (FullyMaskedNotes): such a note is not heard, and it is the louder
// notes' residue, not a sound of its own. The band sets left where a loud
// tone's partials were subtracted, or that its attack or release leaks into,
// are such residue, and so are the sets the analysis makes of what a loud
// tone's sets leave of its partials, or of a low body resonance that the
// played tone carries far under it.
void RemoveFullyMaskedNotes()
{
  const int32_t track = ResolveTrack(-1);
  const std::vector<int32_t> masked = FullyMaskedNotes(track);
  for (auto it = masked.rbegin(); it != masked.rend(); ++it) DeleteNote(static_cast<uint32_t>(*it), track, kNoRipKey, false);
}

// Trims every note's inaudible parts and deletes the notes the trim left
// without a harmonic: nothing of them is heard, and each would otherwise
// stand as a silent note of one frame.
void TrimMaskedNotesAndEmptiedOnes()
{
  const int32_t track = ResolveTrack(-1);
  TrackRecord* record = TrackAt(track);
  if (record == nullptr) return;
  const NoteArray& notes = record->noteArrays[0];
  std::vector<bool> sounded(static_cast<size_t>(std::max(0, notes.count)));
  for (int32_t n = 0; n < notes.count; ++n) {
    const HarmonicRecord* analysis = notes.notes[n].analysis.get();
    sounded[static_cast<size_t>(n)] = analysis != nullptr && analysis->harmonicCount > 0;
  }
  TrimMaskedNoteParts(track);
  for (int32_t n = notes.count - 1; n >= 0; --n) {
    if (sounded[static_cast<size_t>(n)] && notes.notes[n].analysis->harmonicCount == 0)
      DeleteNote(static_cast<uint32_t>(n), track, kNoRipKey, false);
  }
}

}  // namespace

bool RefreshAllNotes()
{
  if (notes::ripperHooks().RipAbandoned()) return false;
  DocumentLockHold document;
  {
    MutexHold images(&NoteImageLock);
    ExtendCurrentBarLines();
    SplitNotesAtStepsAndOnsets();
    StartTonesWhereTheirOctaveStarted();
    RemoveHarmonicNotes();
    RemoveFullyMaskedNotes();
    TrimMaskedNotesAndEmptiedOnes();
    ResetNotePitchCurves(-1);
    const int32_t track = ResolveTrack(-1);
    if (track >= 0) RefreshNoteRows(track);
    if (NoteTailTrimming.load() != 0) TrimAllNoteTails();
    UpdateNoteMasking(-1, 0.0f);
  }
  document::viewHooks().ClearNoteImageCache(-1);
  return true;
}

std::vector<uint32_t> SortNoteIndicesByTime(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  if (record == nullptr) return {};
  const NoteArray& notes = record->noteArrays[0];
  std::vector<uint32_t> order(static_cast<size_t>(std::max(0, notes.count)));
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&notes](uint32_t a, uint32_t b) {
    const NoteRecord& x = notes.notes[a];
    const NoteRecord& y = notes.notes[b];
    return x.start < y.start || (x.start == y.start && x.end < y.end);
  });
  return order;
}

void TrimNoteTail(NoteRecord& note)
{
  const TrackRecord* track = TrackAt(-1);
  HarmonicRecord* record = note.analysis.get();
  if (track == nullptr || track->secondsPerFrame <= 0.0 || record == nullptr) return;
  const double secondsPerFrame = track->secondsPerFrame;
  const int32_t frames = HarmonicFrameCount(*record);
  const int32_t window = FramesForSeconds(kTailWindowSeconds, secondsPerFrame);
  const int32_t a = std::min(frames / 2, window);
  const int32_t b = std::min(frames - a, window);
  float peak = 0.0f;
  for (int32_t i = a; i < a + b; ++i) peak = std::max(peak, PassFrameLevel(*record, i));
  const float floorDb = AmplitudeToDecibels(peak) - kTailDropDb;
  int32_t soundEnd = frames - 1;
  while (soundEnd > 0 && AmplitudeToDecibels(PassFrameLevel(*record, soundEnd)) < floorDb) --soundEnd;
  const int32_t kept = std::max(a + b, WVSmoothingFrames(1, NoteFrequencyAtFrame(record, record->firstFrame)));
  const int32_t keep = std::min(frames, std::max(soundEnd + 1, kept));
  if (keep >= frames) return;
  const float stretch = NoteStretchRatio(note, -1);
  CutNoteFrames(*record, record->firstFrame + keep, frames - keep);
  note.end = static_cast<float>(note.start + keep * secondsPerFrame * stretch);
  note.unstretchedEnd = note.end;
}

void TrimAllNoteTails()
{
  DocumentLockHold document;
  const int32_t track = ResolveTrack(-1);
  if (track >= 0) {
    MutexHold images(&NoteImageLock);
    NoteArray& notes = TrackAt(track)->noteArrays[0];
    for (int32_t i = 0; i < notes.count; ++i) {
      if (!IsPercussionNote(notes.notes[i])) TrimNoteTail(notes.notes[i]);
    }
    SortTrackNotes(track, 0, false);
  }
  document::viewHooks().ClearNoteImageCache(-1);
}

void SplitNotesAtPitchJumps()
{
  RunNotePass([](int32_t track, int32_t index, double secondsPerFrame) {
    const HarmonicRecord* record = PassRecord(NoteAt(track, index));
    if (record == nullptr) return false;
    const int32_t window = FramesForSeconds(kPitchJumpWindowSeconds, secondsPerFrame);
    const int32_t frames = HarmonicFrameCount(*record);
    if (frames < 2 * window) return false;
    for (int32_t j = window; j < frames - window; ++j) {
      if (std::fabs(FramePitch(*record, j) - FramePitch(*record, j - 1)) >= kPitchJumpSemitones) {
        SplitAtFrame(track, index, j, secondsPerFrame);
        break;
      }
    }
    return false;
  });
}

void SplitNotesAtReattacks()
{
  const double rise = DbToFactor(kReattackRiseDb);
  RunNotePass([rise](int32_t track, int32_t index, double secondsPerFrame) {
    const HarmonicRecord* record = PassRecord(NoteAt(track, index));
    if (record == nullptr) return false;
    const int32_t window = FramesForSeconds(kReattackWindowSeconds, secondsPerFrame);
    const int32_t frames = HarmonicFrameCount(*record);
    for (int32_t j = window; j < frames - window; ++j) {
      float peak = 0.0f;
      double sum = 0.0;
      for (int32_t f = j - window; f < j; ++f) peak = std::max(peak, PassFrameLevel(*record, f));
      for (int32_t f = j; f < j + window; ++f) sum += PassFrameLevel(*record, f);
      if (sum / window > rise * peak) {
        SplitAtFrame(track, index, j, secondsPerFrame);
        break;
      }
    }
    return false;
  });
}

void JoinNearPitchNotes()
{
  RunNotePass([](int32_t track, int32_t index, double) {
    const HarmonicRecord* record = PassRecord(NoteAt(track, index));
    if (record == nullptr || HarmonicFrameCount(*record) == 0) return false;
    const int32_t partner = NearPitchPartner(track, index);
    return partner >= 0 && MergeNotePair(static_cast<uint32_t>(index), static_cast<uint32_t>(partner), false);
  });
}

void ScoreNoteTimes(NoteMatchScore& score, int32_t track, const MatchThresholds& thresholds,
                    const TranscriptionItem& item, uint32_t note)
{
  const NoteRecord* record = FindNote(track, note);
  if (record == nullptr) return;
  ScoreTimes(score, thresholds, std::fabs(record->firstStart - item.start),
             kEndDistanceWeight * std::fabs(record->firstEnd - item.end));
}

void ScoreNotePairTimes(NoteMatchScore& score, int32_t track, const MatchThresholds& thresholds, uint32_t noteA,
                        uint32_t noteB)
{
  const NoteRecord* a = FindNote(track, noteA);
  const NoteRecord* b = FindNote(track, noteB);
  if (a == nullptr || b == nullptr) return;
  ScoreTimes(score, thresholds, std::fabs(a->firstStart - b->firstStart), std::fabs(a->firstEnd - b->firstEnd));
}

bool IsBetterNoteMatch(const NoteMatchScore& a, const NoteMatchScore& b)
{
  if (a.close != b.close) return a.close > b.close;
  if (a.near != b.near) return a.near > b.near;
  return a.totalDistance < b.totalDistance;
}
