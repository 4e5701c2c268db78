/*
 * Matches notes against another note's pitch times the transfer factor, and stretches the matches
 * until they cover that note. FindOverlappingNotes first narrows the notes to an index window; the
 * searches then compare pitches frame by frame inside it, using NoteFrameSpan to turn a Rip frame
 * into a frame of each note's own record. ExtendTargetPitchNotes takes the collected matches in
 * start order, closes the gaps between them, and has the added frames filled from the note. The
 * early exits of the loops hold only while the notes are sorted by start time.
 */
#include "editing/transfer_partners.h"

#include <algorithm>
#include <cmath>

#include "document/harmonic_record.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "editing/harmonic_transfer.h"
#include "notes/note_split.h"

namespace {

// Notes that start or end closer than this count as touching, seconds.
constexpr double kTimeTolerance = 0.001;
// How far back by start time the overlap search looks, seconds.
constexpr double kLookBack = 30.0;
// The relative tolerance of a partner's pitch and its floor.
constexpr float kToleranceDivisor = 17.317154f;
// The floor takes over for targets below about 103.9 Hz (6 * 17.317154), where the relative
// tolerance would be narrower than 6 Hz.
constexpr float kToleranceFloor = 6.0f;  // Hz

// The note when it has a record, with its overlap window; null otherwise.
const NoteRecord* AnalysedNoteAndWindow(int32_t note, int32_t& first, int32_t& last)
{
  // The window is written even when null is returned: for a missing note both ends are the note's
  // own index.
  FindOverlappingNotes(note, first, last);
  const NoteRecord* n = CurrentRipNote(note);
  return n != nullptr && n->analysis ? n : nullptr;
}

// Gives the partner's frames from firstNew on (count of them) the note's
// pitch times the factor, its pan and the partial frequencies of that pitch.
void FollowNoteInFrames(NoteRecord& partner, const NoteRecord& note, int32_t firstNew, int32_t count)
{
  HarmonicRecord& record = *partner.analysis;
  const HarmonicRecord& source = *note.analysis;
  const NoteFrameSpan partnerSpan = FrameSpanOf(partner);
  const NoteFrameSpan noteSpan = FrameSpanOf(note);
  const float u = TransferFactor();
  for (int32_t k = firstNew; k < firstNew + count; ++k) {
    const int32_t pf = partnerSpan.RecordFrame(record, k);
    const int32_t nf = noteSpan.RecordFrame(source, k);
    // Frames that either record does not cover keep what they had.
    if (pf < 0 || nf < 0) continue;
    const float fundamental = u * NoteFrequencyAtFrame(&source, nf);
    WVSetNotePitchAtFrame(&record, pf, false, fundamental);
    SetOriginalPitchAtFrame(&record, pf, u * OriginalPitchAtFrame(&source, nf));
    if (!record.pan.empty() && !source.pan.empty()) {
      // The pan array starts at the record's first frame, so the absolute frame number has to be
      // made relative.
      record.pan[static_cast<size_t>(pf - record.firstFrame)] = GetNotePanAtFrame(&source, nf);
    }
    for (int32_t h = 0; h < record.harmonicCount; ++h) {
      // Harmonics count from 0 but partials from 1, so h = 0 is the fundamental. All layers of a
      // harmonic get the same frequency.
      const float frequency = PartialFrequency(1, static_cast<float>(h + 1), record.inharmonicity, fundamental);
      for (int32_t l = 0; l < record.layerCounts[h]; ++l) {
        WVSetHarmonicFrequency(&record, static_cast<uint32_t>(h), pf, l, frequency);
      }
    }
  }
}

}  // namespace

int32_t NoteFrameSpan::RecordFrame(const HarmonicRecord& record, int32_t ripFrame) const
{
  // This test cannot be left to the range check below: the cast truncates towards zero, so at
  // ratio 1 the frame just before the start would give -1 + 0.5 = -0.5 and pass as frame 0.
  if (ripFrame < start) return -1;
  // With start 100 and ratio 2, Rip frame 103 gives 3 / 2 + 0.5 = 2, and Rip frame 102 gives 1.5,
  // cut to 1.
  const auto frame = static_cast<int32_t>(static_cast<double>(ripFrame - start) / ratio + 0.5);
  return frame >= record.firstFrame && frame < record.endFrame ? frame : -1;
}

NoteFrameSpan FrameSpanOf(const NoteRecord& note)
{
  NoteFrameSpan where;
  // RecordFrame divides by the ratio, so one that is not positive is replaced by 1.
  const float ratio = NoteStretchRatio(note, -1);
  where.ratio = ratio > 0.0f ? ratio : 1.0;
  where.start = SecondsToFrame(-1, note.start);
  // A note without a record gets span 0. Otherwise 50 record frames at ratio 1.5 span 75 Rip
  // frames.
  const int32_t frames = note.analysis ? HarmonicFrameCount(*note.analysis) : 0;
  where.span = static_cast<int32_t>(frames * where.ratio + 0.5);
  return where;
}

bool TakesPartInTransfer(NoteRecord& note)
{
  return note.analysis != nullptr && !IsPercussionNote(note) && IsNoteInstrumentEnabled(note, -1);
}

void FindOverlappingNotes(int32_t note, int32_t& first, int32_t& last)
{
  first = last = note;
  const NoteRecord* n = CurrentRipNote(note);
  if (n == nullptr) return;
  const double start = n->start + kTimeTolerance;
  // A note that ended too early does not stop the search, since one starting still earlier may be
  // long enough to reach in. Only the 30 s limit ends it. For a note starting at 10.0, another
  // ending at 10.0005 merely touches, while one ending at 10.002 overlaps.
  for (int32_t j = note - 1; j >= 0; --j) {
    NoteRecord& other = *CurrentRipNote(j);
    if (!TakesPartInTransfer(other)) continue;
    if (start >= other.start + kLookBack) break;
    if (start < other.end) first = j;
  }
  const int32_t count = CurrentRipNoteCount();
  for (int32_t j = note + 1; j < count; ++j) {
    NoteRecord& other = *CurrentRipNote(j);
    if (!TakesPartInTransfer(other)) continue;
    // Later notes start no earlier than this one, so none of them can overlap either.
    if (other.start >= n->end - kTimeTolerance) break;
    last = j;
  }
}

bool IsWithinTransferTolerance(float difference, float frequency)
{
  // At 440 Hz the limit is about 25.4 Hz; at 80 Hz it is the 6 Hz floor. The limit itself is
  // already outside, and a negative difference never matches.
  return difference >= 0.0f && difference < std::max(frequency / kToleranceDivisor, kToleranceFloor);
}

HarmonicRecord* FindTargetPitchPartner(int32_t note, int32_t ripFrame, int32_t recordFrame, int32_t startFrame,
                                       int32_t endFrame, int32_t first, int32_t last, int32_t& partner,
                                       int32_t& partnerFrame)
{
  partner = -1;
  partnerFrame = 0;
  const NoteRecord* n = CurrentRipNote(note);
  if (n == nullptr || !n->analysis) return nullptr;
  const float target = NoteFrequencyAtFrame(n->analysis.get(), recordFrame) * TransferFactor();
  HarmonicRecord* best = nullptr;
  float bestDifference = -1.0f;
  for (int32_t j = std::max(first, 0); j <= last; ++j) {
    NoteRecord* other = CurrentRipNote(j);
    if (other == nullptr) break;
    if (j == note || !TakesPartInTransfer(*other)) continue;
    const NoteFrameSpan where = FrameSpanOf(*other);
    // A note that is already over is passed by, but one starting at or after the end finishes the
    // search, because the order is by start and not by end.
    if (where.start + where.span <= startFrame) continue;
    if (where.start >= endFrame) break;
    const int32_t frame = where.RecordFrame(*other->analysis, ripFrame);
    if (frame < 0) continue;
    const float difference = std::fabs(NoteFrequencyAtFrame(other->analysis.get(), frame) - target);
    // A negative best difference means no candidate yet. The comparison is strict, so of two
    // equally close notes the lower index wins.
    if (bestDifference < 0.0f || bestDifference > difference) {
      partner = j;
      partnerFrame = frame;
      bestDifference = difference;
      best = other->analysis.get();
    }
  }
  // Testing the closest candidate is enough: when it is out of tolerance, so are the others.
  return best != nullptr && IsWithinTransferTolerance(bestDifference, target) ? best : nullptr;
}

std::vector<uint32_t> CollectTargetPitchNotes(int32_t note)
{
  std::vector<uint32_t> found;
  int32_t first = 0;
  int32_t last = 0;
  const NoteRecord* n = AnalysedNoteAndWindow(note, first, last);
  if (n == nullptr) return found;
  const NoteFrameSpan own = FrameSpanOf(*n);
  const int32_t e0 = own.start;
  const int32_t e1 = own.start + own.span;
  const float u = TransferFactor();
  for (int32_t j = first; j <= last; ++j) {
    NoteRecord& other = *CurrentRipNote(j);
    if (j == note || !TakesPartInTransfer(other)) continue;
    const NoteFrameSpan where = FrameSpanOf(other);
    const int32_t end = where.start + where.span;
    if (end <= e0) continue;
    if (where.start >= e1) break;
    bool matches = true;
    // One frame out of tolerance rejects the note; frames outside its record do not count against
    // it.
    for (int32_t k = std::max(e0, where.start); matches && k < std::min(e1, end); ++k) {
      const int32_t frame = where.RecordFrame(*other.analysis, k);
      if (frame < 0) continue;
      // This is the rounding of RecordFrame: 30 Rip frames into the note at ratio 1.5 gives 20.5,
      // cut to record frame 20.
      const auto ownFrame = static_cast<int32_t>(static_cast<double>(k - e0) / own.ratio + 0.5);
      const float target = NoteFrequencyAtFrame(n->analysis.get(), ownFrame) * u;
      matches = IsWithinTransferTolerance(std::fabs(NoteFrequencyAtFrame(other.analysis.get(), frame) - target),
                                          target);
    }
    if (!matches) continue;
    found.push_back(static_cast<uint32_t>(j));
    if (found.size() == static_cast<size_t>(kMaxTargetPitchNotes)) break;
  }
  return found;
}

bool HasTargetPitchPartnerThroughout(uint32_t note)
{
  const auto index = static_cast<int32_t>(note);
  int32_t first = 0;
  int32_t last = 0;
  const NoteRecord* n = AnalysedNoteAndWindow(index, first, last);
  if (n == nullptr) return false;
  const NoteFrameSpan own = FrameSpanOf(*n);
  for (int32_t c = 0; c < own.span; ++c) {
    const int32_t frame = own.RecordFrame(*n->analysis, own.start + c);
    if (frame < 0) continue;
    int32_t partner = -1;
    int32_t partnerFrame = 0;
    // Each frame is searched afresh, so different notes may serve as the partner in different
    // parts of the note.
    if (FindTargetPitchPartner(index, own.start + c, frame, own.start, own.start + own.span, first, last, partner,
                               partnerFrame) == nullptr) {
      return false;
    }
  }
  return true;
}

bool ExtendNoteForTransfer(uint32_t partner, uint32_t note, bool atEnd, float seconds)
{
  NoteRecord* p = CurrentRipNote(static_cast<int32_t>(partner));
  const NoteRecord* n = CurrentRipNote(static_cast<int32_t>(note));
  if (p == nullptr || n == nullptr || !p->analysis || !n->analysis) return false;
  // The offset is counted in seconds from the partner's start: 0 to grow at the front, its present
  // length to grow at the end.
  const double offset = atEnd ? static_cast<double>(p->end) - p->start : 0.0;
  const int32_t added = ExtendNote(*p, !atEnd, -1, offset, seconds, 0.0f);
  if (added == 0) return true;
  if (added < 0) return false;
  // The span is taken after ExtendNote, so the record's frame count includes the added frames and
  // they are subtracted to find the old length. At the end, with start 100, 40 old and 10 added
  // frames and ratio 1.5, the new Rip frames begin at 160 and number 15.
  const NoteFrameSpan where = FrameSpanOf(*p);
  const int32_t before = HarmonicFrameCount(*p->analysis) - added;
  const int32_t firstNew = where.start + (atEnd ? static_cast<int32_t>(before * where.ratio + 0.5) : 0);
  FollowNoteInFrames(*p, *n, firstNew, static_cast<int32_t>(added * where.ratio + 0.5));
  return true;
}

bool ExtendTargetPitchNotes(int32_t note)
{
  std::vector<uint32_t> found = CollectTargetPitchNotes(note);
  if (found.empty()) return false;
  auto startOf = [](uint32_t j) { return CurrentRipNote(static_cast<int32_t>(j))->start; };
  auto endOf = [](uint32_t j) { return CurrentRipNote(static_cast<int32_t>(j))->end; };
  // The gap search below needs the partners in start order; equal starts keep their index order.
  std::stable_sort(found.begin(), found.end(), [&](uint32_t a, uint32_t b) { return startOf(a) < startOf(b); });

  const NoteRecord& n = *CurrentRipNote(note);
  // A gap of a full frame is closed and one clearly shorter stays: at 0.010 s per frame the limit
  // is 0.009 s.
  const double gap = TrackAt(-1)->secondsPerFrame - kTimeTolerance;
  const auto self = static_cast<uint32_t>(note);
  // The front partner starts earliest, so it alone decides whether the note's beginning is
  // uncovered.
  if (startOf(found.front()) - n.start > gap) {
    ExtendNoteForTransfer(found.front(), self, false, startOf(found.front()) - n.start);
  }
  // Each gap is closed by the partner that reaches furthest before it, so
  // that a partner lying inside another does not leave the gap open.
  float reach = 0.0f;
  uint32_t reaching = found.front();
  for (size_t i = 0; i < found.size(); ++i) {
    if (endOf(found[i]) > reach) {
      reach = endOf(found[i]);
      reaching = found[i];
    }
    // After the last partner the note's own end is the target. If the note ends at 5.0 and
    // partners run 1.0 to 4.0 and 2.0 to 3.0, the first still reaches furthest and is lengthened
    // by 1.0.
    const float next = i + 1 < found.size() ? startOf(found[i + 1]) : n.end;
    if (next - reach > gap) {
      ExtendNoteForTransfer(reaching, self, true, next - reach);
      // The end is read again because the extension may have moved it; if it did not, the reach
      // stays as it was.
      reach = std::max(reach, endOf(reaching));
    }
  }
  return true;
}
