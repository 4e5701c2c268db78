/*
 * Scores short notes against their neighbours, interpolates small tables, derives a frame multiple
 * for low notes, shortens path texts and handles two small pieces of menu and dialog input. The
 * two scores share one path: the track's first note array is looked up, notes without a record are
 * filtered out, and every other note is weighed against the short one. The frame multiple is found
 * by asking the spacing search repeatedly, which reads a note table built once. The rest stand
 * alone, and the note scores take no lock themselves.
 */
#include "notes/note_misc.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "audio/recording_input_menu.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "notes/note_rows.h"

namespace {

constexpr float kOverlapShortSeconds = 0.15f;
constexpr float kOverlapStep = 0.25f;
constexpr float kShadowShortSeconds = 0.5f;
constexpr float kShadowLongSeconds = 0.2f;
constexpr float kShadowStartSeconds = 0.2f;
constexpr float kShadowLengthFactor = 2.5f;
constexpr int32_t kShadowSemitones = 19;
constexpr float kNoSpacingFrequency = 40000.0f;
constexpr int32_t kNoteTableSize = 128;
constexpr float kLowNoteFrequency = 82.5f;
constexpr double kSpectrumRate = 22050.0;
constexpr char16_t kEllipsis[] = u"...";
constexpr int32_t kEllipsisLength = 3;

// Null when the track does not exist; AnalysedNote accepts that null, so the scores need no check
// of their own before their loops.
const NoteArray* TrackNotes(int32_t track)
{
  const TrackRecord* record = TrackAt(track);
  return record != nullptr ? &record->noteArrays[0] : nullptr;
}

// The note when it exists and has a record.
const NoteRecord* AnalysedNote(const NoteArray* notes, uint32_t index)
{
  if (notes == nullptr || index >= static_cast<uint32_t>(notes->count)) return nullptr;
  const NoteRecord& note = notes->notes[index];
  return note.analysis != nullptr ? &note : nullptr;
}

float Length(const NoteRecord& note) { return note.end - note.start; }

const std::array<float, kNoteTableSize>& NoteFrequencies()
{
  static const std::array<float, kNoteTableSize> table = [] {
    std::array<float, kNoteTableSize> frequencies{};
    for (int32_t k = 0; k < kNoteTableSize; ++k) {
      // The offset of 9 puts 13.75 Hz at k = 9, so k = 69 gives 13.75 x 2^5 = 440 Hz.
      frequencies[static_cast<size_t>(k)] = static_cast<float>(13.75 * std::pow(2.0, (k - 9) / 12.0));
    }
    return frequencies;
  }();
  return table;
}

// The largest power of two not above value, 2 below 4, 16384 for
// 16384 .. 32767 and 32768 beyond.
int32_t PowerOfTwoAtMost(int32_t value)
{
  if (value < 4) return 2;
  if (value >= 32768) return 32768;
  int32_t power = 4;
  while (power * 2 <= value) power *= 2;
  return power;
}

}  // namespace

double InterpolatePolynomial(const double* xs, const double* ys, int32_t n, double& errorEstimate, double x)
{
  errorEstimate = 0.0;
  if (n <= 0) return 0.0;
  int32_t nearest = 0;
  for (int32_t i = 1; i < n; ++i) {
    if (std::fabs(x - xs[i]) < std::fabs(x - xs[nearest])) nearest = i;
  }
  // The window is nearest - 2 .. nearest + 1, clipped to the table. With n = 10 and nearest = 5 it
  // starts at 3 and holds 4 points, which is what the fixed arrays have room for.
  const int32_t first = std::max(0, nearest - 2);
  const int32_t count = std::min(n, nearest + 2) - first;
  std::array<double, 4> c{};
  std::array<double, 4> d{};
  for (int32_t i = 0; i < count; ++i) c[static_cast<size_t>(i)] = d[static_cast<size_t>(i)] = ys[first + i];
  double estimate = ys[nearest];
  // Neville's tableau: each column narrows the differences C (up) and D
  // (down); the path takes the one that keeps it centred on the nearest x.
  int32_t path = nearest - first - 1;
  for (int32_t m = 1; m < count; ++m) {
    // i must run upwards: c[i + 1] still holds the previous column when it is read, and c[i] is
    // overwritten only after its last use.
    for (int32_t i = 0; i < count - m; ++i) {
      const double below = xs[first + i] - x;
      const double above = xs[first + i + m] - x;
      const double gap = below - above;
      if (gap == 0.0) return estimate;
      const double ratio = (c[static_cast<size_t>(i + 1)] - d[static_cast<size_t>(i)]) / gap;
      d[static_cast<size_t>(i)] = above * ratio;
      c[static_cast<size_t>(i)] = below * ratio;
    }
    // When the nearest point is the window's first, path is -1 and the test holds for each column,
    // so c[0] is taken and d is not indexed below 0.
    errorEstimate = 2 * (path + 1) < count - m ? c[static_cast<size_t>(path + 1)] : d[static_cast<size_t>(path--)];
    estimate += errorEstimate;
  }
  return estimate;
}

float ShortNoteOverlapScore(int32_t track, uint32_t note)
{
  const NoteArray* notes = TrackNotes(track);
  const NoteRecord* shortNote = AnalysedNote(notes, note);
  // A note of exactly 0.15 s passes both this test and the one for its neighbours, so two such
  // notes count for each other.
  if (shortNote == nullptr || Length(*shortNote) > kOverlapShortSeconds) return 0.0f;
  float score = 0.0f;
  for (uint32_t i = 0; i < static_cast<uint32_t>(notes->count); ++i) {
    const NoteRecord* other = AnalysedNote(notes, i);
    if (i == note || other == nullptr || Length(*other) < kOverlapShortSeconds) continue;
    // Strict comparisons: a note that only touches the short one's start or end adds nothing.
    if (other->end > shortNote->start && other->start < shortNote->end) score += kOverlapStep;
  }
  return std::min(1.0f, score);
}

float ShadowedShortNoteScore(int32_t track, uint32_t note)
{
  const NoteArray* notes = TrackNotes(track);
  const NoteRecord* shortNote = AnalysedNote(notes, note);
  if (shortNote == nullptr || Length(*shortNote) > kShadowShortSeconds) return 0.0f;
  const int32_t pitch = NoteRowRoundedPitch(*shortNote);
  const float length = Length(*shortNote);
  float score = 0.0f;
  for (uint32_t i = 0; i < static_cast<uint32_t>(notes->count); ++i) {
    const NoteRecord* other = AnalysedNote(notes, i);
    if (i == note || other == nullptr) continue;
    const float otherLength = Length(*other);
    const int32_t otherPitch = NoteRowRoundedPitch(*other);
    // The other note must be strictly lower and louder, and at least 2.5 times as long; equal
    // pitch or level does not count.
    if (otherLength < kShadowLongSeconds || length * kShadowLengthFactor > otherLength ||
        NoteRowCachedLevel(*other) <= NoteRowCachedLevel(*shortNote) ||
        std::fabs(other->start - shortNote->start) > kShadowStartSeconds || otherPitch < pitch - kShadowSemitones ||
        otherPitch >= pitch) {
      continue;
    }
    const float lengthRatio = std::min(4.0f, otherLength / length);
    // The ratio lies between 2.5 and 4 here, so a term stays within 0 .. 1. At ratio 2.5 and 12
    // semitones it is 1 - 0.25 x 2.5 x 12 / 19, about 0.61; at ratio 4 and 19 semitones it is 0.
    score += 1.0f - 0.25f * lengthRatio * static_cast<float>(pitch - otherPitch) / kShadowSemitones;
  }
  return std::min(1.0f, score);
}

float NoteFrequencyForSpacing(float spacing, float factor)
{
  // Written as a negation so that a NaN factor is turned away too.
  if (!(factor > 0.0f)) return kNoSpacingFrequency;
  const std::array<float, kNoteTableSize>& frequencies = NoteFrequencies();
  // Semitone distances in Hz grow with k, so the first match is the lowest note that fits.
  for (size_t k = 0; k + 1 < frequencies.size(); ++k) {
    if ((frequencies[k + 1] - frequencies[k]) / factor >= spacing) return frequencies[k];
  }
  return kNoSpacingFrequency;
}

FrameMultiple FrameMultipleForLowNotes()
{
  float frameDuration = 0.0f;
  SetDefaultFrameDuration(frameDuration);
  // The + 1 makes up for truncation: a product of 255.99 becomes 255 and then 256, where 255 alone
  // would give 128.
  const int32_t size = PowerOfTwoAtMost(static_cast<int32_t>(frameDuration * kSpectrumRate) + 1);
  float spacing = static_cast<float>(kSpectrumRate / 2.0 / size);
  int32_t multiple = 1;
  // With a size of 256 the spacing starts near 43.07 Hz and the search answers about 740 Hz, then
  // 370, 185, 92.5 and 46.2 as it halves. That ends the loop at a multiple of 16, or 4096 / 22050,
  // about 0.186 s.
  while (NoteFrequencyForSpacing(spacing, 1.0f) > kLowNoteFrequency) {
    spacing /= 2.0f;
    multiple *= 2;
  }
  return {multiple, size * multiple / kSpectrumRate};
}

void ShortenPathText(Text16* text, int32_t length, int32_t maxLength)
{
  if (length <= maxLength) return;
  maxLength = std::max(0, maxLength);
  // A copy is needed because the result is written over text while its parts are still read.
  const std::u16string original(text, static_cast<size_t>(length));
  const size_t slash = original.rfind(u'/');
  const std::u16string_view last =
      slash == std::u16string::npos ? std::u16string_view(original) : std::u16string_view(original).substr(slash);
  const int32_t lastLength = static_cast<int32_t>(last.size());
  std::u16string shortened;
  // True when fewer than 3 units remain beside the last component, too few for the dots. It also
  // covers a text without a slash, whose last component is longer than maxLength.
  if (maxLength - lastLength + 1 < 4) {
    shortened = std::u16string(kEllipsis) + std::u16string(last);
  } else {
    // For "/music/live/take.wav" and 16 units, the last component takes 9 and the dots 3, leaving
    // 4: "/mus.../take.wav".
    shortened = original.substr(0, static_cast<size_t>(maxLength - kEllipsisLength - lastLength)) + kEllipsis +
                std::u16string(last);
  }
  shortened.resize(std::min(shortened.size(), static_cast<size_t>(maxLength)));
  std::copy(shortened.begin(), shortened.end(), text);
  // The terminator fits in place, as the result is shorter than the old text.
  text[shortened.size()] = u'\0';
}

void SelectRecordingInputIndex(int32_t index)
{
  RecordingInputMenu& menu = recordingInputMenu();
  if (menu.firstListShown && index < menu.firstCount) {
    menu.firstListChosen = true;
    menu.firstSelected = index;
  } else {
    menu.firstListChosen = false;
    // Index counts on through both lists: with 3 entries shown in the first, index 4 is entry 1 of
    // the second. With the first list hidden, nothing is subtracted.
    menu.secondSelected = index - (menu.firstListShown ? menu.firstCount : 0);
  }
}

bool EnterKeyDialogFilter(const DialogKeyEvent& event, int16_t& item)
{
  const bool keyEvent = event.kind == 3 || event.kind == 5;
  const bool enterKey = event.characterCode == 3 || event.characterCode == 10;
  // item keeps its old value when the event is not taken.
  if (!keyEvent || !enterKey) return false;
  item = 1;
  return true;
}
