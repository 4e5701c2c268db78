#pragma once
// The user's operations on instruments: giving the selected notes an
// instrument (by hand, the last one again, or none), and the commands of
// the instrument layer menu and the instrument pane (colour, width,
// playback visuals, new, rename, duplicate, delete from the catalogue,
// remove from the Rip). Also the colours the cached note images take: the
// instrument's colour, or while the engine is busy a colour from the
// note's timbre.
//
// Every refusal shows a message and changes nothing; a cancelled prompt
// ends a command without change. The commands change the catalogue, the
// current track's instrument list and notes, each after storing an undo
// step; the catalogue file is written at engine end, not here.
//
// Concurrency: main task, from user events. The assignment takes the
// DocumentLock itself for its note changes; the catalogue and list changes
// take it around each change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document/harmonic_record.h"
#include "platform/colours.h"

// The size (note width) a new or duplicated instrument takes.
inline constexpr int32_t kNewInstrumentSize = 6;

// Gives every selected note the instrument (0 stored as none) as its first
// candidate with score 1.0, adding the instrument to the current track's
// list when missing. The selected notes are first cut at the selection's
// time range. A level of 0 or more also teaches each note at that level
// and matches the track again. The last instrument is remembered unless it
// is 0 or none.
void WVAssignInstrumentToSelection(uint16_t instrument, int32_t level);

// The last instrument given by hand (kNoInstrument: none yet).
uint16_t LastAssignedInstrument();
bool HasLastInstrument();
// Assigns the last instrument to the selection, when there is one.
void AssignLastInstrument();
// Takes the instrument from the selected notes.
void UnsetSelectionInstrument();

// From the colour panel: the catalogue's and the current track's colour of
// the instrument (withUndo: after an undo step of the current track).
void SetInstrumentColour(uint16_t instrument, RGBColor colour, bool withUndo);
// Opens the colour panel for the instrument.
void ChangeInstrumentColour(uint32_t instrument);
// Asks the note width (1..100) of the instrument.
void ChangeInstrumentSize(uint32_t instrument);
// Toggles the instrument's playback visuals (flag 0x1).
void ToggleInstrumentVisuals(uint32_t instrument);

// Asks a name for an instrument until it is usable (1..127 units, no other
// slot's name; with slot >= 0 the slot's own name is accepted). With slot
// below 0 the first free name of "<default>", "<default> (2)" .. "(511)" is
// proposed, else the default. None when cancelled.
std::optional<std::u16string> CheckInstrumentName(std::u16string_view prompt, std::u16string_view defaultName,
                                                  int32_t slot);

// A new catalogue instrument, added to the current track.
void NewInstrument();
// Whether any track of the store lists the instrument.
bool IsInstrumentInAnyTrack(uint16_t instrument);
// Frees the instrument's catalogue slot; refused for the built-in
// instruments and for one that a track lists.
void DeleteCatalogueInstrument(uint32_t instrument);
// Asks a new name for a catalogue instrument.
void RenameInstrument(uint32_t instrument);
// Removes the instrument from the current track's list, deleting its notes
// after the user confirms.
void RemoveInstrumentFromTrack(uint32_t instrument);
// A new catalogue instrument listed right after this one in the current
// track, with copies of its notes.
void DuplicateInstrument(uint32_t instrument);

// The colour of the note's instrument in the current Rip; grey (96, 96, 96)
// without a note.
RGBColor NoteInstrumentColour(const HarmonicRecord* note);
// The timbre colour of a note at a frame of its record: white outside the
// note; black for percussion, a note without harmonics or without level;
// otherwise red falls with the spectral tilt, green grows with the spread
// of the harmonics around their centroid and blue with the share of
// harmonics 2 to 4.
RGBColor NoteDisplayColour(const HarmonicRecord* note, int32_t frame);
// The frequency of mel-band edge n of the tilt measure.
double MelBandEdge(int32_t n);
