/*
 * Builds timed effect items, attaches them to cached note images, and turns them into changes of
 * opacity, width, colour and particles as columns are drawn. The adding functions stamp an item
 * with the view clock and append it to an image; highlights first drop the item of the same kind
 * and short flag, so a repeated call restarts a highlight instead of stacking it. While drawing,
 * ApplyNoteAnimations runs an image's items in list order over one ColumnChanges, each seeing what
 * earlier ones left. The items belong to shared images guarded by NoteImageLock, so functions that
 * add several items hold it once and pass false for takeLock inward.
 */
#include "view/note_animations.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "audio/playback_commands.h"
#include "document/note_record.h"
#include "document/track_store.h"
#include "platform/engine_locks.h"
#include "platform/key_state.h"
#include "platform/tasks.h"
#include "theory/chord_tables.h"
#include "theory/notation_refs.h"
#include "view/note_image_cache.h"
#include "view/smooth_scroll_zoom.h"
#include "view/view_clock.h"

// PulseLevel in the drawing pass moves the start of each of these two on once its duration has
// passed, so they are written while drawing too and not just at engine start.
NoteAnimation SelectionPulse;
NoteAnimation TransferPulse;

namespace {

constexpr int32_t kFadeInDuration = 400;
constexpr int32_t kFadeOutDuration = 100;
constexpr int32_t kSweepDuration = 80;
constexpr int32_t kShortSweepDuration = 20;
// Counted from the long sweep's start, not its end: the long sweep runs from 0 to 80 and the short
// one from 50 to 70, so both are on the note at once.
constexpr int32_t kShortSweepDelay = 50;
constexpr int32_t kFlashDuration = 400;
constexpr int32_t kShortHighlightDuration = 100;
constexpr int32_t kHighlightDuration = 400;
constexpr int32_t kSelectionPulseDuration = 100;
constexpr int32_t kTransferPulseDuration = 50;

// How far outside its window (seconds) a chord highlight still reaches.
constexpr double kWindowMargin = 0.2;

// Adds modulo 2^31, so the result is never negative; the sum is unsigned because signed overflow
// would be undefined. For example, 0x7fffffff plus 1 masks to 0.
int32_t ClockAfter(int32_t time, int32_t delay)
{
  return static_cast<int32_t>((static_cast<uint32_t>(time) + static_cast<uint32_t>(delay)) & 0x7fffffffu);
}

// Leaves flags, from and to at 0, so a caller that wants a repeating or removable item must set
// the flags afterwards, as InitViewAnimations does.
NoteAnimation TimedItem(int32_t kind, int32_t delay, int32_t duration)
{
  NoteAnimation item;
  item.kind = kind;
  item.start = ClockAfter(ViewClockCentiseconds(), delay);
  item.duration = duration;
  return item;
}

// The short flag set here does more than pick the duration: ApplyHighlight reads it to choose
// between a steady highlight and one that swells and fades behind the play position.
NoteAnimation HighlightItem(int32_t kind, bool shortItem, float from, float to)
{
  NoteAnimation item;
  item.kind = kind;
  item.flags = shortItem ? kAnimationShort : 0;
  item.from = from;
  item.to = to;
  item.start = ViewClockCentiseconds();
  item.duration = shortItem ? kShortHighlightDuration : kHighlightDuration;
  return item;
}

// Compares just the short bit of the flags and ignores the window and start. A short and a long
// highlight of one kind can therefore sit on a note together, while a new window replaces the old
// one.
bool SameKindAndLength(const NoteAnimation& a, const NoteAnimation& b)
{
  return a.kind == b.kind && (a.flags & kAnimationShort) == (b.flags & kAnimationShort);
}

// Puts the item on the note's existing image in place of one of its kind
// and length; false when the note has no image.
bool ReplaceHighlight(const NoteRecord& note, const NoteAnimation& item)
{
  NoteImage* image = FindNoteImage(note, 0);
  if (image == nullptr) return false;
  // Removal comes first so that the replaced item's place is free again; an image at its limit of
  // items would otherwise refuse the new one.
  RemoveNoteAnimationsIf(*image, [&item](const NoteAnimation& old) { return SameKindAndLength(old, item); });
  AppendNoteAnimation(*image, item);
  return true;
}

// One item per set bit 0x01..0x08, of kinds firstKind..firstKind + 3.
bool AddFlagHighlights(const NoteRecord& note, int32_t firstKind, uint8_t bits, bool shortItem, float from,
                       float to)
{
  // Tested apart from the bits, so that a note with an image answers true even when no bit is set
  // and a walk over a chord's notes goes on.
  if (FindNoteImage(note, 0) == nullptr) return false;
  // With firstKind 6 and bits 0x05 this adds kinds 6 and 8.
  for (int32_t bit = 0; bit < 4; ++bit) {
    if ((bits & (1u << bit)) != 0) ReplaceHighlight(note, HighlightItem(firstKind + bit, shortItem, from, to));
  }
  return true;
}

// Walks a slot's notes, stopping at the first that has no image (or is
// gone).
template <typename Add>
void ForSlotNotesWithImages(const ChordSlot& slot, Add add)
{
  for (const uint32_t member : slot.Notes()) {
    const NoteRecord* note = ScoreNote(member);
    if (note == nullptr || !add(*note)) return;
  }
}

// Looks at the short flag of every kind, chord and marker alike; HighlightSoundingChords uses it
// to tell notes it has already dealt with.
bool HasShortItem(const NoteImage& image)
{
  for (int32_t i = 0; i < image.animationCount; ++i) {
    if ((image.animations[i]->flags & kAnimationShort) != 0) return true;
  }
  return false;
}

void RemoveKindsFromAll(int32_t firstKind, int32_t lastKind, bool spareSelected)
{
  for (int32_t i = 0; i < NoteImageCount(); ++i) {
    NoteImage& image = NoteImageAt(i);
    if (spareSelected && (image.flags & kImageSelected) != 0) continue;
    RemoveNoteAnimationsIf(image, [firstKind, lastKind](const NoteAnimation& item) {
      return item.kind >= firstKind && item.kind <= lastKind;
    });
  }
}

// --- Column effects -----------------------------------------------------------------

struct KindColour {
  // Each value is the share of the way to 255 that the channel is pulled, not a colour to set: 0
  // leaves the channel as it was, so magenta raises red and blue and keeps the green.
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
};

KindColour ColourOfKind(int32_t kind)
{
  switch (kind) {
    case 6: return {1, 0, 1};   // magenta
    case 7: return {0, 0, 1};   // blue
    case 8: return {1, 1, 1};   // white
    case 9: return {0, 1, 1};   // cyan
    case 10: return {0, 1, 0};  // green
    case 11: return {0, 1, 1};  // cyan
    case 12: return {1, 0, 0};  // red
    case 13: return {1, 1, 1};  // white
    case 14: return {1, 0.3f, 0};  // orange
    case 15: return {1, 0, 1};     // magenta
    case 16: return {1, 0.7f, 0};  // amber
    case 17: return {1, 0, 0};     // red
    default: return {};            // the chord member has no colour
  }
}

// Clamping happens in long, before the narrowing cast, so that a value outside 0 to 255 saturates
// instead of wrapping.
uint8_t ToChannel(double value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// An amount of 0 keeps the channel and 1 gives 255; a channel of 55 with amount 0.5 becomes 55 +
// 100 = 155.
uint8_t PullToWhite(uint8_t channel, double amount) { return ToChannel(channel + (255.0 - channel) * amount); }

void PullColour(ColumnChanges& changes, KindColour colour, double amount)
{
  changes.red = PullToWhite(changes.red, amount * colour.red);
  changes.green = PullToWhite(changes.green, amount * colour.green);
  changes.blue = PullToWhite(changes.blue, amount * colour.blue);
}

// Kinds 6..9 colour one quarter of the note's columns each.
bool InKindQuarter(int32_t kind, int32_t columnCount, int32_t column)
{
  if (kind < kAnimationChordRole || kind > kAnimationChordRole + 3) return true;
  // For 40 columns, column 25 gives 25 * 4 / 40 = 2, the quarter of kind 8. An image without
  // columns counts as the first quarter, which avoids dividing by zero.
  const int32_t quarter = columnCount > 0 ? std::clamp(column * 4 / columnCount, 0, 3) : 0;
  return quarter == kind - kAnimationChordRole;
}

// The strength h of a chord highlight at the column's time: 0 outside
// the window and its margin; outside the window itself reduced by the
// distance. False when the column lies beyond the margin.
bool WindowedStrength(const NoteAnimation& item, double time, double& strength)
{
  if (time < item.from - kWindowMargin || time > item.to + kWindowMargin) return false;
  const double distance = time < item.from ? item.from - time : (time > item.to ? time - item.to : 0.0);
  if (distance > 0.0) strength *= std::max(kWindowMargin - distance / kWindowMargin, 0.0);
  return true;
}

void ApplyHighlight(const NoteAnimation& item, double f, double h, int32_t columnCount, const AnimatedColumn& column,
                    ColumnChanges& changes)
{
  // Marker kinds 14 to 17 keep a width weight in `from`, not a time, so they must not go through
  // the window test.
  const bool chordKind = item.kind <= kAnimationRelatedChord + 3;
  double strength = h;
  if (chordKind && !WindowedStrength(item, column.time, strength)) return;
  const bool shortItem = (item.flags & kAnimationShort) != 0;
  // A short highlight acts just on columns the play position has passed, so it spreads along the
  // note with playback. Returning here leaves `highlighted` untouched, and the selection pulse may
  // still act on the column.
  if (shortItem && (!column.played || column.time >= column.playPosition)) return;

  const KindColour colour = ColourOfKind(item.kind);
  const bool coloured = InKindQuarter(item.kind, columnCount, column.column);
  // Kept because the particle branch at the end works the column's colour out again from this
  // state, after the pulled colour has gone to the particle.
  const ColumnChanges before = changes;
  // Set even where the kind colours another quarter of the note, so the pulse stays off over the
  // whole highlighted stretch.
  changes.highlighted = true;
  // A long highlight is steady: it pulls by the full amount for as long as it lasts and ignores
  // the strength.
  if (!shortItem) {
    if (coloured) PullColour(changes, colour, 1.0);
    if (!chordKind && column.played) changes.halfWidth += 0.2f * item.from;
  } else {
    if (coloured) PullColour(changes, colour, strength);
    if (chordKind) {
      // At strength 0.5 this widens the half band by 10 * 0.5 + 0.5 = 5.5.
      changes.halfWidth += static_cast<float>(10.0 * strength + 0.5);
    } else {
      // At strength 0.5 with a weight of 50 this adds 2.5 + 0.5 + 10 = 13.
      changes.halfWidth += static_cast<float>(5.0 * strength + 0.5) + 0.2f * item.from;
    }
  }

  if (!column.particles || column.loudness == 0.0f) return;
  const float strengthFactor = shortItem && !column.selectionOnly ? 3.0f : 1.0f;
  changes.particle = true;
  // Several items on one column share a single particle: it keeps the greatest strength among them
  // but takes the colour of the last one applied.
  changes.particleStrength = std::max(changes.particleStrength, column.loudness * strengthFactor);
  changes.particleRed = changes.red;
  changes.particleGreen = changes.green;
  changes.particleBlue = changes.blue;
  // For the chord member and role kinds the particle carries the colour.
  if (item.kind <= kAnimationChordRole + 3) {
    const double fade = 1.0 - f;
    changes.red = ToChannel(before.red + (255.0 - changes.red) * colour.red * fade);
    changes.green = ToChannel(before.green + (255.0 - changes.green) * colour.green * fade);
    changes.blue = ToChannel(before.blue + (255.0 - changes.blue) * colour.blue * fade);
  }
}

}  // namespace

// --- Adding and removing items -------------------------------------------------

bool AddNoteAnimation(const NoteRecord& note, int32_t row, const NoteAnimation& item, bool doNotCreate,
                      bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  NoteImage* image = FindNoteImage(note, row);
  // The image is looked up again after rendering, because the render call's result is used here
  // just as a sign of success.
  if (image == nullptr && !doNotCreate && RenderNoteRowImage(note, row, false)) image = FindNoteImage(note, row);
  if (image == nullptr) return false;
  AppendNoteAnimation(*image, item);
  return true;
}

bool AddFadeIn(const NoteRecord& note, int32_t row, int32_t delay, bool takeLock)
{
  return AddNoteAnimation(note, row, TimedItem(kAnimationFadeIn, delay, kFadeInDuration), false, takeLock);
}

bool AddFadeOut(const NoteRecord& note, int32_t row, int32_t delay, bool takeLock)
{
  return AddNoteAnimation(note, row, TimedItem(kAnimationFadeOut, delay, kFadeOutDuration), false, takeLock);
}

bool AddSweep(const NoteRecord& note, int32_t row, int32_t delay, bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  // This first item makes the image when it is missing; if that fails, the short sweep is not
  // tried, which would attempt the render again.
  const bool imaged = AddNoteAnimation(note, row, TimedItem(kAnimationSweep, delay, kSweepDuration), false, false);
  if (!imaged) return false;
  return AddNoteAnimation(note, row, TimedItem(kAnimationSweep, delay + kShortSweepDelay, kShortSweepDuration), false,
                          false);
}

bool AddFlash(const NoteRecord& note, int32_t row, int32_t delay, bool takeLock)
{
  return AddNoteAnimation(note, row, TimedItem(kAnimationFlash, delay, kFlashDuration), false, takeLock);
}

void AnimateNewNote(const NoteRecord& note, int32_t row, bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  // Without an image each call below would try to render one of its own, so the work ends here.
  if (!RenderNoteRowImage(note, row, false)) return;
  // These calls add six items (a fade-in, a flash and two sweeps of two items each), which fits
  // the eight an image can hold. The short sweeps start at 150 and 200.
  AddFadeIn(note, row, 0, false);
  AddFlash(note, row, 80, false);
  AddSweep(note, row, 100, false);
  AddSweep(note, row, 150, false);
}

void RemoveNoteAnimationsOfKind(const NoteRecord& note, int32_t row, const NoteAnimation& item, bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  NoteImage* image = FindNoteImage(note, row);
  if (image == nullptr) return;
  RemoveNoteAnimationsIf(*image, [&item](const NoteAnimation& old) { return SameKindAndLength(old, item); });
}

bool AddChordHighlight(const NoteRecord& note, uint8_t roleFlags, bool shortItem, float from, float to)
{
  // The member item doubles as the test for an image. Its kind has no colour of its own, but it
  // still widens the column when short and marks it highlighted.
  if (!ReplaceHighlight(note, HighlightItem(kAnimationChordMember, shortItem, from, to))) return false;
  return AddFlagHighlights(note, kAnimationChordRole, roleFlags, shortItem, from, to);
}

bool AddRelatedChordHighlight(const NoteRecord& note, uint8_t progressionFlags, bool shortItem, float from, float to)
{
  return AddFlagHighlights(note, kAnimationRelatedChord, progressionFlags, shortItem, from, to);
}

bool AddGroupMarker(const NoteRecord& note, uint8_t groupKind, float weight, bool shortItem)
{
  // Group kind 2 gives item kind 16; 0 and anything above 3 fall back to the general marker, 14,
  // which keeps the result within the marker kinds.
  const int32_t kind = groupKind >= 1 && groupKind <= 3 ? kAnimationGroupMarker + groupKind : kAnimationGroupMarker;
  return ReplaceHighlight(note, HighlightItem(kind, shortItem, weight, 0.0f));
}

void HighlightChordsOfNote(uint32_t note, bool shortItem, bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  ChordSlotIndices found{};
  const int32_t count = FindChordSlotsOfNote(note, found);
  const std::vector<ChordSlot>& table = ChordTable();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t index = found[static_cast<size_t>(i)];
    if (index >= table.size()) continue;
    const ChordSlot& slot = table[index];
    ForSlotNotesWithImages(slot, [&](const NoteRecord& member) {
      return AddChordHighlight(member, slot.roleFlags, shortItem, slot.start, slot.end);
    });
    for (const ChordContextLink& link : slot.context) {
      // A negative link names no slot, and a slot linked to itself is passed over so that its own
      // notes do not get related-chord items on top of their member items.
      if (link.slot < 0 || static_cast<uint32_t>(link.slot) == index) continue;
      if (static_cast<size_t>(link.slot) >= table.size()) continue;
      const ChordSlot& linked = table[static_cast<size_t>(link.slot)];
      if (linked.Notes().empty()) continue;
      ForSlotNotesWithImages(linked, [&](const NoteRecord& member) {
        // The notes belong to the linked slot, but the flags and the time window are those of the
        // slot holding the note: related chords are lit over the time of that chord, not their
        // own.
        return AddRelatedChordHighlight(member, slot.progressionFlags, shortItem, slot.start, slot.end);
      });
    }
  }
}

// A rising run of 4 members gets 12.5, 25, 37.5 and 50. A turn of 5 members with pivot 2 gets
// about 16.7, 33.3, 50, 33.3 and 16.7. The rising run wins when both flags are set. The member
// must lie below memberCount, which keeps the divisor past the pivot at 2 or more.
float HarmonyGroupMarkerWeight(uint8_t groupFlags, int32_t pivot, int32_t member, int32_t memberCount)
{
  const double rising = 50.0 * (member + 1);
  double weight = 0.0;
  if ((groupFlags & kLineRisingRun) != 0) {
    weight = rising / memberCount;
  } else if ((groupFlags & kLineFallingTurn) != 0) {
    weight = member > pivot ? (memberCount - member) * 50.0 / (memberCount - pivot) : rising / (pivot + 1);
  }
  if ((groupFlags & kLineFast) != 0) weight += 50.0;
  return static_cast<float>(weight);
}

void MarkHarmonyGroupOfNote(uint32_t note, bool shortItem, bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  int32_t index = -1;
  if (!FindHarmonyGroupOfNote(note, index)) return;
  const HarmonyGroup& group = HarmonyGroupTable()[static_cast<size_t>(index)];
  const std::span<const uint32_t> members = group.Notes();
  const auto count = static_cast<int32_t>(members.size());
  for (int32_t j = 0; j < count; ++j) {
    const NoteRecord* member = ScoreNote(members[static_cast<size_t>(j)]);
    const float weight = HarmonyGroupMarkerWeight(group.flags, group.pivot, j, count);
    if (member == nullptr || !AddGroupMarker(*member, group.kind, weight, shortItem)) return;
  }
}

void HighlightSoundingChords(bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  bool selectionOnly = false;
  // Playback of a selection gets no chord highlights from here.
  if (!IsWavePlaybackActive(true, nullptr, &selectionOnly) || selectionOnly) return;
  if (PlaybackPosition.current >= PlaybackPosition.end) return;
  const TrackRecord* track = TrackAt(-1);
  if (track == nullptr) return;
  // The playback position counts hundredths of a second, while note times are in seconds.
  const double position = PlaybackPosition.current / 100.0;
  const NoteArray& notes = track->noteArrays[0];
  for (int32_t i = 0; i < notes.count; ++i) {
    const NoteRecord& note = notes.notes[i];
    // Ends the whole walk, which relies on the notes being ordered by start. The end is exclusive
    // in the next test: a note from 1 s to 2 s no longer sounds at 2 s.
    if (note.start > position) return;
    if (note.end <= position) continue;
    const NoteImage* image = FindNoteImage(note, 0);
    // A note is passed over while its image carries a short item; without this, each call would
    // restart the highlight and its strength would never rise. Once those items are gone, a note
    // still sounding is highlighted again.
    if (image == nullptr || HasShortItem(*image)) continue;
    HighlightChordsOfNote(static_cast<uint32_t>(i), true, false);
    MarkHarmonyGroupOfNote(static_cast<uint32_t>(i), true, false);
  }
}

void RemoveChordAnimations(bool spareSelected, bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  // The removal goes by a range of numbers, so a new kind placed between 5 and 13 would be removed
  // along with the chord items.
  RemoveKindsFromAll(kAnimationChordMember, kAnimationRelatedChord + 3, spareSelected);
}

void RemoveMarkerAnimations(bool spareSelected, bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  RemoveKindsFromAll(kAnimationGroupMarker, kAnimationLastKind, spareSelected);
}

void RemoveRemovableAnimations(const NoteRecord& note, int32_t row, bool takeLock)
{
  const OptionalImageHold hold(takeLock);
  NoteImage* image = FindNoteImage(note, row);
  if (image == nullptr) return;
  // The adding helpers above build items without this flag, so what goes here are items a caller
  // passed to AddNoteAnimation with it set.
  RemoveNoteAnimationsIf(*image, [](const NoteAnimation& item) { return (item.flags & kAnimationRemovable) != 0; });
}

// --- Life cycle ----------------------------------------------------------------

void InitViewAnimations()
{
  ResetSmoothScroll();
  SelectionPulse = TimedItem(kAnimationFlash, 0, kSelectionPulseDuration);
  SelectionPulse.flags = kAnimationRepeat | kAnimationRemovable;
  TransferPulse = TimedItem(kAnimationFlash, 0, kTransferPulseDuration);
  TransferPulse.flags = kAnimationRepeat | kAnimationRemovable;
}

void NoteDisplayChangedHook() {}

void FrameHook() {}

bool IsAnimationActive()
{
  const MutexHold hold(&NoteImageLock);
  // A running scroll counts even when the program is in the background; note items count just
  // while it is in front. An item that has not yet started counts as well.
  if (IsSmoothScrollRunning()) return true;
  if (!IsProgramInFront()) return false;
  for (int32_t i = 0; i < NoteImageCount(); ++i) {
    if (NoteImageAt(i).animationCount > 0) return true;
  }
  return false;
}

bool AnimationsRunOnMainTask(WindowHandle window)
{
  if (window < kFirstPlatformWindowHandle) return false;
  return IsAnimationActive() && IsMainTask();
}

// --- What items do to a drawn column --------------------------------------------

void ApplyNoteAnimation(const NoteAnimation& item, int32_t columnCount, const AnimatedColumn& column,
                        ColumnChanges& changes)
{
  const int32_t elapsed = ClockElapsed(ViewClockCentiseconds(), item.start);
  // The item's start wraps at 31 bits, so a start still ahead shows up as a very large elapsed
  // time, not a negative one. The upper half of the range is read as the future, so delays must
  // stay below 2^30.
  if (elapsed >= (1 << 30)) return;  // starts in the future
  // Progress from 0 to 1, held at 1 when the time is up; an item without a duration counts as
  // finished, which also avoids dividing by zero.
  const double f = item.duration > 0 ? std::min(elapsed, item.duration) / static_cast<double>(item.duration) : 1.0;
  // A triangle over the item's life: 0 at the start, 0.5 at a quarter, 1 halfway, and 0 again at
  // the end, so an expired item still in the list adds no flash.
  const double h = 2.0 * std::min(f, 1.0 - f);
  switch (item.kind) {
    case kAnimationFadeIn:
      changes.alphaFactor *= static_cast<float>(f);
      return;
    case kAnimationFadeOut:
      changes.alphaFactor *= static_cast<float>(1.0 - f);
      return;
    case kAnimationSweep: {
      // A bright line one pixel wide: with the note from x 100 to 300 and f at 0.25, just the
      // column at 150 gets four times the opacity. The factor may push the opacity beyond its
      // range; ShadePoint caps it at 255.
      const int32_t sweepX = column.noteLeft + static_cast<int32_t>(f * (column.noteRight - column.noteLeft));
      if (column.x == sweepX) changes.alphaFactor *= 4.0f;
      return;
    }
    case kAnimationFlash:
      // A warm flash, since green and blue are pulled less than red: at h = 0.5 a green of 55
      // moves 0.4 of the way to 255 and becomes 135.
      PullColour(changes, {1.0f, 0.8f, 0.2f}, h);
      return;
    default:
      // Kinds outside this range that have no case above, such as 2, change nothing.
      if (item.kind >= kAnimationChordMember && item.kind <= kAnimationLastKind) {
        ApplyHighlight(item, f, h, columnCount, column, changes);
      }
  }
}

void ApplyNoteAnimations(const NoteImage& image, const AnimatedColumn& column, ColumnChanges& changes)
{
  for (int32_t i = 0; i < image.animationCount; ++i) {
    ApplyNoteAnimation(*image.animations[i], image.columnCount, column, changes);
  }
}
