/*
 * Turns the start and end events of notes into the notes and rests of one bar. Enter takes the
 * events one by one, picks the slot of the note's staff and voice, and moves that slot's window
 * forward; HandleTransition then fills the gap between the old window and the new one. Finished
 * elements collect in items_, shared by all slots. FinishVoices closes what is still open after
 * the last event, and MoveItemsTo comes last because it empties items_.
 */
#include "theory/voice_layout.h"

#include <cmath>

#include "document/note_record.h"
#include "theory/notation_elements.h"
#include "theory/notation_refs.h"

namespace {

constexpr uint8_t kTupletMark = 0x10;  // in maskingBytes[3]

}  // namespace

VoiceLayout::VoiceLayout(const BarReference& reference, const TimeSignatureValue& signature, uint32_t stepsPerWhole)
    : signature_(signature),
      reference_(reference),
      start_(reference.start),
      end_(reference.end),
      stepsPerWhole_(stepsPerWhole)
{
  // A signature or bar a file may hold gives no steps rather than a
  // division by zero.
  const auto denominator = static_cast<uint32_t>(std::max(signature.Denominator(), 0));
  // Negative signature values count as 0. The division comes before the product: 192 steps in 3/4
  // give 48 * 3 = 144.
  const auto numerator = static_cast<uint32_t>(std::max(signature.Numerator(), 0));
  stepsPerBar_ = denominator != 0 ? (stepsPerWhole / denominator) * numerator : 0;
  // Stays 0 for a bar without steps or length, and ToSteps then returns 0 instead of dividing by
  // it.
  if (stepsPerBar_ != 0 && end_ > start_) stepDuration_ = (end_ - start_) / stepsPerBar_;
  slots_.reserve(kSlots);
  // The push order fixes the index used later, staff * 4 + voice: staff 1, voice 2 is slot 6.
  for (uint32_t k = 0; k < kSlots; ++k) {
    slots_.push_back({NotationCursor::ForBar(reference.index), NotationCursor::ForBar(reference.index),
                      VoiceSlot(reference.index, stepsPerBar_)});
  }
}

uint32_t VoiceLayout::ToSteps(double seconds) const
{
  return stepDuration_ > 0.0 ? RoundToSteps(seconds / stepDuration_) : 0;
}

// The window starts at the note's own start and lasts one beat, or the whole bar when the
// signature gives no beats. In a 4/4 bar of 2 seconds and 192 steps the beat is 0.5 seconds, so
// barSteps is 0.5 * 192 / 2 = 48; ownSteps is that count scaled by the ratio and rounded. The note
// must exist, which Enter has checked.
NotationCursor VoiceLayout::TupletWindowFor(uint32_t note) const
{
  const NoteRecord& record = *ScoreNote(note);
  const TupletRatio ratio = signature_.IsCompound() ? TupletRatio{3, 2} : TupletRatio{2, 3};
  const double barDuration = end_ - start_;
  const int32_t beats = signature_.BeatsPerBar();
  const double beat = beats > 0 ? barDuration / beats : barDuration;
  const double noteStart = record.firstStart;
  const NotationSpan position{ToSteps(noteStart - start_), ToSteps(beat)};
  const double barSteps = barDuration > 0.0 ? beat * stepsPerBar_ / barDuration : 0.0;
  const uint32_t ownSteps = RoundToSteps(std::floor(barSteps * ratio.actual / ratio.normal + 0.5));
  return NotationCursor::ForTuplet(reference_.index, ratio, position, noteStart, noteStart + beat,
                                   RoundToSteps(barSteps), ownSteps);
}

void VoiceLayout::Enter(uint32_t note, bool isStart)
{
  const NoteRecord* record = ScoreNote(note);
  if (record == nullptr || record->staff > 1 || record->voice > 3) return;
  Slot& slot = slots_[record->staff * 4u + record->voice];
  const float time = isStart ? record->firstStart : record->firstEnd;
  bool madeWindow = true;
  if ((record->maskingBytes[3] & kTupletMark) != 0) {
    // A note already in the open tuplet window brings no change of window, so no gap is filled for
    // it again.
    if (slot.current.IsTuplet() && slot.current.ContainsNote(note)) {
      madeWindow = false;
    } else {
      slot.previous = std::move(slot.current);
      slot.current = TupletWindowFor(note);
    }
  } else {
    NotationCursor window = NotationCursor::ForWindow(reference_.index, start_, end_, stepsPerBar_);
    // The window has to stand at the note before HandleTransition runs, which measures the gap up
    // to its position.
    window.Advance(note, isStart);
    slot.previous = std::move(slot.current);
    slot.current = std::move(window);
  }
  if (madeWindow) HandleTransition(slot, note, isStart, time);

  // The tuplet window advances only after the transition, so whatever fills the gap before it
  // reaches items_ first.
  if (slot.current.IsTuplet()) {
    slot.current.Advance(note, isStart);
    slot.current.Elements().MoveElementsTo(items_);
    return;
  }
  const NotationEndpoint endpoint(isStart ? kNotationStart : kNotationEnd, reference_.index, note,
                                  slot.current.CurrentSpan(), slot.current, 0, time);
  slot.voice.Elements().AddEndpoint(endpoint, slot.current);
  slot.voice.Elements().MoveElementsTo(items_);
}

void VoiceLayout::AppendContinuedNote(uint32_t note, NotationSpan start, NotationSpan end, float time)
{
  const NotationCursor wholeBar = NotationCursor::ForBar(reference_.index);
  items_.push_back(std::make_unique<INote>(NotationEndpoint(kNotationStart, reference_.index, note, start, wholeBar, 1, time),
                                           NotationEndpoint(kNotationEnd, reference_.index, note, end, wholeBar, 1, time)));
}

// Fills the stretch between the previous window and the current one. Before a start the voice was
// silent, so the gap becomes a rest; before an end the note was still sounding, so the gap belongs
// to that note.
void VoiceLayout::HandleTransition(Slot& slot, uint32_t note, bool isStart, float time)
{
  NotationCursor& previous = slot.previous;
  const NotationCursor& current = slot.current;
  NotationElementSet& elements = slot.voice.Elements();
  // An unfinished tuplet is completed first, so that its elements precede the gap's in items_.
  if (previous.IsTuplet() && !previous.IsFinished()) {
    previous.Finish(isStart, note, time);
    previous.Elements().MoveElementsTo(items_);
  }
  const NotationSpan gap = current.Position().GapAfter(previous.Position());
  if (isStart) {
    if (gap.Length() != 0) items_.push_back(std::make_unique<IRest>(gap, reference_.index, note, false, time));
    return;
  }
  const NotationCursor wholeBar = NotationCursor::ForBar(reference_.index);
  if (previous.IsTuplet() && current.IsTuplet()) {
    if (gap.Length() != 0) AppendContinuedNote(note, gap, gap, time);
  } else if (previous.IsTuplet()) {
    // Opens the note behind the tuplet; the end endpoint that Enter adds next closes it. Even
    // without a gap a start is needed when no note is open.
    if (gap.Length() != 0 || elements.HasNoOpenNotes()) {
      elements.AddEndpoint(NotationEndpoint(kNotationStart, reference_.index, note, gap, wholeBar, 1, time), previous);
    }
  } else if (current.IsTuplet()) {
    if (elements.HasNoOpenNotes()) {
      if (gap.Length() != 0) AppendContinuedNote(note, gap, gap, time);
    } else {
      // The open note is closed where the tuplet window begins, and the window takes over from
      // there.
      elements.CloseOpenNotes({current.Position().Start(), 0});
    }
    // Enter returns early for a tuplet window and moves only that window's elements, so the
    // voice's own are moved here.
    elements.MoveElementsTo(items_);
  } else if (elements.HasNoOpenNotes()) {
    // An end with no open note belongs to a note begun before this bar, so a start at step 0 is
    // supplied. It is set on a copy because Enter still needs the current position for the end.
    NotationCursor copy = current;
    copy.SetTupletPosition(0);
    elements.AddEndpoint(NotationEndpoint(kNotationStart, reference_.index, note, {0, 0}, copy, 1, time), copy);
  }
}

void VoiceLayout::FinishVoices(const LastEvents& lastEvents)
{
  const uint32_t count = ScoreNoteCount();
  for (const auto& [key, event] : lastEvents) {
    const auto [staff, voice] = key;
    if (staff > 1 || voice > 3) continue;
    Slot& slot = slots_[staff * 4u + voice];
    // The next note of the voice that may hold a rest, and its start.
    uint32_t next = count;
    float nextStart = static_cast<float>(end_);
    // A rest is stored with the note that follows it, so the search skips notes whose extra
    // segment count is -1. If none is found, next stays at count and nextStart at the bar's end.
    for (uint32_t n = event.note + 1; n < count; ++n) {
      const NoteRecord& record = *ScoreNote(n);
      if (record.staff == staff && record.voice == voice && record.extraNotationSegments.count != -1) {
        next = n;
        nextStart = record.firstStart;
        break;
      }
    }
    if (slot.current.IsTuplet()) {
      if (!slot.current.IsFinished()) {
        // The flag has the same sense as in HandleTransition: true when the voice is silent in the
        // remaining time, here because its last event was an end.
        slot.current.Finish(!event.isStart, next, nextStart);
        slot.current.Elements().MoveElementsTo(items_);
      }
      const uint32_t windowEnd = slot.current.Position().End();
      // A note still sounding after the tuplet fills the rest of the bar: a window ending at step
      // 144 of 192 gives the span 144 with length 48, closed at 192.
      if (event.isStart && windowEnd < stepsPerBar_) {
        const float noteStart = ScoreNote(event.note)->firstStart;
        AppendContinuedNote(event.note, {windowEnd, stepsPerBar_ - windowEnd}, {stepsPerBar_, 0}, noteStart);
      }
    } else {
      // A note whose last event was its start goes on into the next bar: it
      // is closed at the bar's last step.
      slot.voice.CloseAtBarEnd(!event.isStart, event.note, nextStart);
      slot.voice.Elements().MoveElementsTo(items_);
    }
    const uint32_t windowEnd = slot.current.Position().End();
    // The trailing rest needs a following note to belong to, so after the voice's last note none
    // is added.
    if (!event.isStart && next < count && windowEnd < stepsPerBar_) {
      items_.push_back(std::make_unique<IRest>(NotationSpan{windowEnd, stepsPerBar_ - windowEnd}, reference_.index,
                                               next, false, static_cast<float>(end_)));
    }
  }
}

void VoiceLayout::MoveItemsTo(ScoreBar& bar)
{
  // The bar takes ownership of each element, which leaves null pointers behind; clearing drops
  // them, so HasItems is false afterwards.
  for (auto& item : items_) bar.AddElement(std::move(item));
  items_.clear();
}
