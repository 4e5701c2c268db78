/*
 * Edits and searches the short adjustment array inside a harmonic record, which is kept packed:
 * entries fill the front and adjustmentCount tells how many are in use. AddNoteAdjustment looks
 * the type up first, then sums into the entry, replaces it or appends a new one. Removal closes
 * the gap, so an index found earlier may point to another entry afterwards. The lookups stop at
 * the first match, which makes the order of the entries matter.
 */
#include "editing/note_adjustments.h"

#include <algorithm>
#include <cmath>

#include "document/interaction_hooks.h"
#include "document/note_list.h"

namespace {

constexpr float kRemovalFloor = 0.001f;

// Types whose existing entry a percussion record keeps as it is.
bool IsProtectedOnPercussion(int32_t type)
{
  return IsPitchAdjustmentType(type) || type == kAdjustNone || type == kAdjustPurity ||
         IsFormantAdjustmentType(type);
}

// Lowering these below nothing adds no entry.
bool IsOneSidedType(int32_t type) { return type == kAdjustVibrato || type == kAdjustNone || type == kAdjustPurity; }

float LimitStereoAmount(float amount) { return std::clamp(amount, -kStereoAdjustLimit, kStereoAdjustLimit); }

// Keeps an open harmonic edit overlay showing the edited note.
void ReloadHarmonicEditNote()
{
  // The note loaded is the selected one; nothing here checks that it owns the record just edited.
  auto& hooks = document::interactionHooks();
  if (!hooks.HarmonicEditHasNote()) return;
  const NoteList& selection = NoteSelection();
  if (selection.count != 1) return;
  hooks.LoadHarmonicEditNote(static_cast<int32_t>(selection.items[0]), true);
}

// Adds to an existing entry of a summed type, removing it when the sum is
// near 0.
void SumIntoEntry(HarmonicRecord& record, int32_t index, float amount)
{
  NoteAdjustment& entry = record.adjustments[index];
  entry.amount += amount;
  // Tested before the limits below, or a level gate summed to 0 would be raised to 1 and could not
  // cancel out. A gate sum of 0.5 is kept and becomes 1.
  if (std::fabs(entry.amount) < kRemovalFloor) {
    RemoveNoteAdjustmentAt(record, index);
    return;
  }
  if (entry.type == kAdjustLevelGate) entry.amount = std::clamp(entry.amount, 1.0f, 7.0f);
  if (entry.type == kAdjustStereo) entry.amount = LimitStereoAmount(entry.amount);
}

}  // namespace

bool IsPitchAdjustmentType(int32_t type)
{
  return type == kAdjustVibrato || type == kAdjustQuantize || type == kAdjustSlide || type == kAdjustScaleSnap;
}

bool IsFormantAdjustmentType(int32_t type) { return type == kAdjustFormants; }

bool AddNoteAdjustment(HarmonicRecord& record, int32_t type, int32_t mode, float amount, float parameter)
{
  int32_t index = FindNoteAdjustment(record, type);
  if (index >= 0) {
    if (IsPercussionRecord(record) && IsProtectedOnPercussion(type)) return false;
    if (type == kAdjustVibrato) {
      // Signed: a depth lowered below the floor, negative included, goes.
      record.adjustments[index].amount += amount;
      // Written as a negated comparison so that a depth that is not a number is removed too.
      if (!(record.adjustments[index].amount >= kRemovalFloor)) RemoveNoteAdjustmentAt(record, index);
      return true;
    }
    if (type == kAdjustQuantize || type == kAdjustScaleSnap) {
      // The new mode replaces the old one, and the entry moves to the end.
      RemoveNoteAdjustmentAt(record, index);
      // Sends the entry through the append below, with the new amount and parameter as well as the
      // mode; the removal has just freed a slot for it.
      index = -1;
    } else {
      // The entry keeps its own mode and parameter. Even when the sum removes it, index stays at 0
      // or above, so the append below does not add the amount again.
      SumIntoEntry(record, index, amount);
    }
  }
  if (index < 0) {
    if (record.adjustmentCount >= kMaxNoteAdjustments) return false;
    // Reached only when the type has no entry left to lower, so doing nothing counts as success.
    if (IsOneSidedType(type) && amount < 0.0f) return true;
    if (type == kAdjustStereo) amount = LimitStereoAmount(amount);
    record.adjustments[record.adjustmentCount] = NoteAdjustment{type, amount, parameter, mode};
    ++record.adjustmentCount;
  }
  ReloadHarmonicEditNote();
  return true;
}

bool RemoveNoteAdjustment(HarmonicRecord& record, int32_t type)
{
  int32_t index = FindNoteAdjustment(record, type);
  if (index < 0) return false;
  RemoveNoteAdjustmentAt(record, index);
  return true;
}

void RemoveNoteAdjustmentAt(HarmonicRecord& record, int32_t index)
{
  // The stored count is limited to the array's size, here and in the lookups, so that a larger one
  // cannot lead past its end.
  int32_t count = std::min<int32_t>(record.adjustmentCount, kMaxNoteAdjustments);
  if (index < 0 || index >= count) return;
  // With 4 entries and index 1, entries 2 and 3 move to 1 and 2, and slot 3 is cleared. Copying
  // forward is right for this overlap because the destination lies before the source.
  std::copy(record.adjustments + index + 1, record.adjustments + count, record.adjustments + index);
  record.adjustments[count - 1] = NoteAdjustment{};
  record.adjustmentCount = static_cast<uint8_t>(count - 1);
}

int32_t FindNoteAdjustment(const HarmonicRecord& record, int32_t type)
{
  int32_t count = std::min<int32_t>(record.adjustmentCount, kMaxNoteAdjustments);
  for (int32_t i = 0; i < count; ++i) {
    if (record.adjustments[i].type == type) return i;
  }
  return -1;
}

int32_t FindPitchAdjustment(const HarmonicRecord* record)
{
  if (record == nullptr) return -1;
  int32_t count = std::min<int32_t>(record->adjustmentCount, kMaxNoteAdjustments);
  for (int32_t i = 0; i < count; ++i) {
    if (IsPitchAdjustmentType(record->adjustments[i].type)) return i;
  }
  return -1;
}

bool HasFrameQuantize(const HarmonicRecord* record)
{
  if (record == nullptr) return false;
  int32_t index = FindNoteAdjustment(*record, kAdjustQuantize);
  return index >= 0 && record->adjustments[index].mode == 0;
}

int8_t AdjustmentVolumeFactor(const HarmonicRecord& record)
{
  int32_t count = std::min<int32_t>(record.adjustmentCount, kMaxNoteAdjustments);
  for (int32_t i = 0; i < count; ++i) {
    const NoteAdjustment& entry = record.adjustments[i];
    // A volume entry with another mode is passed over and the search goes on to later entries.
    if (entry.type != kAdjustVolume || (entry.mode != 0 && entry.mode != 1)) continue;
    // An amount of 6.7 gives 6 in mode 1 and -6 in mode 0, since the fraction is cut off toward
    // zero.
    double db = entry.mode == 1 ? entry.amount : -static_cast<double>(entry.amount);
    return static_cast<int8_t>(SaturatedTrunc(db, -128, 127));
  }
  return 0;
}

bool HasFormantShift(const HarmonicRecord* record)
{
  return record != nullptr && FindNoteAdjustment(*record, kAdjustFormants) >= 0;
}

void SetNotePanAtFrame(HarmonicRecord* record, int32_t frame, int16_t value)
{
  // endFrame is exclusive. Refusing frames before firstFrame first keeps the difference below from
  // going negative and wrapping when cast to size_t.
  if (record == nullptr || frame < record->firstFrame || frame >= record->endFrame) return;
  auto offset = static_cast<size_t>(frame - record->firstFrame);
  // The pan array may be shorter than the frame range, or empty.
  if (offset >= record->pan.size()) return;
  record->pan[offset] = value;
}

int32_t SaturatedTrunc(double value, int32_t lo, int32_t hi)
{
  // Must come first: std::clamp passes a value that is not a number through, and converting it to
  // an integer is undefined. Clamping before the cast likewise keeps large values in range: 300.5
  // within -128..127 gives 127.
  if (std::isnan(value)) value = 0.0;
  return static_cast<int32_t>(std::trunc(std::clamp(value, static_cast<double>(lo), static_cast<double>(hi))));
}
