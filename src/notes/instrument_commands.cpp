/*
 * Carries out the user's commands on instruments: assigning one to the selected notes, changing
 * its colour, width or visuals, naming, creating, deleting and duplicating it, and computing note
 * colours. Commands refuse or ask first; those that store an undo step do so before the first
 * change, then write under the DocumentLock and refresh images or pane rows afterwards. An
 * instrument lives twice, as a program-wide catalogue slot and as an entry copied into a track's
 * list, so a change of default has to reach both. Notes refer to it by number, through the first
 * candidate of their analysis record.
 */
#include "notes/instrument_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <numbers>

#include "document/document_lock_hold.h"
#include "document/interaction_hooks.h"
#include "document/note_accessors.h"
#include "document/note_harmonics.h"
#include "document/note_list.h"
#include "document/note_selection.h"
#include "document/note_table.h"
#include "document/panes_hooks.h"
#include "document/track_store.h"
#include "document/undo_store.h"
#include "document/view_hooks.h"
#include "notes/editing_hooks.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_matching.h"
#include "notes/instrument_models.h"
#include "notes/interaction_hooks.h"
#include "notes/note_split.h"
#include "notes/panes_hooks.h"
#include "notes/shell_hooks.h"
#include "notes/timbre_training.h"
#include "notes/track_instruments.h"
#include "platform/alerts.h"
#include "platform/text_format.h"

namespace {

// Shared by the assignment commands for the whole program, not kept per track. Assigning 0 or
// kNoInstrument leaves it alone, so unsetting notes does not forget the instrument to repeat.
uint16_t lastInstrument = kNoInstrument;

constexpr int32_t kSmallestSize = 1;
constexpr int32_t kLargestSize = 100;
// One unit less than the capacity, leaving room for the terminator in a slot's name buffer.
constexpr size_t kLongestName = kCatalogueNameCapacity - 1;
constexpr int32_t kLastNameVariant = 511;
constexpr uint32_t kVisualsFlag = 0x1;
constexpr int32_t kDeleteKey = 127;

void Tell(const char16_t* text) { ShowMessage(nullptr, text, 0); }

// A catalogue slot the layer-menu commands may work on: a number below 512
// whose slot holds an instrument.
InstrumentCatalogueEntry* UsedSlot(uint32_t instrument)
{
  InstrumentCatalogueEntry* slot = CatalogueSlot(instrument);
  // A slot without a name is free; its other fields may be left over from a deleted instrument and
  // must not be used.
  return slot != nullptr && slot->name ? slot : nullptr;
}

// The slot of a colour, width or visuals change, or null after the locked
// instrument's message.
InstrumentCatalogueEntry* ChangeableSlot(uint32_t instrument)
{
  InstrumentCatalogueEntry* slot = UsedSlot(instrument);
  if (slot == nullptr) return nullptr;
  // The lock is looked up in the current track only. A free slot has already returned without a
  // message, so the user hears only about real instruments.
  if (IsTrackInstrumentLocked(static_cast<uint16_t>(instrument), -1)) {
    Tell(u"This instrument is locked and cannot be changed.");
    return nullptr;
  }
  return slot;
}

// Built-in numbers belong to the model table, so deleting or renaming their slots is refused.
// kNoInstrument is included because it stands for the absence of an instrument.
bool IsRipperInstrument(uint32_t instrument)
{
  return instrument == kNoInstrument || instrument < static_cast<uint32_t>(kBuiltInInstrumentModels);
}

// An undo step of the current track's state without note data: enough for
// the catalogue and the instrument list. False (the user told) when it
// cannot be stored: the command then changes nothing.
bool StoreTrackUndo() { return StoreEditUndoStep(nullptr, -1, true); }

void MarkCurrentTrackModified() { WVSetTrackSaved(0, -1); }

void DropNoteImages() { document::viewHooks().ClearNoteImageCache(-1); }

void RebuildInstrumentRows() { document::panesHooks().BuildInstrumentRowTable(); }

// Compares unit by unit over all slots, so "Piano" and "piano" count as different names.
bool IsCatalogueName(std::u16string_view name)
{
  for (int32_t i = 0; i < kCatalogueSlots; ++i) {
    if (IsCatalogueSlotInUse(i) && Text16View(CatalogueInstrumentName(static_cast<uint32_t>(i))) == name) return true;
  }
  return false;
}

std::u16string NameVariant(std::u16string_view name, int32_t number)
{
  Text16 text[kText16Medium];
  const std::u16string base(name);
  fb_swprintfAlt(text, kText16Medium, u"%s (%d)", base.c_str(), number);
  return std::u16string(Text16View(text));
}

// The first of the name and its numbered variants that no slot has; the
// last variant when all are taken.
std::u16string FreeNameProposal(std::u16string_view name)
{
  if (!IsCatalogueName(name)) return std::u16string(name);
  std::u16string proposal;
  // Numbering starts at 2, the plain name being the first: with "Piano" and "Piano (2)" taken, the
  // proposal is "Piano (3)". If the loop runs out, the proposal is itself taken, and
  // CheckInstrumentName still rejects it when it is entered.
  for (int32_t number = 2; number <= kLastNameVariant; ++number) {
    proposal = NameVariant(name, number);
    if (!IsCatalogueName(proposal)) break;
  }
  return proposal;
}

// Returns -1 when the catalogue is full; callers test this before they store an undo step or
// change anything.
int32_t LowestFreeCatalogueSlot()
{
  for (int32_t i = 0; i < kCatalogueSlots; ++i) {
    if (!IsCatalogueSlotInUse(i)) return i;
  }
  return -1;
}

// Fills a free slot as a new instrument of the user: the name, a random
// colour, the new size and no flags.
void FillNewCatalogueSlot(int32_t index, std::u16string_view name)
{
  // The slot is dereferenced without a test, so index must be 0 to 511, and the caller must hold
  // the DocumentLock. Setting the name is what makes the slot count as in use. All four fields are
  // written because a deleted instrument leaves its size and flags behind.
  InstrumentCatalogueEntry& slot = *CatalogueSlot(static_cast<uint32_t>(index));
  slot.name = std::make_unique<Text16[]>(kCatalogueNameCapacity);
  Text16CopyView(slot.name.get(), kCatalogueNameCapacity, name);
  slot.colour = RandomInstrumentColour();
  slot.size = kNewInstrumentSize;
  slot.flags = 0;
}

// The size answer as a number 1..100; none for text that is not all
// decimal digits or a value outside (also one too long to convert).
std::optional<int32_t> SizeFromAnswer(std::u16string_view answer)
{
  std::string digits;
  for (const char16_t unit : answer) {
    if (unit < u'0' || unit > u'9') return std::nullopt;
    digits.push_back(static_cast<char>(unit));
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Empty text passes the digit loop but fails here, as from_chars finds no number. "007" gives 7,
  // "101" fails the range test below, and "99999999999" overflows int32_t and comes back as an
  // error.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (value < kSmallestSize || value > kLargestSize) return std::nullopt;
  return value;
}

// Inserts the entry at position of the track's list, later entries moving
// down one place.
void InsertTrackInstrumentEntry(TrackRecord& track, uint16_t position, const TrackInstrumentEntry& entry)
{
  TrackInstrumentEntry* first = track.instruments.get();
  // Copies from the end backwards because source and destination overlap. With 5 entries and
  // position 2, entries 4, 3 and 2 move to 5, 4 and 3, which frees place 2. The caller must have
  // checked that the list has room for one more entry and that position is not above the count.
  std::copy_backward(first + position, first + track.instrumentCount, first + track.instrumentCount + 1);
  first[position] = entry;
  ++track.instrumentCount;
}

// Gives every note of the list instrument y and deletes the list.
void GiveListNotesInstrument(int32_t key, uint16_t instrument)
{
  NoteList* copies = FindNoteList(key);
  if (copies == nullptr) return;
  // The notes are looked up in the track the list belongs to, which need not be the current one.
  TrackRecord* track = NoteListTrackRecord(*copies);
  if (track != nullptr) {
    NoteArray& notes = track->noteArrays[0];
    for (int32_t i = 0; i < copies->count; ++i) {
      const uint32_t note = copies->items[static_cast<size_t>(i)];
      // List items are indexes into the note array; one beyond its end is skipped.
      if (note >= static_cast<uint32_t>(notes.count)) continue;
      HarmonicRecord* analysis = NoteAnalysis(notes.notes[note]);
      if (analysis != nullptr) analysis->candidates[0].instrument = instrument;
    }
  }
  // Reached even when the list has no track, so a list that was found is always released. The
  // pointer obtained above must not be used after this.
  DeleteNoteList(key);
}

// --- Timbre colour ------------------------------------------------------------

constexpr int32_t kMelBands = 40;
constexpr uint8_t kHighestCountedMultiple = 12;
constexpr uint8_t kFirstLimitedMultiple = 5;
constexpr float kLimitedHarmonicCeiling = 4000.0f;

struct CountedHarmonic {
  double frequency;
  double level;
  uint8_t multiple;
};

// The band edges and cosines of the tilt, built once.
struct TiltTables {
  // Band l runs from edge l-1 over edge l to edge l+1, so 40 bands need the 42 edges 0 to 41.
  std::array<double, kMelBands + 2> edges;
  std::array<double, kMelBands + 1> cosines;  // index l = 1..40

  TiltTables()
  {
    for (int32_t n = 0; n < kMelBands + 2; ++n) edges[static_cast<size_t>(n)] = MelBandEdge(n);
    cosines[0] = 0.0;
    for (int32_t l = 1; l <= kMelBands; ++l) {
      // One full cosine cycle over the 40 bands: about +1 at bands 1 and 40 and about -1 at 20 and
      // 21. Bands 1 to 10 and 31 to 40 thus raise the sum and 11 to 30 lower it; equal energy in
      // every band gives 0.
      cosines[static_cast<size_t>(l)] = std::cos((l - 0.5) * 2.0 * std::numbers::pi / kMelBands);
    }
  }
};

const TiltTables& Tilt()
{
  // A function-local static is initialised once even when several threads arrive together, and is
  // only read afterwards.
  static const TiltTables tables;
  return tables;
}

// The triangular weight of band l at a frequency: 0 at its lower edge, 1 at
// its centre edge, 0 again at its upper edge and outside.
double BandWeight(const TiltTables& tables, int32_t l, double frequency)
{
  const double low = tables.edges[static_cast<size_t>(l - 1)];
  const double centre = tables.edges[static_cast<size_t>(l)];
  const double high = tables.edges[static_cast<size_t>(l + 1)];
  if (frequency <= low || frequency >= high) return 0.0;
  // Adjoining triangles overlap: between two neighbouring centres the weight falls in one band as
  // it rises in the next, and the two add up to 1.
  return frequency <= centre ? (frequency - low) / (centre - low) : (high - frequency) / (high - centre);
}

double SpectralTilt(const std::vector<CountedHarmonic>& harmonics)
{
  const TiltTables& tables = Tilt();
  double tilt = 0.0;
  for (int32_t l = 1; l <= kMelBands; ++l) {
    double energy = 0.0;
    for (const CountedHarmonic& harmonic : harmonics) energy += harmonic.level * BandWeight(tables, l, harmonic.frequency);
    // Adding 1 keeps the logarithm defined for an empty band and makes that band contribute 0, so
    // an empty harmonic list yields a tilt of 0.
    tilt += std::log10(energy + 1.0) * tables.cosines[static_cast<size_t>(l)];
  }
  return tilt;
}

// Harmonics of multiple 1..12, of those from 5 on only the ones at or below
// 4000 Hz.
std::vector<CountedHarmonic> CountedHarmonics(const HarmonicRecord& note, int32_t frame)
{
  std::vector<CountedHarmonic> counted;
  for (uint32_t k = 0; k < note.harmonicCount; ++k) {
    const HarmonicLayers* harmonic = note.harmonics[k];
    if (harmonic == nullptr) continue;
    const uint8_t multiple = harmonic->multiple;
    if (multiple < 1 || multiple > kHighestCountedMultiple) continue;
    const float frequency = WVGetHarmonicFrequency(&note, k, frame, -1);
    // The ceiling depends on the multiple: the 5th harmonic of a 900 Hz note, at 4500 Hz, is
    // dropped, while the 4th of a 1200 Hz note, at 4800 Hz, still counts.
    if (multiple >= kFirstLimitedMultiple && frequency > kLimitedHarmonicCeiling) continue;
    counted.push_back({frequency, WVGetHarmonicLevel(&note, k, frame, -1), multiple});
  }
  return counted;
}

// An 8-bit component, clamped and truncated.
uint32_t ColourComponent(double value) { return static_cast<uint32_t>(std::clamp(value, 0.0, 255.0)); }

}  // namespace

// --- Assignment -------------------------------------------------------------------

void WVAssignInstrumentToSelection(uint16_t instrument, int32_t level)
{
  // The undo step covers the notes of the list as it stands before cropping. If it cannot be
  // stored, the command ends with selection, notes and instrument list untouched.
  const NoteIdSet undo = NoteIdSetFromList(false, nullptr);
  if (!StoreEditUndoStep(&undo, -1, true)) return;
  {
    DocumentLockHold hold;
    CropNoteListToRange(nullptr, true, true, true);
    AddTrackInstrument(instrument, false, -1, -1);
    TrackRecord* track = TrackAt(-1);
    if (track != nullptr) {
      const NoteList& selection = NoteSelection();
      NoteArray& notes = track->noteArrays[0];
      // Callers pass 0 to unset an instrument, but notes hold kNoInstrument for that, so the
      // number is translated before it is written.
      const uint16_t stored = instrument == 0 ? kNoInstrument : instrument;
      for (int32_t i = 0; i < selection.count; ++i) {
        const uint32_t index = selection.items[static_cast<size_t>(i)];
        if (index >= static_cast<uint32_t>(notes.count)) continue;
        NoteRecord& note = notes.notes[index];
        HarmonicRecord* analysis = NoteAnalysis(note);
        if (analysis == nullptr) continue;
        analysis->candidates[0].instrument = stored;
        // The user's choice becomes the first candidate with score 1; the other candidates of the
        // note stay as they are.
        analysis->candidates[0].score = 1.0f;
        // A level of 0 or more also adds each note's timbre to the instrument descriptions at that
        // level; -1 assigns only. The fingerprinting below then runs once, after all notes are in
        // and the lock is released.
        if (level >= 0) AddTimbreDescription(*analysis, level, nullptr, note.start);
      }
    }
  }
  if (level >= 0) WVFingerprintInstruments(false);
  DropNoteImages();
  if (instrument != 0 && instrument != kNoInstrument) lastInstrument = instrument;
  MarkCurrentTrackModified();
}

uint16_t LastAssignedInstrument() { return lastInstrument; }

bool HasLastInstrument() { return lastInstrument != kNoInstrument; }

void AssignLastInstrument()
{
  if (!HasLastInstrument()) return;
  WVAssignInstrumentToSelection(lastInstrument, -1);
  document::viewHooks().RequestRedraw();
}

void UnsetSelectionInstrument()
{
  WVAssignInstrumentToSelection(0, -1);
  document::viewHooks().RequestRedraw();
}

// --- Colour, width and visuals ------------------------------------------------------

void SetInstrumentColour(uint16_t instrument, RGBColor colour, bool withUndo)
{
  // Tests neither the instrument's lock nor whether the slot is in use; ChangeInstrumentColour
  // does that before it opens the panel. With withUndo false no step is stored here.
  InstrumentCatalogueEntry* slot = CatalogueSlot(instrument);
  if (slot == nullptr) return;
  if (withUndo && !StoreTrackUndo()) return;
  {
    DocumentLockHold hold;
    slot->colour = colour;
    // The track entry holds its own copy of the colour, so changing the catalogue alone would
    // leave this track's notes as they were. Other tracks' entries are not touched.
    if (TrackInstrumentEntry* entry = FindTrackInstrument(instrument, -1)) entry->colour = colour;
  }
  DropNoteImages();
  MarkCurrentTrackModified();
}

// Only opens the panel, with the colour the current track shows rather than the catalogue default;
// nothing is changed or stored for undo here.
void ChangeInstrumentColour(uint32_t instrument)
{
  if (ChangeableSlot(instrument) == nullptr) return;
  notes::shellHooks().OpenInstrumentColourPanel(static_cast<uint16_t>(instrument), TrackInstrumentColour(instrument));
}

void ChangeInstrumentSize(uint32_t instrument)
{
  InstrumentCatalogueEntry* slot = ChangeableSlot(instrument);
  if (slot == nullptr) return;
  const std::u16string current = Utf8ToU16(std::to_string(slot->size));
  std::optional<int32_t> size;
  // Asks again until the answer is valid or the user cancels. The undo step waits until after the
  // loop, so a cancelled prompt leaves none behind.
  while (!size) {
    const std::optional<std::u16string> answer =
        notes::interactionHooks().PromptForText(u"Enter a size between 1 and 100:", current);
    if (!answer) return;
    size = SizeFromAnswer(*answer);
    if (!size) Tell(u"Please enter a value between 1 and 100");
  }
  if (!StoreTrackUndo()) return;
  {
    DocumentLockHold hold;
    slot->size = *size;
    if (TrackInstrumentEntry* entry = FindTrackInstrument(static_cast<uint16_t>(instrument), -1)) entry->size = *size;
  }
  MarkCurrentTrackModified();
}

void ToggleInstrumentVisuals(uint32_t instrument)
{
  InstrumentCatalogueEntry* slot = ChangeableSlot(instrument);
  if (slot == nullptr) return;
  if (!StoreTrackUndo()) return;
  {
    DocumentLockHold hold;
    // When the track lists the instrument, its entry decides and the slot takes over the result,
    // so the two agree afterwards. Entry off and slot on gives both on; flipping each by itself
    // would only swap them. Other flag bits of the slot are kept.
    if (TrackInstrumentEntry* entry = FindTrackInstrument(static_cast<uint16_t>(instrument), -1)) {
      entry->flags ^= kVisualsFlag;
      slot->flags = (slot->flags & ~kVisualsFlag) | (entry->flags & kVisualsFlag);
    } else {
      slot->flags ^= kVisualsFlag;
    }
  }
  MarkCurrentTrackModified();
}

// --- Names and the catalogue ---------------------------------------------------------

std::optional<std::u16string> CheckInstrumentName(std::u16string_view prompt, std::u16string_view defaultName,
                                                  int32_t slot)
{
  for (;;) {
    // A slot of 0 or more means renaming that slot, so its name is offered as it is; -1 means a
    // new instrument, which is offered a name not yet taken. After a refusal the same proposal
    // returns, not the rejected text.
    const std::u16string proposal = slot >= 0 ? std::u16string(defaultName) : FreeNameProposal(defaultName);
    std::optional<std::u16string> answer = notes::interactionHooks().PromptForText(prompt, proposal);
    if (!answer) return std::nullopt;
    if (answer->empty() || answer->size() > kLongestName) {
      Tell(u"Please enter a name between 1 and 127 characters long");
      continue;
    }
    // Has to precede the duplicate test, which would find the slot's own name and refuse an
    // unchanged answer.
    if (slot >= 0 && *answer == Text16View(CatalogueInstrumentName(static_cast<uint32_t>(slot)))) return answer;
    if (IsCatalogueName(*answer)) {
      Tell(u"That instrument already exists.");
      continue;
    }
    return answer;
  }
}

void NewInstrument()
{
  const std::optional<std::u16string> name =
      CheckInstrumentName(u"Enter name for new instrument:", u"New Instrument", -1);
  if (!name) return;
  // Name and slot are settled before the undo step, so cancelling or a full catalogue changes
  // nothing.
  const int32_t slot = LowestFreeCatalogueSlot();
  if (slot < 0) return;
  if (!StoreTrackUndo()) return;
  {
    DocumentLockHold hold;
    FillNewCatalogueSlot(slot, *name);
    // Must follow the filling of the slot, because the track's entry copies its colour, size and
    // flags from there.
    AddTrackInstrument(static_cast<uint16_t>(slot), false, -1, -1);
  }
  // The rows are rebuilt before scrolling so that the pane already has a row for the new
  // instrument.
  RebuildInstrumentRows();
  notes::panesHooks().ScrollInstrumentPaneToInstrument(static_cast<uint16_t>(slot));
  MarkCurrentTrackModified();
}

// Searches the instrument lists of all tracks, not the notes: an instrument that is listed but
// played by no note still counts as used.
bool IsInstrumentInAnyTrack(uint16_t instrument)
{
  for (int32_t track = 0; track < trackStore().count; ++track) {
    if (FindTrackInstrument(instrument, track) != nullptr) return true;
  }
  return false;
}

// Checks run from the number itself to its use: built-in numbers and instruments listed in a track
// get a message, a free slot is ignored silently.
void DeleteCatalogueInstrument(uint32_t instrument)
{
  if (IsRipperInstrument(instrument)) {
    Tell(u"This instrument is used by the Sonabelle Ripper and cannot be deleted.");
    return;
  }
  InstrumentCatalogueEntry* slot = UsedSlot(instrument);
  if (slot == nullptr) return;
  if (IsInstrumentInAnyTrack(static_cast<uint16_t>(instrument))) {
    Tell(u"This instrument is currently being used and cannot be deleted.");
    return;
  }
  {
    DocumentLockHold hold;
    // Dropping the name is what frees the slot; its number can then be given to a new instrument.
    // That is why no track may still list it.
    slot->name.reset();
    slot->colour = RGBColor{};
  }
  RebuildInstrumentRows();
}

void RenameInstrument(uint32_t instrument)
{
  if (IsRipperInstrument(instrument)) {
    Tell(u"This instrument is used by the Sonabelle Ripper and cannot be renamed.");
    return;
  }
  if (IsTrackInstrumentLocked(static_cast<uint16_t>(instrument), -1)) {
    Tell(u"This instrument is locked and cannot be renamed.");
    return;
  }
  InstrumentCatalogueEntry* slot = UsedSlot(instrument);
  if (slot == nullptr) return;
  // A copy, because the slot's buffer is overwritten below while this text serves as the prompt's
  // default and for the comparison.
  const std::u16string current(Text16View(slot->name.get()));
  const std::optional<std::u16string> name =
      CheckInstrumentName(u"Enter new name for instrument:", current, static_cast<int32_t>(instrument));
  if (!name || *name == current) return;
  {
    DocumentLockHold hold;
    // The new name is written into the existing buffer; the 127-unit limit of CheckInstrumentName
    // ensures it is not cut. Track entries refer to the slot by number and need no change.
    Text16CopyView(slot->name.get(), kCatalogueNameCapacity, *name);
  }
  RebuildInstrumentRows();
}

void RemoveInstrumentFromTrack(uint32_t instrument)
{
  if (TrackAt(-1) == nullptr || instrument > kNoInstrument) return;
  const uint16_t number = static_cast<uint16_t>(instrument);
  if (IsTrackInstrumentLocked(number, -1)) {
    Tell(u"This instrument is locked and cannot be removed.");
    return;
  }
  if (HasNotesOfInstrument(number)) {
    // Only the answer 1 goes on. The notes are then deleted by selecting them and sending the
    // delete key, which stores its own undo step; the branch without notes has to store one
    // itself.
    if (ShowAlertById("MGS_WVremoveinst", CatalogueInstrumentName(instrument)) != 1) return;
    ClearSelection(true);
    SelectNotesOfInstrument(number);
    notes::interactionHooks().HandleViewKey(kDeleteKey, false);
    DropNoteImages();
    RebuildInstrumentRows();
    // A delete refused (its undo step could not be stored) keeps the
    // instrument too.
    if (HasNotesOfInstrument(number)) return;
  } else if (!StoreTrackUndo()) {
    return;
  }
  {
    DocumentLockHold hold;
    RemoveTrackInstrument(number, false, -1);
  }
  MarkCurrentTrackModified();
}

void DuplicateInstrument(uint32_t instrument)
{
  TrackRecord* track = TrackAt(-1);
  InstrumentCatalogueEntry* original = UsedSlot(instrument);
  if (track == nullptr || !track->instruments || original == nullptr) return;
  // Guards the insertion below, which moves entries up by one place without testing the list's
  // capacity.
  if (track->instrumentCount >= kMaxTrackInstruments) {
    Tell(u"There are already the maximum number of instruments.");
    return;
  }
  const uint16_t x = static_cast<uint16_t>(instrument);
  const std::optional<std::u16string> name =
      CheckInstrumentName(u"Enter name for duplicate instrument:", Text16View(original->name.get()), -1);
  if (!name) return;
  const int32_t free = LowestFreeCatalogueSlot();
  if (free < 0) return;
  const uint16_t y = static_cast<uint16_t>(free);

  // Every early return lies before the progress display opens, so no return can leave it open.
  if (!StoreTrackUndo()) return;
  document::InteractionHooks& progress = document::interactionHooks();
  progress.ProgressBegin(u"Duplicating Instrument");
  {
    DocumentLockHold hold;
    FillNewCatalogueSlot(y, *name);
    const InstrumentCatalogueEntry& slot = *CatalogueSlot(y);
    const uint16_t listed = FindTrackInstrumentSlot(x, -1);
    // The copy goes directly below its original: an original at place 2 puts it at 3. An original
    // the track does not list puts it at the end.
    const uint16_t position = listed == 0xffff ? track->instrumentCount : static_cast<uint16_t>(listed + 1);
    // The copy has its own random colour and the standard new size from the slot; from the
    // original it takes only the proposed name and, below, the notes.
    InsertTrackInstrumentEntry(*track, position, {y, 0, 0, slot.colour, slot.size, slot.flags});
  }
  progress.ProgressUpdate(10);
  ClearSelection(true);
  SelectNotesOfInstrument(x);
  progress.ProgressUpdate(20);
  const NoteList& selection = NoteSelection();
  const int32_t copies =
      notes::editingHooks().MoveCopyTimeRange(static_cast<int32_t>(selection.key), -1, true, selection.start);
  progress.ProgressUpdate(70);
  {
    DocumentLockHold hold;
    if (copies >= 0) GiveListNotesInstrument(copies, y);
    // Sorting can change note indexes, so it comes after the list of copies has been used, and the
    // copies are then selected by their instrument, not by index.
    SortTrackNotes(-1, 0, true);
  }
  progress.ProgressUpdate(95);
  ClearSelection(true);
  SelectNotesOfInstrument(y);
  progress.ProgressEnd();
  DropNoteImages();
  RebuildInstrumentRows();
  notes::panesHooks().ScrollInstrumentPaneToInstrument(y);
  MarkCurrentTrackModified();
}

// --- Note colours -------------------------------------------------------------------

RGBColor NoteInstrumentColour(const HarmonicRecord* note)
{
  if (note == nullptr) return MakeRGBColor(96, 96, 96);
  return TrackInstrumentColour(note->candidates[0].instrument);
}

RGBColor NoteDisplayColour(const HarmonicRecord* note, int32_t frame)
{
  const RGBColor white = MakeRGBColor(255, 255, 255);
  // The frame range is half open: firstFrame belongs to the note, endFrame does not.
  if (note != nullptr && (frame < note->firstFrame || frame >= note->endFrame)) return white;
  if (note == nullptr || IsPercussionRecord(*note) || note->harmonicCount == 0) return {};
  const std::vector<CountedHarmonic> harmonics = CountedHarmonics(*note, frame);
  double total = 0.0;
  double weighted = 0.0;
  double mid = 0.0;
  for (const CountedHarmonic& harmonic : harmonics) {
    total += harmonic.level;
    weighted += harmonic.frequency * harmonic.level;
    if (harmonic.multiple >= 2 && harmonic.multiple <= 4) mid += harmonic.level;
  }
  // Guards the divisions by total below; it also covers a note whose harmonics were all filtered
  // out.
  if (total == 0.0) return {};
  const double fundamental = WVGetHarmonicFrequency(note, 0, frame, -1);
  if (fundamental == 0.0) return white;
  const double centroid = weighted / total;
  double spread = 0.0;
  for (const CountedHarmonic& harmonic : harmonics) {
    // Distances are measured in multiples of the fundamental, so the spread does not depend on
    // pitch. Harmonics 1 and 3 of 100 Hz at equal level have their centroid at 200 Hz, distances
    // -1 and 1, and spread 1.
    const double distance = (harmonic.frequency - centroid) / fundamental;
    spread += harmonic.level / total * distance * distance;
  }
  const double tilt = SpectralTilt(harmonics);
  // The first component falls from 255 at tilt -35 to 0 at tilt 25; tilt 0 gives 106. The second
  // reaches 255 at spread 20, so spread 1 gives 12. The third is the share of level in multiples 2
  // to 4: half the level gives 127.
  return MakeRGBColor(ColourComponent(255.0 - (35.0 + tilt) / 60.0 * 255.0), ColourComponent(spread / 20.0 * 255.0),
                      ColourComponent(mid / total * 255.0));
}

// Edges are equally spaced in mel and converted to Hz, so they lie further apart as n grows: edge
// 0 is 0 Hz, edge 1 about 43 Hz and edge 41 about 7420 Hz.
double MelBandEdge(int32_t n)
{
  static const double step = (2840.023046708319 - 77.75456466446511) / 41.0;
  return 700.0 * (std::pow(10.0, n * step / 2595.0) - 1.0);
}
