/*
 * Takes the sound of a sample out of a range of a note, or with removeOther keeps only what
 * resembles it. Run turns the records into tables of loudness per frame and harmonic, learns
 * normalised shapes from the sample, fits the best one under each heard frame and sets a target
 * table from it. Smoothing then fills dips, and ApplyTimbreLevels turns the target back into
 * amplitudes on the live record, passing what it takes away to an optional remove-to note. The
 * tables are complete before the live record is written, so the sample may come from the same
 * note.
 */
#include "editing/timbre_removal.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_record.h"
#include "document/saturated_amplitude.h"
#include "editing/note_by_id.h"
#include "editing/note_edit_scope.h"
#include "editing/slice_mix_steps.h"

namespace {

// Template entries below this share of the loudest harmonic do not limit
// the fit.
constexpr float kFitFloor = 0.2f;
// The sample's shapes are learnt over windows of about this many seconds
// (two or three frames).
constexpr double kTemplateSeconds = 0.035;

struct FoundNote {
  int32_t track = -1;
  NoteRecord* note = nullptr;
  HarmonicRecord* record = nullptr;
};

// A note without analysis gives a null record, like a missing note, so callers test only record.
FoundNote FindNote(int32_t track, int32_t index)
{
  NoteRecord* note = NoteOfTrack(track, index);
  return {track, note, note != nullptr ? note->analysis.get() : nullptr};
}

// Null for a mask that selects every harmonic of the record, else the mask.
const uint8_t* MaskOrNoneFor(const uint8_t* mask, const HarmonicRecord& record)
{
  if (mask == nullptr) return nullptr;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    if (mask[h] == 0) return mask;
  }
  return nullptr;
}

// The sample's loudness shapes, each normalised to its loudest harmonic:
// one row of 48 entries per template.
class TimbreTemplates {
 public:
  // first and end are rows of the table, counted from the record's first frame, and the range must
  // not be empty, as the mean divides by its length. Each window length adds its own shapes, from
  // single frames up to the longest average asked for.
  void Learn(const HarmonicRecord& source, const LoudnessTable& table, int32_t first, int32_t end,
             const uint8_t* mask, int32_t windows)
  {
    for (int32_t window = 1; window <= windows; ++window) {
      double mean = 0.0;
      for (int32_t p = first; p < end; ++p) mean += WindowMeanTotalLoudness(table, p, source, mask, window);
      mean /= end - first;
      for (int32_t p = first; p < end; ++p) {
        const double total = WindowMeanTotalLoudness(table, p, source, mask, window);
        // Leaves out pauses and bursts: at a mean of 100, totals above 50 and below 200 are
        // learnt. A silent range has mean 0 and passes no frame, so it yields no template.
        if (total > mean / 2.0 && total < mean * 2.0) AddShape(source, table, p, mask, window);
      }
    }
  }

  int32_t Count() const { return static_cast<int32_t>(rows_.size() / kMaxHarmonics); }
  // The pointer holds until rows_ grows again, so rows are to be read after learning is over.
  const float* Row(int32_t m) const { return rows_.data() + static_cast<size_t>(m) * kMaxHarmonics; }

  // The template that fits under frame i of the table best and how much of
  // it fits (the largest positive K, the first template on ties); -1 when
  // none fits.
  int32_t BestFit(const LoudnessTable& table, int32_t i, int32_t harmonics, double& fit) const
  {
    int32_t best = -1;
    fit = 0.0;
    for (int32_t m = 0; m < Count(); ++m) {
      const double k = Fit(Row(m), table, i, harmonics);
      if (k > fit) {
        fit = k;
        best = m;
      }
    }
    return best;
  }

 private:
  void AddShape(const HarmonicRecord& source, const LoudnessTable& table, int32_t p, const uint8_t* mask,
                int32_t window)
  {
    double loudest = 0.0;
    for (int32_t h = 0; h < source.harmonicCount; ++h) {
      if (MaskSelects(mask, h)) loudest = std::max(loudest, WindowMeanLoudness(table, p, h, window));
    }
    // A silent window gives no shape, which also keeps the normalisation below from dividing by
    // zero.
    if (!(loudest > 0.0)) return;
    const size_t row = rows_.size();
    // Harmonics the mask leaves out stay 0 in the row; that is below kFitFloor, so they do not
    // limit the fit.
    rows_.resize(row + kMaxHarmonics, 0.0f);
    for (int32_t h = 0; h < source.harmonicCount; ++h) {
      if (MaskSelects(mask, h)) rows_[row + h] = static_cast<float>(WindowMeanLoudness(table, p, h, window) / loudest);
    }
  }

  // The smallest ratio of the frame's loudness to the template over the
  // harmonics where the template is not quiet; 0 when it has none there.
  static double Fit(const float* row, const LoudnessTable& table, int32_t i, int32_t harmonics)
  {
    double k = 0.0;
    bool any = false;
    for (int32_t h = 0; h < harmonics; ++h) {
      if (row[h] < kFitFloor) continue;
      // The smallest ratio keeps the scaled shape under the frame at each counted harmonic. A row
      // of 1.0, 0.5, 0.1 against loudness 80, 30, 0 gives 80 and 60 and skips the third, so k is
      // 60. A counted harmonic that is silent in the frame makes k 0, and BestFit passes the
      // template over.
      const double ratio = table.At(i, h) / row[h];
      k = any ? std::min(k, ratio) : ratio;
      any = true;
    }
    return k;
  }

  std::vector<float> rows_;
};

// Filled by position in RemoveNoteTimbre, so the field order must match the initializer there.
struct TimbreRequest {
  int32_t destinationTrack;
  int32_t destinationNote;
  int32_t destinationFirst;
  int32_t destinationEnd;
  const uint8_t* destinationMask;
  int32_t sourceTrack;
  float volume;
  float fadeIn;
  float fadeOut;
  int32_t sourceNote;
  int32_t sourceFirst;
  int32_t sourceEnd;
  const uint8_t* sourceMask;
  bool removeOther;
  int32_t removeTrack;
  int32_t removeNote;
  const uint8_t* removeMask;
};

class TimbreRemoval {
 public:
  explicit TimbreRemoval(const TimbreRequest& request) : r_(request) {}

  int32_t Run()
  {
    const int32_t status = Check();
    if (status != kTimbreDone) return status;
    // sample and heard show the sound before the removal, while target starts at the live levels,
    // so inside an edit scope heard and target can differ.
    const LoudnessTable sample = HarmonicLoudnessTable(*source_);
    const LoudnessTable heard = HarmonicLoudnessTable(*read_);
    LoudnessTable target = HarmonicLoudnessTable(*live_);
    if (r_.removeOther) ClearTarget(target);
    TimbreTemplates templates;
    templates.Learn(*source_, sample, sourceFirst_ - source_->firstFrame, sourceEnd_ - source_->firstFrame,
                    sourceMask_, TemplateWindows());
    FitTemplates(templates, heard, target);
    SmoothTarget(heard, target);
    if (remove_.record != nullptr && !PrepareRemoveNote()) return kTimbreRemoveTarget;
    // The fade is applied in one place: by FitTemplates when the timbre is removed, by
    // ApplyTimbreLevels when the rest is removed. Passing the frames on in both cases would fade a
    // removal twice.
    const int32_t fadeIn = r_.removeOther ? fadeInFrames_ : 0;
    const int32_t fadeOut = r_.removeOther ? fadeOutFrames_ : 0;
    ApplyTimbreLevels(*live_, target, destinationMask_, first_, end_, remove_.record, removeMask_, fadeIn, fadeOut);
    return kTimbreDone;
  }

 private:
  // Every refusal, before anything changes.
  int32_t Check()
  {
    destination_ = FindNote(r_.destinationTrack, r_.destinationNote);
    live_ = destination_.record;
    if (live_ == nullptr) return kTimbreNoSlices;
    first_ = std::max(r_.destinationFirst, live_->firstFrame);
    end_ = std::min(r_.destinationEnd, live_->endFrame);
    if (first_ >= end_) return kTimbreEmptyRange;
    read_ = EditedHarmonicRecord(*destination_.note);
    destinationMask_ = MaskOrNone(r_.destinationMask);

    const FoundNote source = FindNote(r_.sourceTrack, r_.sourceNote);
    if (source.record == nullptr) return kTimbreNoSource;
    sourceFirst_ = std::max(r_.sourceFirst, source.record->firstFrame);
    sourceEnd_ = std::min(r_.sourceEnd, source.record->endFrame);
    // Unlike an empty destination range, a sample range without frames is reported as a missing
    // source. Learn relies on this check.
    if (sourceFirst_ >= sourceEnd_) return kTimbreNoSource;
    // The note's own sound is read as it was before this removal: from the
    // scope's snapshot, else from the record itself, which is read whole
    // before anything changes.
    source_ = source.record == live_ ? read_ : source.record;
    const bool percussion = IsPercussionRecord(*live_);
    if (IsPercussionRecord(*source_) != percussion) return kTimbreNoteKinds;
    sourceMask_ = MaskOrNoneFor(r_.sourceMask, *source_);

    if (r_.removeNote >= 0) {
      remove_ = FindNote(r_.removeTrack, r_.removeNote);
      if (remove_.record == nullptr) return kTimbreRemoveTarget;
      if (IsPercussionRecord(*remove_.record) != percussion) return kTimbreNoteKinds;
      removeMask_ = MaskOrNone(r_.removeMask);
    }

    dt_ = NoteSecondsPerFrame(*destination_.note, destination_.track);
    sourceDt_ = source.record == live_ ? dt_ : NoteSecondsPerFrame(*source.note, source.track);
    fadeInFrames_ = FadeFrames(r_.fadeIn, dt_);
    fadeOutFrames_ = FadeFrames(r_.fadeOut, dt_);
    gain_ = r_.volume != 0.0f ? DbToAmplitude(r_.volume) : 1.0;
    return kTimbreDone;
  }

  // Two or three window lengths: about 35 ms of the sample.
  int32_t TemplateWindows() const
  {
    // Adding 0.5 and truncating rounds to the nearest count: 0.02 s frames give 2.25 and so 2,
    // 0.012 s frames give about 3.4, clamped to 3. A frame length that is not positive falls back
    // to 3.
    const double windows = sourceDt_ > 0.0 ? kTemplateSeconds / sourceDt_ + 0.5 : 3.0;
    return static_cast<int32_t>(std::clamp(windows, 2.0, 3.0));
  }

  bool BothMasksSelect(int32_t h) const { return MaskSelects(destinationMask_, h) && MaskSelects(sourceMask_, h); }

  // Keeping only what fits the sample starts from silence.
  void ClearTarget(LoudnessTable& target) const
  {
    // Clears frames outside the range as well, because SmoothTarget looks one frame past each end
    // and would otherwise fill from the old levels there.
    for (int32_t i = 0; i < target.frames; ++i) {
      for (int32_t h = 0; h < kMaxHarmonics; ++h) {
        if (BothMasksSelect(h)) target.At(i, h) = 0.0f;
      }
    }
  }

  void FitTemplates(const TimbreTemplates& templates, const LoudnessTable& heard, LoudnessTable& target) const
  {
    for (int32_t k = first_; k < end_; ++k) {
      const int32_t i = k - live_->firstFrame;
      double fit = 0.0;
      const int32_t m = templates.BestFit(heard, i, read_->harmonicCount, fit);
      // Without a fit the frame keeps its target: the live level when removing, silence when
      // keeping only the timbre.
      if (m < 0) continue;
      const float* row = templates.Row(m);
      const double fade = r_.removeOther ? 1.0 : FadeWeight(k, first_, end_, fadeInFrames_, fadeOutFrames_);
      for (int32_t h = 0; h < kMaxHarmonics; ++h) {
        if (!BothMasksSelect(h)) continue;
        const double heardLevel = heard.At(i, h);
        float& level = target.At(i, h);
        if (r_.removeOther) {
          // The target was cleared, so this brings back the fitted share of the harmonic, at most
          // what was heard.
          level = static_cast<float>(std::max<double>(level, std::min(heardLevel, row[h] * fit * gain_)));
        } else {
          // Subtracts from the heard level, not from the target, so a second pass over the same
          // heard sound does not take the share twice. Heard 30 with row 0.5, fit 40, full fade
          // weight and gain 1 leaves 10: a target of 25 drops to 10, one of 5 stays.
          level = static_cast<float>(std::min<double>(level, std::max(heardLevel - row[h] * fit * fade * gain_, 0.0)));
        }
      }
    }
  }

  // Fills single-frame dips of the target from its neighbours, never above
  // what was heard. A record of one frame has no neighbours.
  void SmoothTarget(const LoudnessTable& heard, LoudnessTable& target) const
  {
    const int32_t frames = target.frames;
    if (frames < 2) return;
    // Neighbours are read from a copy, so a dip just filled does not spread to the next frame.
    const LoudnessTable before = target;
    for (int32_t h = 0; h < live_->harmonicCount; ++h) {
      if (!MaskSelects(destinationMask_, h)) continue;
      for (int32_t k = first_; k < end_; ++k) {
        const int32_t i = k - live_->firstFrame;
        double neighbours = 0.0;
        if (i == 0) {
          neighbours = before.At(1, h);
        } else if (i == frames - 1) {
          neighbours = before.At(i - 1, h);
        } else {
          neighbours = (before.At(i - 1, h) + before.At(i + 1, h)) / 2.0;
        }
        // A target of 50, 0, 70 with 40 heard in the middle is filled to 40, the lower of heard
        // and the mean 60. The result can exceed the live level, but ApplyTimbreLevels does not
        // raise amplitudes.
        const double filled = std::min<double>(heard.At(i, h), neighbours);
        target.At(i, h) = static_cast<float>(std::max<double>(target.At(i, h), filled));
      }
    }
  }

  // Widens the remove-to note for what it receives; a reshape that fails
  // leaves it as it was.
  bool PrepareRemoveNote()
  {
    std::unique_ptr<HarmonicRecord> kept = DuplicateNote(remove_.record, false, false);
    if (kept == nullptr) return false;
    if (PrepareRemoveTarget(*remove_.record, *live_, first_, end_, removeMask_, dt_)) return true;
    SwapHarmonicArrays(*remove_.record, *kept);
    return false;
  }

  const TimbreRequest r_;
  FoundNote destination_;
  FoundNote remove_;
  HarmonicRecord* live_ = nullptr;
  // read_ and source_ can be the same record as live_, so live_ must not be written before the
  // tables are made.
  const HarmonicRecord* read_ = nullptr;
  const HarmonicRecord* source_ = nullptr;
  const uint8_t* destinationMask_ = nullptr;
  const uint8_t* sourceMask_ = nullptr;
  const uint8_t* removeMask_ = nullptr;
  int32_t first_ = 0;
  int32_t end_ = 0;
  int32_t sourceFirst_ = 0;
  int32_t sourceEnd_ = 0;
  int32_t fadeInFrames_ = 0;
  int32_t fadeOutFrames_ = 0;
  double dt_ = 0.0;
  double sourceDt_ = 0.0;
  double gain_ = 1.0;
};

}  // namespace

// Row 0 is the record's first frame. Layers are summed before the power is taken, so two layers of
// 50 count like one of 100. Harmonics the record lacks stay 0.
LoudnessTable HarmonicLoudnessTable(const HarmonicRecord& record)
{
  LoudnessTable table;
  table.frames = HarmonicFrameCount(record);
  table.values.assign(static_cast<std::size_t>(table.frames) * LoudnessTable::kSlots, 0.0f);
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    for (int32_t i = 0; i < table.frames; ++i) {
      double sum = 0.0;
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) sum += LayerAmplitude(record, h, l, record.firstFrame + i);
      table.At(i, h) = static_cast<float>(std::pow(sum, kLoudnessPower));
    }
  }
  return table;
}

double WindowMeanLoudness(const LoudnessTable& table, int32_t p, int32_t harmonic, int32_t window)
{
  // Integer division cuts towards zero, so window 1 covers p, window 2 covers p and p + 1, and
  // window 3 covers p - 1 to p + 1. At the start the window is shifted to begin at 0; at the end
  // it is cut short but still divided by its full length, so missing frames count as silent.
  const int32_t start = std::max(p + (1 - window) / 2, 0);
  const int32_t stop = std::min(start + window, table.frames);
  double sum = 0.0;
  for (int32_t i = start; i < stop; ++i) sum += table.At(i, harmonic);
  return sum / window;
}

double WindowMeanTotalLoudness(const LoudnessTable& table, int32_t p, const HarmonicRecord& record,
                               const uint8_t* mask, int32_t window)
{
  double total = 0.0;
  for (int32_t h = 0; h < record.harmonicCount; ++h) {
    if (MaskSelects(mask, h)) total += WindowMeanLoudness(table, p, h, window);
  }
  return total;
}

void ApplyTimbreLevels(HarmonicRecord& record, const LoudnessTable& target, const uint8_t* mask, int32_t first,
                       int32_t end, HarmonicRecord* removeTo, const uint8_t* removeMask, int32_t fadeInFrames,
                       int32_t fadeOutFrames)
{
  first = std::max(first, record.firstFrame);
  end = std::min(end, record.endFrame);
  for (int32_t j = first; j < end; ++j) {
    const double e = FadeWeight(j, first, end, fadeInFrames, fadeOutFrames);
    const bool receives = removeTo != nullptr && HasFrame(*removeTo, j);
    for (int32_t k = 0; k < record.harmonicCount; ++k) {
      if (!MaskSelects(mask, k)) continue;
      double s = 0.0;
      for (int32_t l = 0; l < record.layerCounts[k]; ++l) s += LayerAmplitude(record, k, l, j);
      // A silent harmonic has nothing to lower, and the factor below divides by s.
      if (s == 0.0) continue;
      const double t = std::pow(static_cast<double>(target.At(j - record.firstFrame, k)), kAmplitudePower);
      // One factor for the harmonic keeps its layers in proportion. Layers of 60 and 40 with a
      // target amplitude of 50 get 0.5 at full weight and become 30 and 20; at weight 0.5 the
      // factor is 0.75.
      const double g = ((1.0 - e) * s + t * e) / s;
      for (int32_t l = 0; l < record.layerCounts[k]; ++l) {
        const uint16_t a = LayerAmplitude(record, k, l, j);
        const uint16_t lowered = SaturatedAmplitude(a * g);
        // Levels go down or stay, so a target above the current level changes nothing.
        if (lowered >= a) continue;
        StoreLayerAmplitude(record, k, l, j, lowered);
        if (receives && MaskSelects(removeMask, k)) {
          // The difference between the old and the stored level is handed on to the same harmonic,
          // layer and frame. removeTo needs room for that layer, for which Run calls
          // PrepareRemoveNote first.
          StoreLayerAmplitude(*removeTo, k, l, j, LayerAmplitude(*removeTo, k, l, j) + (a - lowered));
        }
      }
    }
  }
}

int32_t RemoveNoteTimbre(int32_t destinationTrack, int32_t destinationNote, int32_t destinationFirst,
                         int32_t destinationEnd, const uint8_t* destinationMask, int32_t sourceTrack, float volume,
                         float fadeIn, float fadeOut, int32_t sourceNote, int32_t sourceFirst, int32_t sourceEnd,
                         const uint8_t* sourceMask, bool removeOther, int32_t removeTrack, int32_t removeNote,
                         const uint8_t* removeMask)
{
  const TimbreRequest request{destinationTrack, destinationNote, destinationFirst, destinationEnd, destinationMask,
                              sourceTrack,      volume,          fadeIn,           fadeOut,        sourceNote,
                              sourceFirst,      sourceEnd,       sourceMask,       removeOther,    removeTrack,
                              removeNote,       removeMask};
  return TimbreRemoval(request).Run();
}
