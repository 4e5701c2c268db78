#pragma once
// The status file "Sonabelle.status" in the shared folder: the state of the
// interface between runs (the open RipList, the side panes and their play
// options, interactive help, the open RipScript windows, the view toggles).
// It is read once at start-up and written whenever the RipList changes
// identity and at quit.
//
// Little-endian, field by field:
//
//   offset 0   uint32  commit marker 0x01234567 (0: an interrupted write)
//          4   uint16  version: 8
//          6   then the fields of kStatusFields, in that order, each present
//              from its first version on:
//     view-region display mode  int32 (0-3)
//     pane bits                 uint8: bit 0 mixes pane shown, bit 1 instrument pane shown
//     RipList path              UTF-16LE units and CR LF (1024 units kept)
//     Repeat, Shuffle, a third play option, Adjust Pitches in Mix Key Change:
//                               one byte each (0 or 1; read as true when not 0)
//     mixes pane width, height  int32 each, read as at least 200
//     interactive help on       uint8
//     help bubble height, width int32 each, read as at least 20
//     open RipScript windows    names as UTF-16LE units and one 16-bit 0
//                               (127 units kept), ended by an empty name
//     three reserved values     int32 each
//     RipScript editor auto-completion  uint8
//     Create RipScript dialog row       int32
//     instrument pane height            int32
//     view toggles              six bytes: Semitone Guides, Octave Guides,
//                               Keyboard, Play Button, Barlines, Beat Markers
//
// A file of a later version is read as version 8; an empty file as zeros.
//
// Saving never damages the previous file: the state is written to
// "Sonabelle.status.tmp", every write is checked, the copy is synced to the
// disk and renamed over the file. A reader that finds the marker 0 (a file
// written in place by an older program and cut short) uses the defaults and
// leaves the file alone.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/interaction_hooks.h"
#include "document/panes_hooks.h"
#include "platform/text16.h"

inline constexpr const Text16* kStatusFileName = u"Sonabelle.status";
inline constexpr uint32_t kStatusFileMarker = 0x01234567;
inline constexpr uint16_t kStatusFileVersion = 8;
inline constexpr int32_t kMinPaneSize = 200;
inline constexpr int32_t kMinHelpBubbleSize = 20;
inline constexpr size_t kScriptNameCapacity = 128;
inline constexpr int32_t kReservedStatusValues = 3;

// The fields of the file in their order.
enum class StatusField : uint8_t {
  ViewRegionMode,
  PaneBits,
  RipListPath,
  Repeat,
  Shuffle,
  ThirdPlayOption,
  AdjustPitchesInMixKeyChange,
  MixesPaneWidth,
  MixesPaneHeight,
  InteractiveHelpOn,
  HelpBubbleHeight,
  HelpBubbleWidth,
  RunningRipScripts,
  ReservedValues,
  ShowObjectDescriptions,
  CreateRipScriptDialogRow,
  InstrumentPaneHeight,
  ViewToggles,
};

struct StatusFieldVersion {
  StatusField field;
  uint16_t firstVersion;  // the first file version that holds the field
};

inline constexpr std::array<StatusFieldVersion, 18> kStatusFields = {{
    {StatusField::ViewRegionMode, 1},
    {StatusField::PaneBits, 1},
    {StatusField::RipListPath, 1},
    {StatusField::Repeat, 1},
    {StatusField::Shuffle, 1},
    {StatusField::ThirdPlayOption, 1},
    {StatusField::AdjustPitchesInMixKeyChange, 2},
    {StatusField::MixesPaneWidth, 1},
    {StatusField::MixesPaneHeight, 1},
    {StatusField::InteractiveHelpOn, 3},
    {StatusField::HelpBubbleHeight, 3},
    {StatusField::HelpBubbleWidth, 3},
    {StatusField::RunningRipScripts, 4},
    {StatusField::ReservedValues, 5},
    {StatusField::ShowObjectDescriptions, 6},
    {StatusField::CreateRipScriptDialogRow, 6},
    {StatusField::InstrumentPaneHeight, 7},
    {StatusField::ViewToggles, 8},
}};

// The values the file keeps. Each belongs to the unit that uses it (reached
// through the hook tables); the third play option and the reserved values
// are only kept, for the next file.
struct SessionState {
  int32_t viewRegionMode = 2;
  document::PaneSessionState panes;
  Text16 ripListPath[kPathCapacity] = {};
  bool thirdPlayOption = false;
  std::vector<std::u16string> runningRipScripts;  // the open RipScript windows, in the script store's order
  std::array<int32_t, kReservedStatusValues> reserved{};
  bool showObjectDescriptions = true;
  int32_t createRipScriptDialogRow = 0;
  document::ViewToggles viewToggles;
};

enum class StatusReadResult {
  Read,          // read (an empty file too)
  Missing,       // the file could not be opened
  NotCommitted,  // not empty and its marker is 0
};

// Reads the file's fields into state; fields the file's version does not
// hold keep what state had. version receives the version read (at most 8).
StatusReadResult ReadStatusFile(const Text16* path, SessionState& state, uint16_t& version);

// Writes the state as a version 8 file at path through "<path>.tmp". False
// when it was not written (the user was told); the previous file is then
// unchanged.
bool WriteStatusFile(const Text16* path, const SessionState& state);

// The kept values as the program holds them now.
SessionState CurrentSessionState();

// Set when a kept value changed that is written only with the status file
// (the play button and keyboard strip toggles); a written file clears it.
extern bool StatusFileChanged;

// Writes the status file from the current state; false when it failed.
bool WriteSessionState();

// At start-up: sets the defaults, reads the status file (refusing a missing
// or uncommitted one), hands the values to their units, loads the saved
// RipList (LoadRipList, falling back to the default RipList file) and, from a
// file of version 4 on, hands the RipScript window list to the script store.
// Answers what the read found.
StatusReadResult ReadSessionState();
