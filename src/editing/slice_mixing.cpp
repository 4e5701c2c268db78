/*
 * Blends frames of a source record into a frame range of a destination record, using three views
 * of the destination: read is how it was, work is where the result is built, live is the record
 * the note owns. SliceMix::Run checks the request, keeps copies of the records concerned, builds
 * the result in work, cross-fades work against read into live and then rebuilds phases. Steps that
 * can fail come before the cross-fade, and once the copies exist a failure goes through Fail,
 * which puts them back. A script effect can run between slices, so the records are checked again
 * after it.
 */
#include "editing/slice_mixing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "document/harmonic_record.h"
#include "document/level_helpers.h"
#include "document/note_accessors.h"
#include "document/note_list.h"
#include "document/note_record.h"
#include "document/rip_list.h"
#include "document/saturated_amplitude.h"
#include "document/track_store.h"
#include "editing/note_by_id.h"
#include "editing/note_edit_scope.h"
#include "editing/pending_note_changes.h"
#include "editing/phase_continuity.h"
#include "editing/scripting_hooks.h"
#include "editing/slice_mix_steps.h"
#include "editing/slice_values.h"

namespace {

// A note taking part in a mix: where it was found and its record, which
// is found again by pointer (and id) after script code ran.
struct MixedNote {
  int32_t track = -1;
  int32_t index = -1;
  // Dereferenced only before an effect runs; afterwards the note is looked up afresh, since script
  // code may have moved the notes of the track.
  const NoteRecord* note = nullptr;
  HarmonicRecord* record = nullptr;
};

// Callers test record alone: it stays null when the track, index or note cannot be found, and also
// when the note exists without a record.
MixedNote FindMixedNote(int32_t track, int32_t index)
{
  MixedNote found;
  found.track = ResolveTrack(track);
  if (found.track < 0 || index < 0) return found;
  found.note = NoteOfTrack(found.track, index);
  if (found.note == nullptr) return found;
  found.index = index;
  found.record = found.note->analysis.get();
  return found;
}

bool HoldsRecord(const NoteRecord* note, const HarmonicRecord* record)
{
  return note != nullptr && note->analysis.get() == record;
}

// Whether the note's track still holds its record (at any index).
bool StillHolds(const MixedNote& mixed)
{
  // The old index is a cheap first try. The search below covers a script that inserted or deleted
  // notes in front of this one, which shifts its index while the note still owns the same record.
  if (HoldsRecord(NoteOfTrack(mixed.track, mixed.index), mixed.record)) return true;
  const TrackRecord* track = TrackAt(mixed.track);
  if (track == nullptr) return false;
  const NoteArray& notes = track->noteArrays[0];
  return std::any_of(notes.notes.get(), notes.notes.get() + notes.count,
                     [&](const NoteRecord& note) { return HoldsRecord(&note, mixed.record); });
}

// Who owns a record the mix changes or reads.
enum class Holder { Note, ScopeSnapshot, ScopeMixCopy };

// What the loops of the mix rely on: the frame range, the harmonic count and the layer counts.
// Equal shapes mean that frame and layer indices worked out earlier still fit; changed levels or
// frequencies do not show up here.
struct RecordShape {
  int32_t firstFrame = 0;
  int32_t endFrame = 0;
  uint8_t harmonicCount = 0;
  std::array<uint8_t, kMaxHarmonics> layerCounts{};

  static RecordShape Of(const HarmonicRecord& record)
  {
    RecordShape shape;
    shape.firstFrame = record.firstFrame;
    shape.endFrame = record.endFrame;
    shape.harmonicCount = record.harmonicCount;
    std::copy(record.layerCounts, record.layerCounts + kMaxHarmonics, shape.layerCounts.begin());
    return shape;
  }
  friend bool operator==(const RecordShape&, const RecordShape&) = default;
};

// The records a mix changes or reads, each with a copy taken before the mix
// changed anything, so that a mix that fails part-way puts every one back;
// and their shapes, which script code run during the mix must leave alone.
class MixedRecords {
 public:
  // False when the copy could not be made.
  bool Keep(HarmonicRecord* record, Holder holder, const MixedNote& note = {})
  {
    // A null record is a part the mix does not have, such as no remove-to note, and counts as
    // success.
    if (record == nullptr) return true;
    // A record can arrive twice, for example when the remove-to note is also the source. It is
    // kept once, under the holder named first.
    for (const Kept& kept : kept_) {
      if (kept.record == record) return true;
    }
    std::unique_ptr<HarmonicRecord> copy = DuplicateNote(record, false, false);
    if (copy == nullptr) return false;
    kept_.push_back({record, std::move(copy), holder, note, {}});
    return true;
  }

  // Must run after the mix has done its own reshaping and before the first effect call; taken
  // earlier, the widening in ReshapeForSource would look like a change made by the script.
  void NoteShapes()
  {
    for (Kept& kept : kept_) kept.shape = RecordShape::Of(*kept.record);
  }

  // Every record is still where it was, with the shape noted.
  bool Intact() const
  {
    // StillHeld has to be asked first: it compares addresses without touching the record, while
    // taking the shape reads it, which is not allowed once the script has deleted it.
    return std::all_of(kept_.begin(), kept_.end(),
                       [](const Kept& kept) { return StillHeld(kept) && RecordShape::Of(*kept.record) == kept.shape; });
  }

  // Puts back every record that still exists.
  void Restore()
  {
    for (Kept& kept : kept_) {
      // The arrays are exchanged and the record object stays where it is, so its owner and other
      // pointers to it remain valid. The changed arrays end up in the copy and go away with
      // clear(). A record that lost its holder is skipped because its pointer may dangle.
      if (StillHeld(kept)) SwapHarmonicArrays(*kept.record, *kept.copy);
    }
    kept_.clear();
  }

 private:
  struct Kept {
    HarmonicRecord* record = nullptr;
    std::unique_ptr<HarmonicRecord> copy;
    Holder holder = Holder::Note;
    MixedNote note;
    RecordShape shape;
  };

  static bool StillHeld(const Kept& kept)
  {
    switch (kept.holder) {
      case Holder::ScopeSnapshot:
        return noteEditScope().snapshot.get() == kept.record;
      case Holder::ScopeMixCopy:
        return noteEditScope().mixCopy.get() == kept.record;
      case Holder::Note:
        break;
    }
    return StillHolds(kept.note);
  }

  std::vector<Kept> kept_;
};

// Filled by position in MixNoteSlices, so the field order must match the initializer there;
// neighbouring int32_t fields swapped by mistake would still compile. The masks, effect and
// effectContext are borrowed pointers that must outlive Run.
struct MixRequest {
  int32_t destinationTrack;
  int32_t destinationNote;
  int32_t destinationFirst;
  int32_t destinationEnd;
  const uint8_t* destinationMask;
  int32_t sourceTrack;
  float thisVolume;
  float volume;
  float fadeIn;
  float fadeOut;
  float transposeBy;
  int32_t sourceNote;
  int32_t sourceFirst;
  int32_t sourceEnd;
  const uint8_t* sourceMask;
  uint8_t components;
  int32_t stretch;
  void* effect;
  void* effectContext;
  int32_t removeTrack;
  int32_t removeNote;
  int32_t removeFirst;
  int32_t removeEnd;
  const uint8_t* removeMask;
};

double GainOf(float db) { return db != 0.0f ? DbToAmplitude(db) : 1.0; }

// The live value moved towards the cross-faded value F work + R read: never
// past it, never away from it.
double Towards(double live, double work, double read, double fade)
{
  // With work 100, read 200 and fade 0.5 the goal is 150: a live value of 180 comes down to 150,
  // while one of 120 is already past it and stays. If work equals read, the min branch applies and
  // live is lowered to that value when it lies above.
  const double mixed = fade * work + (1.0 - fade) * read;
  return work > read ? std::max(live, mixed) : std::min(live, mixed);
}

class SliceMix {
 public:
  explicit SliceMix(const MixRequest& request) : r_(request) {}

  int32_t Run()
  {
    int32_t status = Check();
    if (status != kMixDone) return status;
    // No restore here: so far records have only been copied, not changed. From the next step on a
    // failure has to go through Fail.
    if (!KeepRecords()) return kMixNoMemory;
    if (!ChooseRecords()) return Fail(kMixNoMemory);
    if (Has(kSliceHarmonics)) ScaleNoteAmplitudes(*work_, *read_, first_, end_, destinationMask_, thisGain_);
    if (usableSource_) {
      status = MixSource();
      if (status != kMixDone) return Fail(status);
    }
    Transpose();
    // The last step that can refuse. It comes before CrossFade because FadeLayer adds removed
    // level straight into the target's layers, which must have their place by then.
    if (remove_.record != nullptr &&
        !PrepareRemoveTarget(*remove_.record, *live_, r_.removeFirst, r_.removeEnd, removeMask_, dt_)) {
      return Fail(kMixRemoveTarget);
    }
    CrossFade();
    RebuildPhases();
    return kMixDone;
  }

 private:
  bool Has(uint8_t component) const { return (r_.components & component) != 0; }

  int32_t Fail(int32_t status)
  {
    records_.Restore();
    return status;
  }

  // The checks that need no work, so that a refused mix changes nothing.
  int32_t Check()
  {
    destination_ = FindMixedNote(r_.destinationTrack, r_.destinationNote);
    live_ = destination_.record;
    if (live_ == nullptr) return kMixNoSlices;
    first_ = std::max(r_.destinationFirst, live_->firstFrame);
    end_ = std::min(r_.destinationEnd, live_->endFrame);
    if (first_ >= end_) return kMixEmptyRange;
    if (r_.stretch != 0) return kMixStretch;
    destinationMask_ = MaskOrNone(r_.destinationMask);
    sourceMask_ = MaskOrNone(r_.sourceMask);
    removeMask_ = MaskOrNone(r_.removeMask);
    dt_ = NoteSecondsPerFrame(*destination_.note, destination_.track);
    thisGain_ = GainOf(r_.thisVolume);
    gain_ = GainOf(r_.volume);
    pitchFactor_ = std::pow(2.0, r_.transposeBy / 12.0);
    harmonicNote_ = !IsPercussionRecord(*live_);

    source_ = FindMixedNote(r_.sourceTrack, r_.sourceNote);
    const HarmonicRecord* source = source_.record;
    // A missing source, an empty range or one that misses the source's frames is not an error. The
    // mix then leaves out MixSource and goes on with the steps that concern the destination alone.
    usableSource_ = source != nullptr && r_.sourceFirst < r_.sourceEnd && r_.sourceFirst < source->endFrame &&
                    r_.sourceEnd > source->firstFrame;
    if (usableSource_ && IsPercussionRecord(*source) != !harmonicNote_) return kMixNoteKinds;
    sameNote_ = usableSource_ && source == live_;

    // A negative index means no remove-to note, while an index that leads to no record is refused.
    if (r_.removeNote >= 0) {
      remove_ = FindMixedNote(r_.removeTrack, r_.removeNote);
      if (remove_.record == nullptr) return kMixRemoveTarget;
      if (IsPercussionRecord(*remove_.record) != !harmonicNote_) return kMixNoteKinds;
    }
    return kMixDone;
  }

  // Copies of every record the mix may change, and the scope it works in.
  bool KeepRecords()
  {
    NoteEditScope& scope = noteEditScope();
    // The scope counts only when it is open for this very record and holds both a snapshot and a
    // mix copy. A scope on another note leaves the mix working outside it.
    inScope_ = NoteEditScopeRecord() == live_ && scope.snapshot != nullptr && scope.mixCopy != nullptr;
    if (!records_.Keep(live_, Holder::Note, destination_)) return false;
    if (inScope_ && (!records_.Keep(scope.snapshot.get(), Holder::ScopeSnapshot) ||
                     !records_.Keep(scope.mixCopy.get(), Holder::ScopeMixCopy))) {
      return false;
    }
    // The source is kept although it is only read, because Intact can watch just the records in
    // this list and an effect could reshape it. A source that is the destination is covered by
    // live_.
    if (usableSource_ && !sameNote_ && !records_.Keep(source_.record, Holder::Note, source_)) return false;
    return records_.Keep(remove_.record, Holder::Note, remove_);
  }

  // The read and work records: the scope's snapshot and mix copy (widened to
  // the live record's counts), else the live record itself.
  bool ChooseRecords()
  {
    if (inScope_) {
      read_ = noteEditScope().snapshot.get();
      work_ = noteEditScope().mixCopy.get();
      // FadeLayer later reads work at the layer indices of live without a test, so work may not
      // have fewer layers than live.
      if (!WidenTo(*work_, live_->layerCounts, live_->harmonicCount)) return false;
    } else {
      read_ = work_ = live_;
    }
    // These are the layers the destination had before the mix. Source layers that are appended get
    // the slots after them, so prior_[h] is also the index of the first appended layer of harmonic
    // h.
    for (int32_t h = 0; h < kMaxHarmonics; ++h) prior_[h] = h < read_->harmonicCount ? read_->layerCounts[h] : 0;
    return true;
  }

  // Reshapes a record to at least the layer counts given for its first
  // `harmonics` harmonics and at least that many harmonics; nothing when it
  // has them already.
  bool WidenTo(HarmonicRecord& record, const uint8_t* layers, int32_t harmonics)
  {
    uint8_t wanted[kMaxHarmonics] = {};
    bool widen = harmonics > record.harmonicCount;
    for (int32_t h = 0; h < kMaxHarmonics; ++h) {
      // Starting from the record's own counts means that a harmonic never shrinks: with own counts
      // 2 and 1 and requested counts 1 and 3, the record is reshaped to 2 and 3.
      wanted[h] = h < record.harmonicCount ? record.layerCounts[h] : 0;
      if (h < harmonics && layers[h] > wanted[h]) {
        wanted[h] = layers[h];
        widen = true;
      }
    }
    if (!widen) return true;
    return ResizeNote(record, -1, std::max<int32_t>(record.harmonicCount, harmonics), wanted, dt_);
  }

  int32_t MixSource()
  {
    // Outside the scope read_ and work_ still point at live_. Once harmonics are mixed, or the
    // note is its own source, writing one frame could change what a later frame reads, so both
    // become private copies.
    if (!inScope_ && (Has(kSliceHarmonics) || sameNote_)) {
      readCopy_ = DuplicateNote(live_, false, false);
      workCopy_ = DuplicateNote(live_, false, false);
      if (readCopy_ == nullptr || workCopy_ == nullptr) return kMixNoMemory;
      read_ = readCopy_.get();
      work_ = workCopy_.get();
    }
    // When the note is its own source, its slices come from the read record, so frames already
    // mixed are not picked up again.
    source_.record = sameNote_ ? read_ : source_.record;
    dtS_ = sameNote_ ? dt_ : NoteSecondsPerFrame(*source_.note, source_.track);
    // The negated test catches NaN along with zero and negative values; dtS_ is a divisor in
    // MixSlices.
    if (!(dtS_ > 0.0)) dtS_ = dt_;
    // Goes before ReshapeForSource, which sizes the layers from the lowered prior counts.
    DropSilentPriorLayers();
    if (Has(kSliceHarmonics)) {
      const int32_t status = ReshapeForSource();
      if (status != kMixDone) return status;
    }
    return MixSlices();
  }

  int32_t MixedHarmonicCount() const { return std::max(work_->harmonicCount, source_.record->harmonicCount); }

  // Lowers the prior layer counts of the masked harmonics by the trailing
  // layers that are silent in the work record over the whole range.
  void DropSilentPriorLayers()
  {
    const auto silent = [this](int32_t h, int32_t l) {
      for (int32_t d = first_; d < end_; ++d) {
        if (LayerAmplitude(*work_, h, l, d) != 0) return false;
      }
      return true;
    };
    // Only trailing layers can go, because a count describes the leading ones: of 3 layers,
    // silence in the last two lowers the count to 1, while silence in the first alone leaves 3.
    // rangeSilent_ stays true if no masked harmonic has a layer left.
    rangeSilent_ = true;
    for (int32_t h = 0; h < MixedHarmonicCount(); ++h) {
      if (!MaskSelects(destinationMask_, h)) continue;
      while (prior_[h] > 0 && silent(h, prior_[h] - 1)) --prior_[h];
      if (prior_[h] > 0) rangeSilent_ = false;
    }
  }

  // Makes room in the work and live records for what the source brings.
  int32_t ReshapeForSource()
  {
    const HarmonicRecord& source = *source_.record;
    const int32_t harmonics = MixedHarmonicCount();
    // With pitch mixed as well, the source layers get slots of their own behind the prior ones:
    // prior 2 and source 3 need 5. Otherwise no slots are added for them, so 2 stays 2, except
    // that a harmonic without layers gets one if the source has any.
    const bool appendLayers = Has(kSlicePitch) && harmonicNote_;
    uint8_t wanted[kMaxHarmonics] = {};
    for (int32_t h = 0; h < harmonics; ++h) {
      if (!MaskSelects(destinationMask_, h)) continue;
      const int32_t sourceLayers = h < source.harmonicCount ? source.layerCounts[h] : 0;
      int32_t count = prior_[h] + (appendLayers ? sourceLayers : 0);
      if (!appendLayers && sourceLayers > 0) count = std::max(count, 1);
      // Checked before the narrowing cast, which would wrap a sum such as 200 + 100 to 44.
      if (count > kMaxLayers) return kMixTooManyLayers;
      wanted[h] = static_cast<uint8_t>(count);
    }
    const uint32_t key = TrackRipKey(destination_.track);
    // Reported while the live record still has its old layer counts. A silent range or a track
    // without a rip key is not reported.
    if (!rangeSilent_ && key != kNoRipKey) {
      RecordPendingNoteChange(key, *live_, kPendingHarmonicCount | kPendingLayerCounts, true);
    }
    // Both records must grow together: CrossFade walks the layers of live and reads the same
    // indices in work.
    if (!WidenAndFill(*work_, wanted, harmonics)) return kMixNoMemory;
    if (live_ != work_ && !WidenAndFill(*live_, wanted, harmonics)) return kMixNoMemory;
    return kMixDone;
  }

  bool WidenAndFill(HarmonicRecord& record, const uint8_t* layers, int32_t harmonics)
  {
    if (!WidenTo(record, layers, harmonics)) return false;
    FillLayerPhases(record, dt_);
    return true;
  }

  // The read record's level at d over the masked harmonics' prior layers.
  double PriorLevel(int32_t d) const
  {
    double sum = 0.0;
    for (int32_t h = 0; h < read_->harmonicCount; ++h) {
      if (!MaskSelects(destinationMask_, h)) continue;
      for (int32_t l = 0; l < prior_[h]; ++l) sum += LayerAmplitude(*read_, h, l, d);
    }
    return sum;
  }

  // The source slice as the effect sees it.
  SliceValues ReadSlice(int32_t s) const
  {
    const HarmonicRecord& source = *source_.record;
    SliceValues values;
    values.fundamental = FundamentalAt(source, s);
    values.formantPitch = ReferenceFundamentalAt(source, s);
    values.pan = PanAt(source, s);
    values.harmonicCount = source.harmonicCount;
    for (int32_t j = 0; j < source.harmonicCount; ++j) {
      const int32_t layers = source.layerCounts[j];
      // A harmonic that is masked out or has no layers keeps zeros but still holds its slot, so an
      // index into harmonics is the harmonic's own index for the effect too.
      if (!MaskSelects(sourceMask_, j) || layers == 0) continue;
      double frequencies = 0.0;
      double amplitudes = 0.0;
      for (int32_t l = 0; l < layers; ++l) {
        frequencies += LayerFrequency(source, j, l, s);
        amplitudes += LayerAmplitude(source, j, l, s);
      }
      // Layers count equally for the frequency while their amplitudes add up: layers of 440 and
      // 444 Hz with amplitudes 100 and 50 become 442 Hz and 150 at gain 1 without transposition.
      // The fundamental above stays untransposed, as pitchFactor_ is handed to MixSliceFundamental
      // separately.
      values.harmonics[j].frequency = static_cast<float>(frequencies / layers * pitchFactor_);
      values.harmonics[j].amplitude = static_cast<float>(amplitudes * gain_);
      values.level += values.harmonics[j].amplitude;
    }
    return values;
  }

  // Hands the slice to the effect; false (with a script exception set) when
  // it failed or changed the notes being mixed.
  bool ApplyEffect(SliceValues& values, int32_t s) const
  {
    if (r_.effect == nullptr) return true;
    editing::ScriptingHooks& hooks = editing::scriptingHooks();
    // Seconds from the start of the source record, not of the mixed range: slice 130 of a record
    // that begins at frame 100 with 0.01 s frames is at 0.3 s.
    const double time = (s - source_.record->firstFrame) * dtS_;
    if (!hooks.CallSliceEffect(values, r_.effect, r_.effectContext, r_.components, time)) return false;
    // The raw record pointers may be used again only after this test, since the effect is script
    // code that could have deleted or reshaped a note.
    if (records_.Intact()) return true;
    hooks.RaiseRuntimeError(kEffectChangedNotesMessage);
    return false;
  }

  int32_t MixSlices()
  {
    HarmonicRecord& source = *source_.record;
    const int32_t stop = std::min(r_.sourceEnd, source.endFrame);
    const int32_t start = std::max(r_.sourceFirst, source.firstFrame);
    // Fundamental, formant pitch and pan belong to a whole frame, so a mix of a few harmonics must
    // not shift them for the others. They are mixed if neither mask is set, or if the destination
    // is unmasked and its range was silent.
    const bool wholeNotes = (destinationMask_ == nullptr && sourceMask_ == nullptr) ||
                            (rangeSilent_ && destinationMask_ == nullptr);
    records_.NoteShapes();
    for (int32_t d = first_; d < end_; ++d) {
      // Maps by elapsed time and rounds to the nearest slice. With sourceFirst 40, first_ 100, dt_
      // 0.01 and dtS_ 0.02, frame 104 reads slice 42. As s does not fall while d grows, the loop
      // can end at stop, but a slice before start may be followed by usable ones.
      const int32_t s = r_.sourceFirst + static_cast<int32_t>((d - first_) * dt_ / dtS_ + 0.5);
      if (s >= stop) break;
      if (s < start) continue;
      const double existing = PriorLevel(d);
      const SliceValues before = ReadSlice(s);
      SliceValues after = before;
      if (!ApplyEffect(after, s)) return kMixEffectFailed;
      const double level = after.level;
      const double e = existing * thisGain_;
      // The source's share of the summed level: 100 against an existing 300 gives 0.25. If the sum
      // is zero both sides weigh the same, which avoids dividing by zero.
      const double w = e + level == 0.0 ? 0.5 : level / (e + level);
      if (wholeNotes) {
        if (harmonicNote_ && Has(kSlicePitch)) MixSliceFundamental(*work_, *read_, d, after, pitchFactor_, w);
        if (harmonicNote_ && Has(kSliceFormantPitch)) MixSliceFormantPitch(*work_, *read_, d, after, w);
        if (Has(kSlicePanning)) MixSlicePan(*work_, *read_, d, after, w);
      }
      SliceHarmonicMix mix;
      mix.destinationMask = destinationMask_;
      mix.sourceMask = sourceMask_;
      mix.priorCounts = prior_;
      mix.existingLevel = Has(kSliceHarmonics) ? e : existing;
      mix.gain = gain_;
      mix.pitchFactor = pitchFactor_;
      mix.before = &before;
      mix.after = &after;
      mix.components = r_.components;
      MixSliceHarmonics(*work_, *read_, d, source, s, mix);
      // If harmonics and pitch are mixed into a sounding range, the source has layers of its own
      // and the old frequencies are not blended here. They are blended by w when harmonics are not
      // mixed or the range was silent.
      if (Has(kSlicePitch) && (!Has(kSliceHarmonics) || rangeSilent_) && harmonicNote_) {
        MixLayerFrequencies(*work_, *read_, d, destinationMask_, source, s, pitchFactor_, w, sourceMask_, after);
      }
    }
    return kMixDone;
  }

  // Transposes the work record over the range (unless pitch is mixed).
  void Transpose()
  {
    // With pitch mixed, MixSlices passes pitchFactor_ on to the mixing steps, so it is not applied
    // again here.
    if (r_.transposeBy == 0.0f || Has(kSlicePitch) || !harmonicNote_) return;
    for (int32_t d = first_; d < end_; ++d) {
      const bool insideRead = HasFrame(*read_, d);
      if (insideRead) StoreFundamental(*work_, d, static_cast<float>(FundamentalAt(*read_, d) * pitchFactor_));
      for (int32_t h = 0; h < work_->harmonicCount; ++h) {
        if (!MaskSelects(destinationMask_, h)) continue;
        for (int32_t l = 0; l < work_->layerCounts[h]; ++l) {
          // The fundamental has to be stored first: a layer the read record lacks takes its
          // partial from the work record's fundamental, which by now is transposed. In frames
          // outside read the work fundamental is used as it stands.
          const double frequency = insideRead && HasLayer(*read_, h, l)
                                       ? LayerFrequency(*read_, h, l, d) * pitchFactor_
                                       : HarmonicPartialFrequency(*work_, h, FundamentalAt(*work_, d));
          StoreLayerFrequency(*work_, h, l, d, static_cast<float>(frequency));
        }
      }
    }
  }

  void CrossFade()
  {
    const int32_t fadeInFrames = FadeFrames(r_.fadeIn, dt_);
    const int32_t fadeOutFrames = FadeFrames(r_.fadeOut, dt_);
    for (int32_t q = first_; q < end_; ++q) {
      const double fade = FadeWeight(q, first_, end_, fadeInFrames, fadeOutFrames);
      if (harmonicNote_) {
        StoreFundamental(*live_, q, static_cast<float>(Towards(FundamentalAt(*live_, q), FundamentalAt(*work_, q),
                                                               FundamentalAt(*read_, q), fade)));
        StoreReferenceFundamental(
            *live_, q,
            static_cast<float>(Towards(ReferenceFundamentalAt(*live_, q), ReferenceFundamentalAt(*work_, q),
                                       ReferenceFundamentalAt(*read_, q), fade)));
      }
      StorePan(*live_, q, RoundPan(Towards(PanAt(*live_, q), PanAt(*work_, q), PanAt(*read_, q), fade)));
      for (int32_t h = 0; h < live_->harmonicCount; ++h) {
        if (!MaskSelects(destinationMask_, h)) continue;
        for (int32_t l = 0; l < live_->layerCounts[h]; ++l) FadeLayer(h, l, q, fade);
      }
    }
  }

  void FadeLayer(int32_t h, int32_t l, int32_t q, double fade)
  {
    // A layer the source brought has no counterpart in read, so it fades in from level 0 and from
    // the harmonic's partial frequency.
    const bool readHas = HasLayer(*read_, h, l);
    const double work = LayerAmplitude(*work_, h, l, q);
    const double read = readHas ? LayerAmplitude(*read_, h, l, q) : 0.0;
    const double live = LayerAmplitude(*live_, h, l, q);
    const double mixed = SaturatedAmplitude(work * fade + read * (1.0 - fade));
    if (work < read) {
      // Live is taken down only as far as needed, and just that difference is handed on. With read
      // 200, work 100 and fade 0.5 the goal is 150: live 200 gives 50 to the remove-to note, live
      // 120 stays and gives nothing.
      StoreLayerAmplitude(*live_, h, l, q, std::min(live, mixed));
      if (live > mixed) HandToRemoveTarget(h, l, q, live - mixed);
    } else {
      StoreLayerAmplitude(*live_, h, l, q, std::max(live, mixed));
    }
    const float workFrequency = LayerFrequency(*work_, h, l, q);
    if (!harmonicNote_) {
      // Percussion records take the work frequency as it is, without the fade.
      StoreLayerFrequency(*live_, h, l, q, workFrequency);
    } else {
      const double readFrequency = readHas ? LayerFrequency(*read_, h, l, q)
                                           : HarmonicPartialFrequency(*read_, h, FundamentalAt(*read_, q));
      StoreLayerFrequency(*live_, h, l, q,
                          static_cast<float>(Towards(LayerFrequency(*live_, h, l, q), workFrequency, readFrequency, fade)));
    }
    SetHarmonicPhasePair(*live_, h, q, GetHarmonicPhasePair(work_, h, q, l), l);
  }

  // Adds level the mix took from the live record to the remove-to note.
  void HandToRemoveTarget(int32_t h, int32_t l, int32_t q, double amount)
  {
    HarmonicRecord* target = remove_.record;
    if (target == nullptr || !MaskSelects(removeMask_, h)) return;
    StoreLayerAmplitude(*target, h, l, q, LayerAmplitude(*target, h, l, q) + amount);
  }

  // Rebuilds the phases of the range (widened to what the scope touched)
  // after a pitch change.
  void RebuildPhases()
  {
    if ((r_.transposeBy == 0.0f && !Has(kSlicePitch)) || !harmonicNote_) return;
    int32_t start = first_;
    int32_t stop = end_;
    // The touched range grows to a union: if the scope has noted 100 to 200, a mix of 180 to 260
    // rebuilds and notes 100 to 260.
    if (inScope_) {
      NoteEditScope& scope = noteEditScope();
      start = std::min(start, scope.touchedFirstFrame);
      stop = std::max(stop, scope.touchedEndFrame);
      scope.touchedFirstFrame = start;
      scope.touchedEndFrame = stop;
    }
    start = std::max(start, live_->firstFrame);
    stop = std::min(stop, live_->endFrame);
    const float dt = static_cast<float>(dt_);
    for (int32_t h = 0; h < live_->harmonicCount; ++h) {
      if (!MaskSelects(destinationMask_, h) || (usableSource_ && !MaskSelects(sourceMask_, h))) continue;
      for (int32_t l = 0; l < live_->layerCounts[h]; ++l) {
        // Layers that were there before follow the read record at the same index, as do all layers
        // when there is no usable source. Those from prior_[h] on follow the source below, with
        // prior_[h] subtracted to get the source's layer index.
        if (!usableSource_ || l < prior_[h]) {
          RecomputeLayerPhases(*live_, h, l, start, stop, read_, dt, dt, 0.0f, h, l, start, nullptr,
                               destination_.track);
          continue;
        }
        // Because of the scope, start may lie before first_, which can put the matching source
        // frame below 0. The deficit then moves the layer's start instead: sourceFirst 5, first_
        // 100 and start 90 give -5, so the layer starts at 95 with source frame 0.
        int32_t from = r_.sourceFirst + (start - first_);
        const int32_t layerStart = start - std::min(from, 0);
        from = std::max(from, 0);
        RecomputeLayerPhases(*live_, h, l, layerStart, stop, source_.record, dt, static_cast<float>(dtS_), 0.0f, h,
                             l - prior_[h], from, nullptr, destination_.track);
      }
    }
  }

  const MixRequest r_;
  MixedNote destination_;
  MixedNote source_;  // its record becomes the read record when it is the destination
  MixedNote remove_;
  // These three do not own their records. Outside the scope read_ and work_ equal live_ unless
  // MixSource has replaced them with readCopy_ and workCopy_, so code that writes work_ may be
  // writing the live record.
  HarmonicRecord* live_ = nullptr;
  HarmonicRecord* read_ = nullptr;
  HarmonicRecord* work_ = nullptr;
  std::unique_ptr<HarmonicRecord> readCopy_;
  std::unique_ptr<HarmonicRecord> workCopy_;
  MixedRecords records_;
  bool inScope_ = false;
  bool usableSource_ = false;
  bool sameNote_ = false;
  bool harmonicNote_ = true;
  // Meaningful only after DropSilentPriorLayers has run, and so only with a usable source.
  bool rangeSilent_ = true;
  int32_t first_ = 0;
  int32_t end_ = 0;
  const uint8_t* destinationMask_ = nullptr;
  const uint8_t* sourceMask_ = nullptr;
  const uint8_t* removeMask_ = nullptr;
  double dt_ = 0.0;
  double dtS_ = 0.0;
  double thisGain_ = 1.0;
  double gain_ = 1.0;
  double pitchFactor_ = 1.0;
  uint8_t prior_[kMaxHarmonics] = {};
};

}  // namespace

int32_t MixNoteSlices(int32_t destinationTrack, int32_t destinationNote, int32_t destinationFirst,
                      int32_t destinationEnd, const uint8_t* destinationMask, int32_t sourceTrack, float thisVolume,
                      float volume, float fadeIn, float fadeOut, float transposeBy, int32_t sourceNote,
                      int32_t sourceFirst, int32_t sourceEnd, const uint8_t* sourceMask, uint8_t components,
                      int32_t stretch, void* effect, void* effectContext, int32_t removeTrack, int32_t removeNote,
                      int32_t removeFirst, int32_t removeEnd, const uint8_t* removeMask)
{
  const MixRequest request{destinationTrack, destinationNote, destinationFirst, destinationEnd, destinationMask,
                           sourceTrack,      thisVolume,      volume,           fadeIn,         fadeOut,
                           transposeBy,      sourceNote,      sourceFirst,      sourceEnd,      sourceMask,
                           components,       stretch,         effect,           effectContext,  removeTrack,
                           removeNote,       removeFirst,     removeEnd,        removeMask};
  // A SliceMix serves one request: its prior counts, pointers and kept copies are not reset after
  // Run.
  return SliceMix(request).Run();
}
