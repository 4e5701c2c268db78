#include "notes/instrument_matching.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "audio/reading_state.h"
#include "audio/view_hooks.h"
#include "document/interaction_hooks.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "document/view_hooks.h"
#include "engine/engine_params.h"
#include "notes/engine_progress.h"
#include "notes/instrument_models.h"
#include "notes/note_rows.h"
#include "notes/theory_hooks.h"
#include "notes/timbre_scoring.h"
#include "notes/track_instruments.h"
#include "platform/messages.h"
#include "platform/system_info.h"
#include "platform/tasks.h"

namespace {

constexpr int32_t kMaxWorkers = kTimbreWorkerSlots;
constexpr uint32_t kRedrawMs = 2000;
constexpr int32_t kPassProgress = 30;
constexpr int32_t kRevisionProgress = 5;
constexpr int32_t kFewestKeptPitched = 9;  // a smaller option keeps one pitched instrument
constexpr double kShareOfTotal = 0.05;
constexpr uint16_t kFingerprintMaxNotes = 1024;

constexpr float kClearScore = 0.9f;
constexpr float kClearMargin = 0.15f;
constexpr double kNeighbourSeconds = 1.0;
constexpr long kPitchReach = 4;  // semitones either side, rounded pitches
constexpr double kPitchSlack = 0.75;
constexpr double kPitchStepWeight = 0.25;
constexpr double kShortNoteSeconds = 0.3;
constexpr double kQuietestShare = 0.7;
constexpr double kSequentialOverlap = 0.8;
constexpr double kVoteDivisor = 3.0;
constexpr int32_t kMostSharingNotes = 2;
constexpr double kMajorityFactor = 3.0;
constexpr uint32_t kRenderedMark = 0x80000000u;

// One running matching worker: its task, start semaphore and range, and
// the range's next note that no worker has taken yet. The worker clears
// `busy` as the very last thing it does.
struct MatchingSlot {
  WorkerTask task;
  SemaphoreSlot semaphore;
  TimbreWorkRange range;
  std::atomic<int32_t> nextNote{0};
  std::atomic<bool> busy{false};
};

std::array<MatchingSlot, kMaxWorkers>& WorkerSlots()
{
  static std::array<MatchingSlot, kMaxWorkers> slots;
  return slots;
}

// How many slots the current scoring planned.
std::atomic<int32_t> plannedSlots{0};

double CurrentHop()
{
  const TrackRecord* track = TrackAt(-1);
  return track != nullptr ? track->secondsPerFrame : 0.0;
}

bool IsInstrumentNumber(uint16_t instrument) { return instrument >= 1 && instrument < kMaxInstrumentModels; }

bool HasFirstCandidate(const HarmonicRecord& record) { return record.candidates[0].instrument != kNoInstrument; }

bool HasModelFlag(uint16_t instrument, int32_t flag)
{
  const InstrumentModel* model = InstrumentModelRow(instrument);
  return model != nullptr && (model->flags & flag) != 0;
}

void SetProgress(int32_t percent)
{
  EngineProgressPercent.store(static_cast<uint8_t>(std::clamp(percent, 0, 100)));
  document::interactionHooks().ProgressUpdate(percent);
}

void AdvanceProgress(int32_t step) { SetProgress(EngineProgressPercent.load() + step); }

void ScoreNote(NoteRecord& note)
{
  HarmonicRecord* analysis = NoteAnalysis(note);
  if (analysis == nullptr) return;
  for (InstrumentCandidate& candidate : analysis->candidates) candidate = {kNoInstrument, 0, 0.0f};
  if (IsNoteInstrumentEnabled(note, -1)) ComputeNoteTimbre(*analysis, -1);
}

// Scores the notes of a slot's range that no worker has taken, one at a time.
void ScoreUntakenNotes(NoteArray& notes, MatchingSlot& slot)
{
  const int32_t end = std::min(slot.range.endNote, notes.count);
  for (int32_t n; (n = slot.nextNote.fetch_add(1, std::memory_order_relaxed)) < end;) ScoreNote(notes.notes[n]);
}

// Scores the untaken notes of the slot's own range, then helps the other
// slots with theirs: notes differ much in cost, so a worker whose range
// ends early would otherwise idle while the slowest range decides the wall
// time. Each note is scored once, by whichever worker takes it.
void ScoreRange(int32_t slot)
{
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  const int32_t slots = plannedSlots.load(std::memory_order_relaxed);
  for (int32_t k = 0; k < slots; ++k) ScoreUntakenNotes(*notes, WorkerSlots()[static_cast<size_t>((slot + k) % slots)]);
}

bool AnyWorkerBusy()
{
  return std::any_of(WorkerSlots().begin(), WorkerSlots().end(),
                     [](const MatchingSlot& slot) { return slot.busy.load(std::memory_order_acquire); });
}

// Held while a worker clears its `busy` and while the wait reads them, so
// that no worker's end slips between the wait's check and its sleep.
std::mutex& WorkerEndLock()
{
  static std::mutex lock;
  return lock;
}

std::condition_variable& WorkerEnded()
{
  static std::condition_variable ended;
  return ended;
}

// Wakes the wait with the lock held: once the wait has seen the worker end,
// the worker touches nothing more that the program's exit could destroy.
void MarkWorkerEnded(MatchingSlot& slot)
{
  const std::lock_guard hold(WorkerEndLock());
  slot.busy.store(false, std::memory_order_release);
  WorkerEnded().notify_all();
}

// Waits until every worker has ended, redrawing the note images every 2 s.
void WaitForWorkers()
{
  std::unique_lock hold(WorkerEndLock());
  while (!WorkerEnded().wait_for(hold, std::chrono::milliseconds(kRedrawMs), [] { return !AnyWorkerBusy(); })) {
    hold.unlock();
    audio::viewHooks().RenderNoteImages(true);
    hold.lock();
  }
}

// --- Reading the notes --------------------------------------------------------------

float Duration(const NoteRecord& note) { return std::max(note.end - note.start, 0.0f); }

// The note's loudness: its row's cached level without the mark a synthesis
// pass sets in the same word.
uint32_t Loudness(const NoteRecord& note) { return static_cast<uint32_t>(NoteRowCachedLevel(note)) & ~kRenderedMark; }

// What the neighbour steps read of one note, fixed while they run.
struct NoteFacts {
  const HarmonicRecord* record = nullptr;  // null: the note takes no part
  float start = 0.0f;
  float end = 0.0f;
  float duration = 0.0f;
  float pitch = 0.0f;
  long roundedPitch = 0;
  int16_t pan = 0;
  uint32_t loudness = 0;
};

// The notes in start order, with the latest end reached by each prefix of
// that order, so a window's scan can skip every note that ends before it.
class NoteNeighbourhood {
 public:
  explicit NoteNeighbourhood(NoteArray& notes)
  {
    facts_.resize(static_cast<size_t>(notes.count));
    for (int32_t n = 0; n < notes.count; ++n) {
      const NoteRecord& note = notes.notes[n];
      NoteFacts& facts = facts_[static_cast<size_t>(n)];
      facts.start = note.start;
      facts.end = note.end;
      facts.duration = Duration(note);
      facts.pitch = note.pitch;
      facts.roundedPitch = std::lround(note.pitch);
      facts.loudness = Loudness(note);
      const HarmonicRecord* record = NoteAnalysis(note);
      if (record == nullptr || IsPercussionRecord(*record) || !HasFirstCandidate(*record)) continue;
      facts.record = record;
      facts.pan = GetNotePanAtFrame(record, record->firstFrame);  // 0 without a pan array
    }
    order_.resize(facts_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = static_cast<int32_t>(i);
    std::stable_sort(order_.begin(), order_.end(),
                     [&](int32_t a, int32_t b) { return SortKey(facts_[a].start) < SortKey(facts_[b].start); });
    latestEnd_.resize(order_.size());
    float latest = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < order_.size(); ++i) {
      latest = std::max(latest, facts_[static_cast<size_t>(order_[i])].end);
      latestEnd_[i] = latest;
    }
  }

  int32_t Count() const { return static_cast<int32_t>(facts_.size()); }
  const NoteFacts& Facts(int32_t n) const { return facts_[static_cast<size_t>(n)]; }

  // Calls visit(index) for every taking-part note whose span meets
  // [from, to] and whose rounded pitch lies within kPitchReach of pitch.
  template <typename Visit>
  void ForEachNear(double from, double to, long pitch, Visit visit) const
  {
    auto i = static_cast<size_t>(std::lower_bound(latestEnd_.begin(), latestEnd_.end(), from,
                                                  [](float end, double value) { return end < value; }) -
                                 latestEnd_.begin());
    for (; i < order_.size(); ++i) {
      const int32_t n = order_[i];
      const NoteFacts& facts = facts_[static_cast<size_t>(n)];
      if (facts.start > to) break;
      if (facts.record == nullptr || facts.end < from || std::labs(facts.roundedPitch - pitch) > kPitchReach) continue;
      visit(n);
    }
  }

 private:
  // A time that cannot be ordered (from a damaged file) sorts last.
  static float SortKey(float time) { return std::isnan(time) ? std::numeric_limits<float>::infinity() : time; }

  std::vector<NoteFacts> facts_;
  std::vector<int32_t> order_;
  std::vector<float> latestEnd_;
};

using CandidateTable = std::vector<std::array<InstrumentCandidate, kInstrumentCandidateCount>>;

CandidateTable CopyCandidates(const NoteArray& notes)
{
  CandidateTable table(static_cast<size_t>(notes.count));
  for (int32_t n = 0; n < notes.count; ++n) {
    const HarmonicRecord* record = NoteAnalysis(notes.notes[n]);
    if (record != nullptr) std::copy(record->candidates, record->candidates + kInstrumentCandidateCount, table[n].begin());
  }
  return table;
}

void WriteBackCandidates(NoteArray& notes, const CandidateTable& table)
{
  for (int32_t n = 0; n < notes.count; ++n) {
    HarmonicRecord* record = NoteAnalysis(notes.notes[n]);
    if (record != nullptr) std::copy(table[n].begin(), table[n].end(), record->candidates);
  }
}

// Whether a candidate is one the note may be revised towards: a candidate
// of its own whose score lies less than 0.15 below its best.
bool IsCloseCandidate(const HarmonicRecord& note, uint16_t instrument)
{
  const float best = note.candidates[0].score;
  return std::any_of(note.candidates, note.candidates + kInstrumentCandidateCount,
                     [&](const InstrumentCandidate& c) { return c.instrument == instrument && best - c.score < kClearMargin; });
}

// The weight of neighbour t's votes for note m.
double NeighbourWeight(const NoteFacts& m, const NoteFacts& t, double hop)
{
  double nearness = 1.0;
  if (t.start > m.end + hop) {
    nearness = 1.0 - (t.start - m.end - hop) / kNeighbourSeconds;
  } else if (t.end < m.start - hop) {
    nearness = 1.0 - (m.start - t.end - hop) / kNeighbourSeconds;
  }
  double weight = (1.0 - kPitchStepWeight * std::max(std::fabs(double{t.pitch} - m.pitch) - kPitchSlack, 0.0)) * nearness;
  if (t.duration < std::max(double{m.duration}, kShortNoteSeconds) && m.duration > 0.0f) {
    weight *= std::clamp(double{t.duration} / m.duration, 0.0, 1.0);
  }
  if (m.loudness != 0 || t.loudness != 0) {
    const double smaller = std::min(m.loudness, t.loudness);
    const double larger = std::max(m.loudness, t.loudness);
    weight *= kQuietestShare + (1.0 - kQuietestShare) * std::min(4.0 * smaller / larger, 1.0);
  }
  return weight;
}

bool AreSequential(const NoteFacts& m, const NoteFacts& t)
{
  const double overlap = std::min(m.end - t.start, t.end - m.start);
  return overlap <= kSequentialOverlap * std::min(m.duration, t.duration);
}

// Per-instrument vote sums for one note.
struct Votes {
  float weights[kMaxInstrumentModels] = {};
  float durations[kMaxInstrumentModels] = {};
};

void CastVotes(Votes& votes, const HarmonicRecord& m, const HarmonicRecord& t, double weight, double duration,
               bool sequential, int32_t mode)
{
  const float best = t.candidates[0].score;
  for (int32_t c = 0; c < kInstrumentCandidateCount; ++c) {
    const InstrumentCandidate& candidate = t.candidates[c];
    if (mode == 0 && !(candidate.score >= kClearScore && best - candidate.score <= kClearMargin)) return;
    const uint16_t instrument = candidate.instrument;
    // A candidate without a model row casts no vote: its flags are unknown.
    const bool accepted = IsInstrumentNumber(instrument) && InstrumentModelRow(instrument) != nullptr &&
                          (sequential || !HasModelFlag(instrument, ModelMonophonic)) &&
                          IsCloseCandidate(m, instrument);
    if (accepted) {
      votes.weights[instrument] += static_cast<float>(weight * candidate.score * duration);
      votes.durations[instrument] += static_cast<float>(duration);
    }
    if (mode == 1) return;
  }
}

// The revised candidates of note m, or false when no neighbour reached the
// vote.
bool ReviseNote(const NoteNeighbourhood& notes, int32_t m, int32_t mode, double hop, InstrumentCandidate* out)
{
  const NoteFacts& self = notes.Facts(m);
  const HarmonicRecord& record = *self.record;
  Votes votes;
  bool anyVoter = false;
  notes.ForEachNear(self.start - kNeighbourSeconds, self.end + kNeighbourSeconds, self.roundedPitch, [&](int32_t t) {
    const NoteFacts& other = notes.Facts(t);
    if (t == m || !PansAreClose(other.pan, self.pan) || other.record->candidates[0].level < record.candidates[0].level) {
      return;
    }
    anyVoter = true;
    CastVotes(votes, record, *other.record, NeighbourWeight(self, other, hop), other.duration,
              AreSequential(self, other), mode);
  });
  if (!anyVoter) return false;
  float levels[kMaxInstrumentModels] = {};
  for (int32_t k = 0; k < kMaxInstrumentModels; ++k) {
    if (votes.durations[k] != 0.0f) votes.weights[k] /= static_cast<float>(kVoteDivisor * votes.durations[k]);
  }
  for (const InstrumentCandidate& candidate : record.candidates) {
    if (candidate.instrument >= kMaxInstrumentModels) continue;
    votes.weights[candidate.instrument] += candidate.score;
    levels[candidate.instrument] = candidate.level;
  }
  SelectTopCandidates(out, votes.weights, levels);
  return true;
}

// The sum of every frame's level of a record.
double RecordLevel(const HarmonicRecord& record)
{
  double sum = 0.0;
  for (int32_t f = record.firstFrame; f < record.endFrame; ++f) sum += SumNoteAmplitudes(&record, f, -1, 0, 0, nullptr);
  return sum;
}

bool IsPitchedModel(uint16_t instrument)
{
  return InstrumentModelRow(instrument) != nullptr && !HasModelFlag(instrument, ModelUnpitched);
}

// Zeroes the smallest level total of the pitched instruments (the lowest
// number on a tie) until at most `kept` of them have a total above 0.
void KeepLoudestPitched(std::vector<double>& levels, int32_t kept)
{
  while (true) {
    int32_t count = 0;
    int32_t smallest = -1;
    for (uint16_t k = 1; k < kMaxInstrumentModels; ++k) {
      if (!IsPitchedModel(k) || !(levels[k] > 0.0)) continue;
      ++count;
      if (smallest < 0 || levels[k] < levels[static_cast<size_t>(smallest)]) smallest = k;
    }
    if (count <= kept) return;
    levels[static_cast<size_t>(smallest)] = 0.0;
  }
}

// The voting instrument of a note for the majority check: its first
// candidate when it is neither 0 nor none.
uint16_t MajorityInstrument(const HarmonicRecord& record)
{
  const uint16_t instrument = record.candidates[0].instrument;
  return instrument == 0 || instrument == kNoInstrument ? kNoInstrument : instrument;
}

void CheckMajority(const NoteNeighbourhood& notes, int32_t m, InstrumentCandidate* out)
{
  const NoteFacts& self = notes.Facts(m);
  const HarmonicRecord& record = *self.record;
  const uint16_t own = MajorityInstrument(record);
  if (own == kNoInstrument) return;  // a note without an instrument has no majority to lose
  const double reach = std::max(double{self.duration}, kNeighbourSeconds);
  const double from = self.start - reach;
  const double to = self.end + reach;
  int32_t sharing = 0;
  double ownSum = 0.0;
  double sums[kInstrumentCandidateCount] = {};
  notes.ForEachNear(from, to, self.roundedPitch, [&](int32_t t) {
    const NoteFacts& other = notes.Facts(t);
    if (other.start < from || other.end > to) return;
    const uint16_t theirs = other.record->candidates[0].instrument;
    if (theirs == own) {
      ++sharing;
      ownSum += other.duration;
    }
    for (int32_t k = 1; k < kInstrumentCandidateCount; ++k) {
      const uint16_t instrument = record.candidates[k].instrument;
      if (instrument != 0 && instrument != kNoInstrument && instrument == theirs) sums[k] += other.duration;
    }
  });
  if (sharing > kMostSharingNotes || !(ownSum > 0.0)) return;
  for (int32_t k = 1; k < kInstrumentCandidateCount; ++k) {
    if (IsInstrumentNumber(record.candidates[k].instrument) && sums[k] > 0.0 && sums[k] >= kMajorityFactor * ownSum) {
      std::swap(out[0], out[k]);
    }
  }
}

}  // namespace

// --- Scoring ---------------------------------------------------------------------------

std::vector<TimbreWorkRange> PlanTimbreWorkRanges(int32_t noteCount, int32_t physicalProcessors)
{
  const int32_t workers =
      std::max(1, std::min({2 * std::max(physicalProcessors, 0), kMaxWorkers, noteCount / kNotesPerTimbreWorker}));
  std::vector<TimbreWorkRange> ranges;
  int32_t start = 0;
  for (int32_t m = 0; m < workers; ++m) {
    int32_t end = noteCount;
    if (m + 1 < workers) {
      const auto share = static_cast<int32_t>(int64_t{m + 1} * noteCount / workers);
      end = std::min(std::max(share, start + 1), noteCount);
    }
    if (end > start) ranges.push_back({start, end, 0, m});
    start = std::max(start, end);
  }
  return ranges;
}

void TimbreWorkerTask(void* parameter)
{
  const TimbreWorkRange range = *static_cast<const TimbreWorkRange*>(parameter);
  MatchingSlot& slot = WorkerSlots()[static_cast<size_t>(range.slot)];
  WaitOnSemaphore(slot.semaphore.get(), kWaitForever);
  ScoreRange(range.slot);
  DeleteTaskSemaphore(&slot.task);
  MarkWorkerEnded(slot);
}

void ScoreTrackNotes()
{
  const NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  // Every range is set before a worker starts, as workers read each other's.
  const std::vector<TimbreWorkRange> ranges = PlanTimbreWorkRanges(notes->count, PhysicalProcessorCount);
  for (const TimbreWorkRange& range : ranges) {
    MatchingSlot& slot = WorkerSlots()[static_cast<size_t>(range.slot)];
    slot.range = range;
    slot.nextNote.store(std::max(range.firstNote, 0), std::memory_order_relaxed);
  }
  plannedSlots.store(static_cast<int32_t>(ranges.size()), std::memory_order_relaxed);
  for (const TimbreWorkRange& range : ranges) {
    MatchingSlot& slot = WorkerSlots()[static_cast<size_t>(range.slot)];
    slot.busy.store(true, std::memory_order_relaxed);
    if (StartTask(&slot.task, TimbreWorkerTask, &slot.range, &slot.semaphore, 1, kDefaultTaskWeight)) {
      SignalTaskSemaphore(&slot.task);
      continue;
    }
    // No thread: nothing will clear the slot, so score the range here.
    DeleteTaskSemaphore(&slot.task);
    slot.busy.store(false, std::memory_order_relaxed);
    ScoreRange(range.slot);
  }
  WaitForWorkers();
}

// --- The steps after scoring ------------------------------------------------------------

void MergeTwinCandidates()
{
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  std::vector<double> totals(kMaxInstrumentModels, 0.0);
  for (int32_t n = 0; n < notes->count; ++n) {
    const HarmonicRecord* record = NoteAnalysis(notes->notes[n]);
    if (record == nullptr || !HasFirstCandidate(*record)) continue;
    for (const InstrumentCandidate& candidate : record->candidates) {
      if (IsInstrumentNumber(candidate.instrument)) totals[candidate.instrument] += candidate.score;
    }
  }
  for (int32_t n = 0; n < notes->count; ++n) {
    HarmonicRecord* record = NoteAnalysis(notes->notes[n]);
    if (record == nullptr || IsPercussionRecord(*record) || !HasFirstCandidate(*record)) continue;
    InstrumentCandidate* candidates = record->candidates;
    for (int32_t v = 0; v < kInstrumentCandidateCount; ++v) {
      const uint16_t instrument = candidates[v].instrument;
      if (!IsInstrumentNumber(instrument)) continue;
      const uint16_t twin = TwinInstrument(instrument);
      if (twin == 0) continue;
      if (totals[twin] > totals[instrument]) candidates[v].instrument = twin;
      for (int32_t w = kInstrumentCandidateCount - 1; w > v; --w) {
        if (candidates[w].instrument != twin) continue;
        std::copy(candidates + w + 1, candidates + kInstrumentCandidateCount, candidates + w);
        candidates[kInstrumentCandidateCount - 1] = {kNoInstrument, 0, 0.0f};
      }
    }
  }
}

void PruneTrackInstruments(uint16_t maxNotesOption)
{
  TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  const NoteArray& notes = track->noteArrays[0];
  std::vector<double> levels(kMaxInstrumentModels, 0.0);
  for (int32_t n = 0; n < notes.count; ++n) {
    const HarmonicRecord* record = NoteAnalysis(notes.notes[n]);
    if (record != nullptr && IsInstrumentNumber(record->candidates[0].instrument)) {
      levels[record->candidates[0].instrument] += RecordLevel(*record);
    }
  }
  KeepLoudestPitched(levels, maxNotesOption < kFewestKeptPitched ? 1 : maxNotesOption);
  double total = 0.0;
  for (int32_t k = 1; k < kMaxInstrumentModels; ++k) total += levels[static_cast<size_t>(k)];
  const double threshold = kShareOfTotal * total;

  std::vector<uint16_t> removed;
  for (uint16_t i = 0; i < track->instrumentCount; ++i) {
    const uint16_t k = track->instruments[i].instrument;
    if (!IsInstrumentNumber(k)) continue;
    if (InstrumentModelRow(k) == nullptr || (IsPitchedModel(k) && levels[k] < threshold)) removed.push_back(k);
  }
  for (const uint16_t k : removed) RemoveTrackInstrument(k, false, -1);
}

void ReviseCandidatesByNeighbours(int32_t mode)
{
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  const double hop = CurrentHop();
  const NoteNeighbourhood neighbourhood(*notes);
  CandidateTable table = CopyCandidates(*notes);
  for (int32_t m = 0; m < neighbourhood.Count(); ++m) {
    const HarmonicRecord* record = neighbourhood.Facts(m).record;
    if (record == nullptr || AreCandidatesClear(record->candidates)) continue;
    ReviseNote(neighbourhood, m, mode, hop, table[static_cast<size_t>(m)].data());
  }
  WriteBackCandidates(*notes, table);
}

void RunMajorityCheck()
{
  NoteArray* notes = CurrentRipNotes();
  if (notes == nullptr) return;
  const NoteNeighbourhood neighbourhood(*notes);
  CandidateTable table = CopyCandidates(*notes);
  for (int32_t m = 0; m < neighbourhood.Count(); ++m) {
    const HarmonicRecord* record = neighbourhood.Facts(m).record;
    if (record == nullptr || record->candidates[0].score - record->candidates[1].score > kClearMargin) continue;
    CheckMajority(neighbourhood, m, table[static_cast<size_t>(m)].data());
  }
  WriteBackCandidates(*notes, table);
}

bool AreCandidatesClear(const InstrumentCandidate* candidates)
{
  return candidates[0].score >= kClearScore && candidates[0].score - candidates[1].score > kClearMargin;
}

// --- The whole match ----------------------------------------------------------------------

void MatchTrackInstruments(bool addBuiltinsAndPrune, bool reviseByNeighbours)
{
  document::InteractionHooks& interaction = document::interactionHooks();
  interaction.BeginBusy();
  SetProgress(0);
  EngineState = kEngineMatching;
  if (addBuiltinsAndPrune) AddBuiltinInstrumentsToTrack(-1);
  ResetGroupExclusions();
  const int32_t passes = addBuiltinsAndPrune ? 2 : 1;
  for (int32_t pass = 0; pass < passes; ++pass) {
    ResetGroupScores();
    ScoreTrackNotes();
    MergeTwinCandidates();
    if (pass == 0 && addBuiltinsAndPrune) PruneTrackInstruments(MaxNotesRipOption);
    AdvanceProgress(kPassProgress);
  }
  interaction.EndBusy();
  if (!reviseByNeighbours) {
    interaction.ProgressEnd();
    return;
  }
  for (int32_t mode = 0; mode < 2; ++mode) {
    ReviseCandidatesByNeighbours(mode);
    AdvanceProgress(kRevisionProgress);
  }
  RunMajorityCheck();
  interaction.ProgressEnd();
  document::viewHooks().ClearNoteImageCache(-1);
  notes::theoryHooks().ChordSlotsNotesChanged();
}

void WVFingerprintInstruments(bool flag)
{
  Text16 text[256];
  LoadLocalizedString(nullptr, "MGS_WVInstFing", text, 256);
  document::InteractionHooks& interaction = document::interactionHooks();
  interaction.ProgressBegin(text);
  SetProgress(0);
  MaxNotesRipOption = kFingerprintMaxNotes;
  ClearTrackInstrumentCandidates();
  MatchTrackInstruments(flag, flag);
  WVClearInstrumentMarks(-1);
  interaction.ProgressEnd();
}
