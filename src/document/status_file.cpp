/*
 * Saves the session's view, pane, play and script settings in one file and restores them. Reading
 * and writing both walk kStatusFields, so the table's order is the file's layout, and ReadField
 * and WriteField must mirror each other. ReadSessionState takes the current values, lays defaults
 * over some and the file's fields over those, then hands the result to the hooks, the RipList and
 * gKept before it loads the RipList and restores scripts. WriteSessionState gathers the values
 * from the same owners and replaces the file.
 */
#include "document/status_file.h"

#include <algorithm>
#include <string_view>

#include "document/rip_list.h"
#include "document/rip_list_file.h"
#include "document/scripteditor_hooks.h"
#include "document/shell_hooks.h"
#include "document/view_hooks.h"
#include "platform/alerts.h"
#include "platform/buffered_file.h"
#include "platform/file_ops.h"
#include "platform/file_replacement.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/typed_io.h"

namespace {

constexpr uint8_t kMixesPaneBit = 0x01;
constexpr uint8_t kInstrumentPaneBit = 0x02;
constexpr uint16_t kFirstVersionWithRunningRipScripts = 4;
constexpr int32_t kViewRegionModes = 4;

// The values that only the status file keeps.
struct KeptOnlyValues {
  bool thirdPlayOption = false;
  std::array<int32_t, kReservedStatusValues> reserved{};
};
// Set by ApplySessionState and read back by CurrentSessionState, so these values pass unchanged
// from one status file to the next.
KeptOnlyValues gKept;

// Only values above 0 are on; a negative result counts as off, like 0.
bool ReadFlag(FileStream* stream) { return FileReadByte(stream) > 0; }

// Only the lower side is bounded: a smaller stored size becomes the minimum, a larger one passes
// as it is.
int32_t ReadAtLeast(FileStream* stream, int32_t minimum) { return std::max(FileReadInt32(stream), minimum); }

// Names up to the empty one that ends the list. Every name takes at least
// one unit of the file, so the list ends with the file at the latest.
std::vector<std::u16string> ReadRunningRipScriptNames(FileStream* stream)
{
  std::vector<std::u16string> names;
  Text16 name[kScriptNameCapacity];
  for (FileReadWideString(stream, name, kScriptNameCapacity); name[0] != 0;
       FileReadWideString(stream, name, kScriptNameCapacity)) {
    names.emplace_back(Text16View(name));
  }
  return names;
}

// Empty names are left out (one would end the list early), and long names are
// cut to what a reader keeps.
void WriteRunningRipScriptNames(FileStream* stream, const std::vector<std::u16string>& names)
{
  Text16 name[kScriptNameCapacity];
  for (const std::u16string& full : names) {
    Text16Copy(name, kScriptNameCapacity, full.c_str());
    if (name[0] != 0) FileWriteWideString(stream, name);
  }
  // This zero unit is the empty name at which ReadRunningRipScriptNames stops, so it is written
  // even when there are no names.
  FileWriteUInt16(stream, 0);
}

void ReadViewToggles(FileStream* stream, document::ViewToggles& toggles)
{
  // The toggles are stored as bare flags without names, so this order must stay the same as in
  // WriteViewToggles.
  for (bool* toggle : {&toggles.semitoneGuides, &toggles.octaveGuides, &toggles.keyboard, &toggles.playButton,
                       &toggles.barlines, &toggles.beatMarkers}) {
    *toggle = ReadFlag(stream);
  }
}

void WriteViewToggles(FileStream* stream, const document::ViewToggles& toggles)
{
  for (const bool toggle : {toggles.semitoneGuides, toggles.octaveGuides, toggles.keyboard, toggles.playButton,
                            toggles.barlines, toggles.beatMarkers}) {
    FileWriteByte(stream, toggle);
  }
}

// Each case must consume exactly what WriteField wrote for that field: nothing in the file marks
// where a field begins, so one wrong width would shift all the fields after it.
void ReadField(FileStream* stream, StatusField field, SessionState& state)
{
  document::PaneSessionState& panes = state.panes;
  switch (field) {
    case StatusField::ViewRegionMode: {
      // The drawing layer knows modes 0-3 only; anything else keeps the mode.
      const int32_t mode = FileReadInt32(stream);
      // The value has been consumed by now, so refusing it, 4 for example, still leaves the stream
      // at the next field.
      if (mode >= 0 && mode < kViewRegionModes) state.viewRegionMode = mode;
      break;
    }
    case StatusField::PaneBits: {
      const int bits = FileReadByte(stream);
      // Without the test for above 0, a negative result such as -1 would have both bits set and
      // show both panes.
      panes.mixesPaneShown = bits > 0 && (bits & kMixesPaneBit) != 0;
      panes.instrumentPaneShown = bits > 0 && (bits & kInstrumentPaneBit) != 0;
      break;
    }
    case StatusField::RipListPath: FileReadWideLine(stream, state.ripListPath, kPathCapacity); break;
    case StatusField::Repeat: panes.repeat = ReadFlag(stream); break;
    case StatusField::Shuffle: panes.shuffle = ReadFlag(stream); break;
    case StatusField::ThirdPlayOption: state.thirdPlayOption = ReadFlag(stream); break;
    case StatusField::AdjustPitchesInMixKeyChange: panes.adjustPitchesInMixKeyChange = ReadFlag(stream); break;
    case StatusField::MixesPaneWidth: panes.mixesPaneWidth = ReadAtLeast(stream, kMinPaneSize); break;
    case StatusField::MixesPaneHeight: panes.mixesPaneHeight = ReadAtLeast(stream, kMinPaneSize); break;
    case StatusField::InteractiveHelpOn: panes.interactiveHelpOn = ReadFlag(stream); break;
    case StatusField::HelpBubbleHeight: panes.helpBubbleHeight = ReadAtLeast(stream, kMinHelpBubbleSize); break;
    case StatusField::HelpBubbleWidth: panes.helpBubbleWidth = ReadAtLeast(stream, kMinHelpBubbleSize); break;
    case StatusField::RunningRipScripts: state.runningRipScripts = ReadRunningRipScriptNames(stream); break;
    case StatusField::ReservedValues:
      // The count comes from the array's size, so changing kReservedStatusValues moves every field
      // stored after these.
      for (int32_t& value : state.reserved) value = FileReadInt32(stream);
      break;
    case StatusField::ShowObjectDescriptions: state.showObjectDescriptions = ReadFlag(stream); break;
    case StatusField::CreateRipScriptDialogRow: state.createRipScriptDialogRow = FileReadInt32(stream); break;
    // Passed on as stored, with no minimum applied, unlike the sizes of the Mixes pane.
    case StatusField::InstrumentPaneHeight: panes.instrumentPaneHeight = FileReadInt32(stream); break;
    case StatusField::ViewToggles: ReadViewToggles(stream, state.viewToggles); break;
  }
}

void WriteField(FileStream* stream, StatusField field, const SessionState& state)
{
  const document::PaneSessionState& panes = state.panes;
  switch (field) {
    case StatusField::ViewRegionMode: FileWriteInt32(stream, state.viewRegionMode); break;
    case StatusField::PaneBits:
      // Both panes shown give 3, the instrument pane alone gives 2, and neither gives 0.
      FileWriteByte(stream, (panes.mixesPaneShown ? kMixesPaneBit : 0) | (panes.instrumentPaneShown ? kInstrumentPaneBit : 0));
      break;
    case StatusField::RipListPath: FileWriteWideLine(stream, state.ripListPath); break;
    case StatusField::Repeat: FileWriteByte(stream, panes.repeat); break;
    case StatusField::Shuffle: FileWriteByte(stream, panes.shuffle); break;
    case StatusField::ThirdPlayOption: FileWriteByte(stream, state.thirdPlayOption); break;
    case StatusField::AdjustPitchesInMixKeyChange: FileWriteByte(stream, panes.adjustPitchesInMixKeyChange); break;
    case StatusField::MixesPaneWidth: FileWriteInt32(stream, panes.mixesPaneWidth); break;
    case StatusField::MixesPaneHeight: FileWriteInt32(stream, panes.mixesPaneHeight); break;
    case StatusField::InteractiveHelpOn: FileWriteByte(stream, panes.interactiveHelpOn); break;
    case StatusField::HelpBubbleHeight: FileWriteInt32(stream, panes.helpBubbleHeight); break;
    case StatusField::HelpBubbleWidth: FileWriteInt32(stream, panes.helpBubbleWidth); break;
    case StatusField::RunningRipScripts: WriteRunningRipScriptNames(stream, state.runningRipScripts); break;
    case StatusField::ReservedValues:
      for (const int32_t value : state.reserved) FileWriteInt32(stream, value);
      break;
    case StatusField::ShowObjectDescriptions: FileWriteByte(stream, state.showObjectDescriptions); break;
    case StatusField::CreateRipScriptDialogRow: FileWriteInt32(stream, state.createRipScriptDialogRow); break;
    case StatusField::InstrumentPaneHeight: FileWriteInt32(stream, panes.instrumentPaneHeight); break;
    case StatusField::ViewToggles: WriteViewToggles(stream, state.viewToggles); break;
  }
}

Text16* StatusFilePath(Text16* path) { return SharedFolderPath(path, kStatusFileName); }

void ShowStatusNotSaved()
{
  Text16 text[kText16Medium];
  LoadLocalizedString(nullptr, "ER_SBstatusnotsaved", text, kText16Medium);
  ShowMessage(nullptr, text, 0);
}

// The values that have a default of their own; the others keep what the
// program holds.
void SetTableDefaults(SessionState& state)
{
  // Must lie within the modes 0-3 that ReadField accepts, because it stays in force when the
  // stored mode is refused.
  state.viewRegionMode = 2;
  state.panes.mixesPaneShown = true;
  state.panes.instrumentPaneShown = true;
  state.ripListPath[0] = 0;
  state.panes.repeat = true;
  state.panes.shuffle = false;
  state.thirdPlayOption = false;
  state.panes.adjustPitchesInMixKeyChange = true;
  state.panes.interactiveHelpOn = true;
  // CurrentSessionState filled this with the scripts running now; they must not pass for names
  // that came from a file.
  state.runningRipScripts.clear();
}

// Hands every value but the RipScript window list to its owner.
void ApplySessionState(const SessionState& state)
{
  document::viewHooks().SetViewRegionDisplayMode(state.viewRegionMode);
  document::panesHooks().SetPaneSessionState(state.panes);
  Text16Copy(ripList().path, kRipPathCapacity, state.ripListPath);
  gKept.thirdPlayOption = state.thirdPlayOption;
  gKept.reserved = state.reserved;
  document::scriptEditorHooks().SetShowObjectDescriptions(state.showObjectDescriptions);
  document::scriptEditorHooks().SetCreateRipScriptDialogRow(state.createRipScriptDialogRow);
  document::interactionHooks().SetViewToggles(state.viewToggles);
}

}  // namespace

// Lays the file's fields over the caller's state. With Missing or NotCommitted the state is
// untouched and version is 0, so the caller's values stand.
StatusReadResult ReadStatusFile(const Text16* path, SessionState& state, uint16_t& version)
{
  version = 0;
  FileStream* stream = OpenFileByMode(path, kFileModeRead, false, 0);
  if (!stream) return StatusReadResult::Missing;
  // Only a zero marker is refused; any other value passes. The read also moves the stream on to
  // the version. For an empty file the size test fails first, so no marker is read and the
  // function carries on.
  if (FileSize(stream) != 0 && FileReadInt32(stream) == 0) {
    CloseFile(stream);
    return StatusReadResult::NotCommitted;
  }
  // A number above the one known here is lowered to it, so a later file yields the fields of this
  // table and whatever follows them is ignored.
  version = std::min(FileReadUInt16(stream), kStatusFileVersion);
  for (const StatusFieldVersion& entry : kStatusFields) {
    // A field newer than the file has no bytes in it, so it is skipped without reading and keeps
    // the caller's value. In a version 3 file an entry with firstVersion 3 is read and one with 4
    // is not.
    if (entry.firstVersion <= version) ReadField(stream, entry.field, state);
  }
  CloseFile(stream);
  return StatusReadResult::Read;
}

bool WriteStatusFile(const Text16* path, const SessionState& state)
{
  constexpr std::u16string_view kTemporaryExtension = u".tmp";
  // The four units of the extension and the terminator must fit, so the longest path accepted has
  // kPathCapacity - 5 units.
  if (Text16Length(path) + kTemporaryExtension.size() >= kPathCapacity) {
    ShowStatusNotSaved();  // the temporary name would be cut back to the file's own
    return false;
  }
  FileReplacement out(path, true);
  FileStream* stream = out.Stream();
  if (!stream) return false;

  FileWriteInt32(stream, static_cast<int32_t>(kStatusFileMarker));
  FileWriteUInt16(stream, kStatusFileVersion);
  // There is no firstVersion test as in ReadStatusFile: the file carries the current version, so
  // it gets every field of the table.
  for (const StatusFieldVersion& entry : kStatusFields) WriteField(stream, entry.field, state);

  // The results of the single writes are not looked at; Commit's result decides whether the file
  // counts as written.
  const bool written = out.Commit() == nullptr;
  if (!written) ShowStatusNotSaved();
  return written;
}

// The counterpart of ApplySessionState: a value added to SessionState needs a line in both, or it
// is saved with its initial value or never handed back. The running scripts are the exception,
// since ReadSessionState passes them on itself.
SessionState CurrentSessionState()
{
  SessionState state;
  state.viewRegionMode = document::viewHooks().ViewRegionDisplayMode();
  state.panes = document::panesHooks().GetPaneSessionState();
  Text16Copy(state.ripListPath, kPathCapacity, ripList().path);
  state.thirdPlayOption = gKept.thirdPlayOption;
  state.runningRipScripts = document::scriptEditorHooks().RunningRipScriptNames();
  state.reserved = gKept.reserved;
  state.showObjectDescriptions = document::scriptEditorHooks().ShowObjectDescriptions();
  state.createRipScriptDialogRow = document::scriptEditorHooks().CreateRipScriptDialogRow();
  state.viewToggles = document::interactionHooks().GetViewToggles();
  return state;
}

bool StatusFileChanged = false;

bool WriteSessionState()
{
  Text16 path[kPathCapacity];
  if (!WriteStatusFile(StatusFilePath(path), CurrentSessionState())) return false;
  // Cleared only after a successful write, so a failed one leaves the change marked as unsaved.
  StatusFileChanged = false;
  return true;
}

StatusReadResult ReadSessionState()
{
  // Starting from the current values matters for fields that SetTableDefaults leaves alone, such
  // as the pane sizes: when the file is missing or too old to hold them, they keep what the
  // program has.
  SessionState state = CurrentSessionState();
  SetTableDefaults(state);
  Text16 path[kPathCapacity];
  uint16_t version = 0;
  const StatusReadResult result = ReadStatusFile(StatusFilePath(path), state, version);
  // Applied whatever the result, so a missing or uncommitted file puts the defaults into effect.
  ApplySessionState(state);
  // Comes after ApplySessionState, so that ripList().path already holds the stored path, or an
  // empty one when no file supplied it.
  LoadRipList(nullptr);
  // The store installs its packages and builds its list without names too:
  // only the scripts to start again come from the file.
  const bool named = result == StatusReadResult::Read && version >= kFirstVersionWithRunningRipScripts;
  // Called in every case: a version 3 file gives an empty list, a version 4 file the names it
  // holds.
  document::scriptEditorHooks().RestoreRipScripts(named ? state.runningRipScripts : std::vector<std::u16string>{});
  return result;
}
