/*
 * Finds the help text for whatever lies under the pointer. LoadInteractiveHelp reads the help file
 * in two passes, one that checks and counts and one that fills InteractiveHelpEntries.
 * ChooseHelpUnderPointer goes through the pointer records in order of precedence and stops at the
 * first element that applies; the tables turn it into an identifier, or a RipScript item is
 * answered by its command. HelpIdUnderPointer then gets the text through FindHelpText or the
 * script's tooltip. The hover records must be up to date before it is asked, as the choice goes by
 * what they hold.
 */
#include "panes/interactive_help.h"

#include <optional>
#include <span>

#include "document/rip_list.h"
#include "editing/harmonic_transfer.h"
#include "interaction/hover_pass.h"
#include "interaction/pointer_hit.h"
#include "interaction/popup_menus.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_menus.h"
#include "panes/drop_area.h"
#include "panes/help_bubble.h"
#include "panes/instrument_pane.h"
#include "panes/instrument_rows.h"
#include "panes/mixes_pane_pointer.h"
#include "platform/alerts.h"
#include "platform/buffered_file.h"
#include "platform/folders.h"
#include "platform/text_compare.h"

// The entries own their texts and FindHelpText hands out pointers to them, so a reload invalidates
// what it answered before.
std::vector<InteractiveHelpEntry> InteractiveHelpEntries;

InteractiveHelpCalls& interactiveHelpCalls()
{
  static InteractiveHelpCalls calls{[] {}};
  return calls;
}

// ---------------------------------------------------------------------------
// The help file.

namespace {

// A record is an identifier between slashes and then a text between number signs, and whatever
// stands between the two is skipped: /KEYBOARD/ keys #Plays a note.# gives the identifier KEYBOARD
// and the text "Plays a note.".
constexpr int kIdMark = '/';
constexpr int kTextMark = '#';

enum class ScanError { None, IdCharacter, IdTooLong, TextCharacter, TextTooLong };

const Text16* MessageOf(ScanError error)
{
  switch (error) {
    case ScanError::IdCharacter: return u"Invalid character found in Interactive Help Id";
    case ScanError::IdTooLong: return u"Interactive Help Id too long";
    case ScanError::TextCharacter: return u"Invalid character found in Interactive Help String";
    case ScanError::TextTooLong: return u"Interactive Help String too long";
    case ScanError::None: break;
  }
  return nullptr;
}

constexpr Text16 kNoEntriesMessage[] = u"No Interactive Help entries found";

// The space, 32, is left out, so an identifier cannot hold blanks. A slash lies in the range, but
// ReadId takes it as the end before asking.
bool IsIdByte(int byte) { return byte >= 33 && byte <= 126; }

// Line feed, carriage return, printable ASCII and every byte from 128 on.
bool IsTextByte(int byte) { return byte == 10 || byte == 13 || (byte >= 32 && byte <= 126) || byte >= 128; }

// Reads past the next `mark`; false when the file ends first.
bool SkipPast(FileStream* file, int mark)
{
  // FileReadByte answers a negative value at the end of the file. The mark itself is consumed, so
  // the next read gets the byte after it.
  for (int byte = FileReadByte(file); byte >= 0; byte = FileReadByte(file)) {
    if (byte == mark) return true;
  }
  return false;
}

// One record as the scan reads it.
struct ScannedRecord {
  // Both buffers keep one unit for the closing zero: an identifier has at most kHelpIdCapacity - 1
  // characters, a text at most kHelpTextLimit.
  Text16 id[kHelpIdCapacity] = {};
  Text16 text[kHelpTextLimit + 1] = {};
  int32_t textLength = 0;
};

// Reads the identifier up to its closing "/". None also when the record
// ends the scan: an empty identifier, or the file ending right after it.
ScanError ReadId(FileStream* file, Text16* id, bool& endsScan)
{
  int32_t length = 0;
  int byte = FileReadByte(file);
  for (; byte >= 0 && byte != kIdMark; byte = FileReadByte(file)) {
    if (!IsIdByte(byte)) return ScanError::IdCharacter;
    if (length == kHelpIdCapacity - 1) return ScanError::IdTooLong;
    id[length++] = static_cast<Text16>(byte);
  }
  id[length] = 0;
  // Two slashes in a row therefore work as an end mark: no record after them is read, and nothing
  // is reported as long as one came before.
  endsScan = length == 0 || byte < 0;
  return ScanError::None;
}

// Reads the text up to its closing "#" or the end of the file, which also
// completes the record.
ScanError ReadText(FileStream* file, ScannedRecord& record)
{
  int32_t length = 0;
  for (int byte = FileReadByte(file); byte >= 0 && byte != kTextMark; byte = FileReadByte(file)) {
    if (!IsTextByte(byte)) return ScanError::TextCharacter;
    // A text of exactly kHelpTextLimit bytes passes; the error comes with one more text byte
    // before the closing mark.
    if (length == kHelpTextLimit) return ScanError::TextTooLong;
    // Each byte becomes one unit of the same value, so byte 233 turns into U+00E9; the bytes of a
    // multi-byte encoding are not put together.
    record.text[length++] = static_cast<Text16>(byte);
  }
  record.text[length] = 0;
  record.textLength = length;
  return ScanError::None;
}

// One pass over the file from its start: every complete record goes to
// keep, which answers false to end the pass. Answers the error that ended
// it, if any.
template <typename Keep>
ScanError ScanHelpFile(FileStream* file, ScannedRecord& record, Keep keep)
{
  for (;;) {
    if (!SkipPast(file, kIdMark)) return ScanError::None;
    bool endsScan = false;
    if (const ScanError error = ReadId(file, record.id, endsScan); error != ScanError::None) return error;
    // An identifier with no text after it is dropped without an error. The search for the text
    // mark runs over slashes too, so a record that lacks its text takes that of the next one.
    if (endsScan || !SkipPast(file, kTextMark)) return ScanError::None;
    if (const ScanError error = ReadText(file, record); error != ScanError::None) return error;
    if (!keep(record)) return ScanError::None;
  }
}

InteractiveHelpEntry EntryOf(const ScannedRecord& record)
{
  InteractiveHelpEntry entry;
  Text16Copy(entry.id, kHelpIdCapacity, record.id);
  const size_t units = static_cast<size_t>(record.textLength) + 1;
  // The scan reuses one record for the whole file, so the entry needs copies of its own; the text
  // gets just its length and the closing zero.
  entry.text = std::make_unique<Text16[]>(units);
  Text16Copy(entry.text.get(), units, record.text);
  return entry;
}

// Closes the file, then shows the message, if any.
void EndLoading(FileStream* file, const Text16* message)
{
  CloseFile(file);
  if (message != nullptr) ShowMessage(nullptr, message, 0);
}

}  // namespace

void LoadInteractiveHelp()
{
  // Swapping with an empty vector also gives the memory back, which clear need not do. From here
  // on there is no help unless the file loads.
  std::vector<InteractiveHelpEntry>().swap(InteractiveHelpEntries);
  Text16 path[kPathCapacity];
  ResourcePath(path, kInteractiveHelpFile);
  FileStream* file = OpenFileByMode(path, kFileModeRead, false, 0);
  if (file == nullptr) return;

  auto record = std::make_unique<ScannedRecord>();
  size_t counted = 0;
  // The first pass stores nothing, so a single faulty record refuses the whole file and leaves the
  // list empty.
  ScanError error = ScanHelpFile(file, *record, [&counted](const ScannedRecord&) {
    ++counted;
    return true;
  });
  if (error != ScanError::None || counted == 0) {
    EndLoading(file, error != ScanError::None ? MessageOf(error) : kNoEntriesMessage);
    return;
  }

  interactiveHelpCalls().BetweenPasses();
  // FileSeek answers null on success. If the file cannot be rewound, the list stays empty and no
  // message is shown.
  if (FileSeek(file, 0) != nullptr) {
    EndLoading(file, nullptr);
    return;
  }
  InteractiveHelpEntries.reserve(counted);
  error = ScanHelpFile(file, *record, [counted](const ScannedRecord& scanned) {
    // The file may have changed since it was counted. Extra records are ignored, so the list never
    // outgrows what was reserved; missing ones leave it shorter.
    if (InteractiveHelpEntries.size() == counted) return false;
    InteractiveHelpEntries.push_back(EntryOf(scanned));
    return true;
  });
  // An error in this pass is shown, but the entries read before it are kept.
  EndLoading(file, MessageOf(error));
}

const Text16* FindHelpText(const Text16* id)
{
  // Upper and lower case count as the same, and of two records with one identifier the first in
  // the file wins. The text stays owned by its entry.
  for (const InteractiveHelpEntry& entry : InteractiveHelpEntries) {
    if (CompareTextNoCase(entry.id, id) == 0) return entry.text.get();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The identifiers.

namespace {

// An identifier by menu command, or by pop-up menu item position.
struct HelpKey {
  int32_t key;
  const Text16* id;
};

// The in-view menus: each menu's title under kMenuTitleEntry.
constexpr HelpKey kToolsMenuHelp[] = {
    {kMenuTitleEntry, u"MENUBAR_POINTER"},
    {100, u"MENUBAR_POINTER_MOVERESIZE"},
    {101, u"MENUBAR_POINTER_DRAWPITCH"},
};

// There is no entry for 58, so IdOf answers null for it and no help shows.
constexpr HelpKey kEffectsMenuHelp[] = {
    {kMenuTitleEntry, u"MENUBAR_EFFECTS"},
    {50, u"MENUBAR_EFFECTS_HARMONY"},
    {51, u"MENUBAR_EFFECTS_QUANTIZEPITCH"},
    {52, u"MENUBAR_EFFECTS_CORRECTPITCH"},
    {53, u"MENUBAR_EFFECTS_FLATTENPITCH"},
    {54, u"MENUBAR_EFFECTS_VIBRATO"},
    {55, u"MENUBAR_EFFECTS_SLIDEPITCH"},
    {56, u"MENUBAR_EFFECTS_VOLUME"},
    {57, u"MENUBAR_EFFECTS_STEREOPOSITION"},
    {59, u"MENUBAR_EFFECTS_REVERB"},
    {60, u"MENUBAR_EFFECTS_CLEANUP"},
    {61, u"MENUBAR_EFFECTS_SHIFTFORMANT"},
    {62, u"MENUBAR_EFFECTS_REDUCEECHO"},
};

constexpr HelpKey kRipScriptsMenuHelp[] = {
    {kMenuTitleEntry, u"MENUBAR_RIPSCRIPTS"},
    {1001, u"MENUBAR_RIPSCRIPTS_CREATE"},
    {1002, u"MENUBAR_RIPSCRIPTS_ONLINE"},
    {1004, u"MENUBAR_RIPSCRIPTS_EDITOR"},
};

constexpr HelpKey kTransferMenuHelp[] = {
    {kMenuTitleEntry, u"MENUBAR_HARMONICTRANSFER"},
    {600, u"MENUBAR_HARMONICTRANSFER_CHOOSE_HIGHER"},
    {601, u"MENUBAR_HARMONICTRANSFER_CHOOSE_LOWER"},
    {602, u"MENUBAR_HARMONICTRANSFER_CHOOSE_SAME"},
    {603, u"MENUBAR_HARMONICTRANSFER_CHOOSE_PERCUSSION"},
    {604, u"MENUBAR_HARMONICTRANSFER_HIGHER"},
    {605, u"MENUBAR_HARMONICTRANSFER_LOWER"},
    {606, u"MENUBAR_HARMONICTRANSFER_ALLHIGHER"},
    {607, u"MENUBAR_HARMONICTRANSFER_ALLLOWER"},
    {608, u"MENUBAR_HARMONICTRANSFER_TO_PERCUSSION"},
    {609, u"MENUBAR_HARMONICTRANSFER_FROM_PERCUSSION"},
    {610, u"MENUBAR_HARMONICTRANSFER_ALL_TO_PERCUSSION"},
    {611, u"MENUBAR_HARMONICTRANSFER_ALL_FROM_PERCUSSION"},
    {612, u"MENUBAR_HARMONICTRANSFER_ALL_AND_DELETE"},
    {613, u"MENUBAR_HARMONICTRANSFER_FINISH"},
};

// 608-611 while the transfer goes to and from a new note rather than the
// percussion.
constexpr HelpKey kTransferNewNoteHelp[] = {
    {608, u"MENUBAR_HARMONICTRANSFER_TO_NEW_NOTE"},
    {609, u"MENUBAR_HARMONICTRANSFER_FROM_NEW_NOTE"},
    {610, u"MENUBAR_HARMONICTRANSFER_ALL_TO_NEW_NOTE"},
    {611, u"MENUBAR_HARMONICTRANSFER_ALL_FROM_NEW_NOTE"},
};

// By menu index.
constexpr std::span<const HelpKey> kViewMenuHelp[kViewMenuCount] = {
    kToolsMenuHelp, kEffectsMenuHelp, kRipScriptsMenuHelp, kTransferMenuHelp};

constexpr Text16 kRipScriptEditHelp[] = u"MENUBAR_RIPSCRIPTS_EDIT";
// The icon column of a RipScript item that opens it in the editor.
constexpr int32_t kRipScriptEditColumn = 1;

// The pop-up menus by item position; separators have none.
constexpr HelpKey kRipListPopupHelp[] = {
    {0, u"RIPLIST_MENU_NEW"},          {1, u"RIPLIST_MENU_OPEN"},           {2, u"RIPLIST_MENU_RENAME"},
    {4, u"RIPLIST_MENU_SELECTALL"},    {5, u"RIPLIST_MENU_DESELECTALL"},    {7, u"RIPLIST_MENU_REMOVESELECTION"},
    {8, u"RIPLIST_MENU_DELETESELECTION"}, {10, u"RIPLIST_MENU_SHOWFOLDER"},
};

constexpr HelpKey kRipPopupHelp[] = {
    {0, u"RIP_MENU_RENAME"}, {1, u"RIP_MENU_EXPORT"},     {3, u"RIP_MENU_REMOVE"},
    {4, u"RIP_MENU_DELETE"}, {6, u"RIP_MENU_SETTIMESIG"}, {8, u"RIP_MENU_SHOWFOLDER"},
};

constexpr HelpKey kRipCutPopupHelp[] = {
    {0, u"RIPCUT_MENU_RENAME"},
    {1, u"RIPCUT_MENU_EXPORT"},
    {3, u"RIPCUT_MENU_REMOVE"},
};

constexpr HelpKey kMixOptionsPopupHelp[] = {
    {0, u"DEDIDO_MENU_REPEAT"},
    {1, u"DEDIDO_MENU_SHUFFLE"},
    {2, u"DEDIDO_MENU_TRANSPOSE"},
};

constexpr HelpKey kInstrumentPopupHelp[] = {
    {0, u"INSTRUMENT_MENU_SELECT"},        {2, u"INSTRUMENT_MENU_RENAME"},
    {3, u"INSTRUMENT_MENU_CHOOSECOLOUR"},  {4, u"INSTRUMENT_MENU_CHOOSESIZE"},
    {5, u"INSTRUMENT_MENU_CHOOSEVISUALS"}, {7, u"INSTRUMENT_MENU_DUPLICATE"},
    {8, u"INSTRUMENT_MENU_REMOVEFROMRIP"}, {10, u"INSTRUMENT_MENU_MUTEALLOTHERS"},
    {11, u"INSTRUMENT_MENU_LOCKALLOTHERS"},
};

// By pop-up menu number (0: no menu).
constexpr std::span<const HelpKey> kPopupMenuHelp[kPopupMenuCount + 1] = {
    {}, kRipListPopupHelp, kRipPopupHelp, kRipCutPopupHelp, kMixOptionsPopupHelp, kInstrumentPopupHelp};

// A Rip row of the mixes pane, by row part.
constexpr HelpKey kRipRowHelp[] = {
    {kRowTickBox, u"RIP_SELECT"},
    {kRowBarReferenceA, u"RIP_DEDIDORIPA"},
    {kRowBarReferenceB, u"RIP_DEDIDORIPB"},
    {kRowCancelRip, u"RIP_CANCELRIPPER"},
    {kRowRipName, u"RIP_NAME"},
    {kRowRipMenuButton, u"RIP_MENU"},
    {kRowDuration, u"RIP_DURATION"},
    {kRowKeyColumn, u"RIP_KEY"},
    {kRowTransitionButton, u"RIP_TRANSITION"},
    {kRowReorderHandle, u"RIP_REORDER"},
};

// An element of a pane that its pointer record marks with a flag.
template <typename Record>
struct HelpFlag {
  // A pointer to the member rather than a value, so that a constant table can be read against
  // whatever the live record holds when FirstFlagged asks.
  bool Record::*flag;
  const Text16* id;
};

using MixesFlag = HelpFlag<MixesPointerRecord>;
using InstrumentFlag = HelpFlag<InstrumentPointerRecord>;

constexpr MixesFlag kRipListHeaderHelp[] = {
    {&MixesPointerRecord::ripListName, u"RIPLIST_NAME"},
    {&MixesPointerRecord::ripListMenuButton, u"RIPLIST_MENU"},
};

constexpr MixesFlag kMixBarHelp[] = {
    {&MixesPointerRecord::playButton, u"DEDIDO_PLAY"},
    {&MixesPointerRecord::optionsButton, u"DEDIDO_MENU"},
};

constexpr MixesFlag kRipCutRowHelp[] = {
    {&MixesPointerRecord::ripCutName, u"RIPCUT_NAME"},
    {&MixesPointerRecord::ripCutDuration, u"RIPCUT_DURATION"},
    {&MixesPointerRecord::ripCutMenuButton, u"RIPCUT_MENU"},
};

constexpr MixesFlag kListAreaHelp[] = {
    {&MixesPointerRecord::newRipRequest, u"RIPLIST_NEW"},
    {&MixesPointerRecord::addRipRequest, u"RIPLIST_ADD"},
};

// FirstFlagged goes down the table, so its order decides when more than one flag is set.
constexpr InstrumentFlag kRipInstrumentRowHelp[] = {
    {&InstrumentPointerRecord::name, u"INSTRUMENTS_NAME"},
    {&InstrumentPointerRecord::slider, u"INSTRUMENTS_LEVEL"},
    {&InstrumentPointerRecord::reorderHandle, u"INSTRUMENTS_REORDER"},
    {&InstrumentPointerRecord::muteButton, u"INSTRUMENTS_MUTE"},
    {&InstrumentPointerRecord::lockButton, u"INSTRUMENTS_LOCK"},
    {&InstrumentPointerRecord::menuButton, u"INSTRUMENTS_MENU"},
};

// A catalogue row shows its add glyph in the lock button and its delete
// glyph in the menu button.
constexpr InstrumentFlag kCatalogueRowHelp[] = {
    {&InstrumentPointerRecord::lockButton, u"INSTRUMENTS_ADD"},
    {&InstrumentPointerRecord::menuButton, u"INSTRUMENTS_DELETE"},
};

// The move/resize tool over a note, in the order they are asked.
constexpr Text16 kNoteLeftEdgeHelp[] = u"POSITIONMODE_OVERNOTELEFTEDGE";
constexpr Text16 kNoteRightEdgeHelp[] = u"POSITIONMODE_OVERNOTERIGHTEDGE";
constexpr Text16 kLowPercussionHelp[] = u"POSITIONMODE_OVERLOWPERCUSSION";
constexpr Text16 kHighPercussionHelp[] = u"POSITIONMODE_OVERHIGHPERCUSSION";
constexpr Text16 kOverNoteHelp[] = u"POSITIONMODE_OVERNOTE";

// A tool that is neither listed here nor the move/resize tool gives no help over a note.
constexpr HelpKey kToolOverNoteHelp[] = {
    {kViewModeSplit, u"SPLITMODE_OVERNOTE"},
    {kViewModeDrawPitch, u"BENDMODE_OVERNOTE"},
};

// The elements with one identifier each.
constexpr Text16 kScrollBarHelp[] = u"SCROLLBAR";
constexpr Text16 kRipListToggleHelp[] = u"RIPLIST_TOGGLE";
constexpr Text16 kRipListScrollHelp[] = u"RIPLIST_SCROLL";
constexpr Text16 kRipCutRowOtherHelp[] = u"RIPCUT";
constexpr Text16 kListAreaOtherHelp[] = u"RIPS";
constexpr Text16 kMixesPaneOtherHelp[] = u"RIPLIST";
constexpr Text16 kCloseButtonHelp[] = u"INTERACTIVEHELP_CLOSE";
constexpr Text16 kBubbleHelp[] = u"INTERACTIVEHELP";
constexpr Text16 kKeyboardHelp[] = u"KEYBOARD";
constexpr Text16 kInstrumentsToggleHelp[] = u"INSTRUMENTS_TOGGLE";
constexpr Text16 kInstrumentsScrollHelp[] = u"INSTRUMENTS_SCROLL";
constexpr Text16 kDropOverBarHelp[] = u"LOOPBUILDER_OVER";
constexpr Text16 kDropInsertHelp[] = u"LOOPBUILDER_INSERT";
constexpr Text16 kDropAreaHelp[] = u"LOOPBUILDER";
constexpr Text16 kPlayButtonHelp[] = u"PLAYBUTTON";
constexpr Text16 kBottomStripHelp[] = u"TITLEBAR";
constexpr Text16 kBarLineHelp[] = u"OVERBARLINE";
constexpr Text16 kBackgroundHelp[] = u"BACKGROUND";
constexpr Text16 kBackgroundNoRipHelp[] = u"BACKGROUND_NORIP";

// AllHelpIdentifiers finds these constants only through this list, so a new one has to be added by
// hand.
constexpr const Text16* kSingleHelpIds[] = {
    kRipScriptEditHelp, kNoteLeftEdgeHelp, kNoteRightEdgeHelp, kLowPercussionHelp, kHighPercussionHelp,
    kOverNoteHelp, kScrollBarHelp, kRipListToggleHelp, kRipListScrollHelp, kRipCutRowOtherHelp,
    kListAreaOtherHelp, kMixesPaneOtherHelp, kCloseButtonHelp, kBubbleHelp, kKeyboardHelp,
    kInstrumentsToggleHelp, kInstrumentsScrollHelp, kDropOverBarHelp, kDropInsertHelp, kDropAreaHelp,
    kPlayButtonHelp, kBottomStripHelp, kBarLineHelp, kBackgroundHelp, kBackgroundNoRipHelp,
};

// A choice that a step made: an identifier, or none at all.
using StepChoice = std::optional<HelpChoice>;

// The -1 says that no RipScript command is meant. A null id is allowed and stands for a place
// without help.
HelpChoice ChoiceOf(const Text16* id) { return HelpChoice{id, -1}; }

const Text16* IdOf(std::span<const HelpKey> table, int32_t key)
{
  for (const HelpKey& entry : table) {
    if (entry.key == key) return entry.id;
  }
  return nullptr;
}

template <typename Record>
const Text16* FirstFlagged(const Record& record, std::span<const HelpFlag<Record>> table)
{
  for (const HelpFlag<Record>& entry : table) {
    if (record.*(entry.flag)) return entry.id;
  }
  return nullptr;
}

HelpChoice MenuItemHelp(const ViewMenu& menu)
{
  // Indexing without a check relies on HasHoveredItem having passed for this menu; it bounds both
  // the hovered item and the kind used below.
  const int32_t command = menu.items[static_cast<size_t>(menu.hovered)].command;
  // Commands from kFirstRipScriptCommand up are scripts, which no table here lists. The edit
  // column has a fixed identifier, while the item's body, column 0, answers the command, from
  // which HelpIdUnderPointer fetches the script's own text.
  if (menu.kind == kRipScriptsMenu && command >= kFirstRipScriptCommand) {
    if (menu.hoveredColumn == kRipScriptEditColumn) return ChoiceOf(kRipScriptEditHelp);
    if (menu.hoveredColumn == 0) return HelpChoice{nullptr, command};
    return {};
  }
  // Only 608 to 611 differ between the two modes. Outside the percussion mode, 609 gets its
  // new-note identifier from this lookup, while 604 is not found here and falls through to the
  // menu's table.
  if (menu.kind == kTransferMenu && !IsPercussionTransferMode()) {
    if (const Text16* id = IdOf(kTransferNewNoteHelp, command)) return ChoiceOf(id);
  }
  return ChoiceOf(IdOf(kViewMenuHelp[menu.kind], command));
}

bool HasHoveredItem(const ViewMenu& menu)
{
  // Index 0 does not count as an item. The kind is tested because it indexes kViewMenuHelp.
  return menu.IsOpen() && menu.hovered > 0 && menu.hovered < menu.count && menu.kind >= 0 &&
         menu.kind < kViewMenuCount;
}

// An open menu's item (the RipScript folder's submenu first, as it lies on
// top), or a closed menu's button.
StepChoice InViewMenuHelp()
{
  if (OpenSubmenuMenu != nullptr && HasHoveredItem(*OpenSubmenuMenu)) return MenuItemHelp(*OpenSubmenuMenu);
  for (const ViewMenu& menu : ViewMenus) {
    if (HasHoveredItem(menu)) return MenuItemHelp(menu);
  }
  for (int32_t index = 0; index < kViewMenuCount; ++index) {
    const ViewMenu& menu = ViewMenus[static_cast<size_t>(index)];
    // A closed menu's button shares the identifier of the menu's title. The index must mean the
    // same menu in ViewMenus and in kViewMenuHelp.
    if (!menu.IsOpen() && menu.hoverPart != 0) return ChoiceOf(IdOf(kViewMenuHelp[index], kMenuTitleEntry));
  }
  return std::nullopt;
}

// The open pop-up menu's hovered item, when the menu is one of `menus`.
StepChoice PopupMenuHelp(int32_t firstMenu, int32_t lastMenu)
{
  const int32_t menu = PopupState.menu;
  if (menu < firstMenu || menu > lastMenu || PopupState.hovered < 0) return std::nullopt;
  // A disabled item makes no choice, so the caller goes on to the pane's own elements. An enabled
  // item without an entry does make one, with a null identifier, and that ends the search.
  if (!IsPopupItemEnabled(menu, PopupState.hovered)) return std::nullopt;
  return ChoiceOf(IdOf(kPopupMenuHelp[menu], PopupState.hovered));
}

HelpChoice MixesPaneHelp()
{
  // The pop-up menu lies over the pane, so its item is asked before the pane's own elements.
  if (StepChoice popup = PopupMenuHelp(kRipListPopupMenu, kMixOptionsPopupMenu)) return *popup;
  const MixesPointerRecord& pointer = MixesPointer;
  if (pointer.tab) return ChoiceOf(kRipListToggleHelp);
  if (pointer.scrollPart != kMixesScrollNone) return ChoiceOf(kRipListScrollHelp);
  if (pointer.header) return ChoiceOf(FirstFlagged<MixesPointerRecord>(pointer, kRipListHeaderHelp));
  if (pointer.mixBar) return ChoiceOf(FirstFlagged<MixesPointerRecord>(pointer, kMixBarHelp));
  // A Rip cut row has an entry too, so it must be told apart before the plain Rip rows below. A
  // spot with no flag falls back to the row's general identifier.
  if (pointer.entry >= 0 && pointer.ripCut >= 0) {
    const Text16* id = FirstFlagged<MixesPointerRecord>(pointer, kRipCutRowHelp);
    return ChoiceOf(id != nullptr ? id : kRipCutRowOtherHelp);
  }
  if (pointer.entry >= 0) {
    for (int32_t part = 0; part < kRowPartCount; ++part) {
      // The lowest marked part decides; if kRipRowHelp lacks it, there is no help and later parts
      // are not asked.
      if (pointer.rowParts[static_cast<size_t>(part)]) return ChoiceOf(IdOf(kRipRowHelp, part));
    }
    return {};
  }
  if (pointer.listArea) {
    const Text16* id = FirstFlagged<MixesPointerRecord>(pointer, kListAreaHelp);
    return ChoiceOf(id != nullptr ? id : kListAreaOtherHelp);
  }
  return ChoiceOf(kMixesPaneOtherHelp);
}

HelpChoice InstrumentPaneHelp()
{
  if (StepChoice popup = PopupMenuHelp(kInstrumentLayerPopupMenu, kInstrumentLayerPopupMenu)) return *popup;
  const InstrumentPointerRecord& pointer = InstrumentPointer;
  if (pointer.tab) return ChoiceOf(kInstrumentsToggleHelp);
  if (pointer.scrollPart != kInstrumentScrollNone) return ChoiceOf(kInstrumentsScrollHelp);
  // The same flags mean different elements on the two kinds of row: lockButton gives
  // INSTRUMENTS_LOCK on a Rip row and INSTRUMENTS_ADD on a catalogue row. The name of a catalogue
  // row is not in its table and has no help.
  if (pointer.instrument >= 0 && IsRipInstrumentRow(pointer.row)) {
    return ChoiceOf(FirstFlagged<InstrumentPointerRecord>(pointer, kRipInstrumentRowHelp));
  }
  return ChoiceOf(FirstFlagged<InstrumentPointerRecord>(pointer, kCatalogueRowHelp));
}

HelpChoice DropAreaHelp()
{
  // The bar counts only together with a gap: with DropInsertGap below 0 the area's general text is
  // chosen, whatever DropDestBar holds.
  if (DropDestBar >= 0 && DropInsertGap >= 0) return ChoiceOf(kDropOverBarHelp);
  return ChoiceOf(DropInsertGap >= 0 ? kDropInsertHelp : kDropAreaHelp);
}

HelpChoice NoteHelp()
{
  if (ViewMode != kViewModeMoveResize) return ChoiceOf(IdOf(kToolOverNoteHelp, ViewMode));
  const PointerHit& hit = pointerHit();
  // The edges are asked before the percussion parts, so where both apply the edge's help wins.
  if (hit.atStartEdge) return ChoiceOf(kNoteLeftEdgeHelp);
  if (hit.atEndEdge) return ChoiceOf(kNoteRightEdgeHelp);
  if (hit.part == kHitLowPercussion) return ChoiceOf(kLowPercussionHelp);
  if (hit.part == kHitHighPercussion) return ChoiceOf(kHighPercussionHelp);
  return ChoiceOf(kOverNoteHelp);
}

HelpChoice BackgroundHelp()
{
  // Keeps the background's text from coming up while a menu is open and the pointed spot made no
  // choice of its own.
  if (IsAnyMenuOpen(true)) return {};
  return ChoiceOf(ripList().current >= 0 ? kBackgroundHelp : kBackgroundNoRipHelp);
}

}  // namespace

HelpChoice ChooseHelpUnderPointer()
{
  // The order of these tests is the order of precedence, from the menus down to the background;
  // moving one changes which help wins where elements overlap.
  if (StepChoice menu = InViewMenuHelp()) return *menu;
  const HoverRecord& hover = hoverRecord();
  if (hover.scrollBarPart != view::kScrollBarNone) return ChoiceOf(kScrollBarHelp);
  // Once the pointer is over a pane, the pane's answer is final even when it holds no identifier;
  // none of the tests below is asked.
  if (MixesPointer.overPane) return MixesPaneHelp();
  if (HelpPointer.overCloseButton) return ChoiceOf(kCloseButtonHelp);
  if (HelpPointer.overBubble) return ChoiceOf(kBubbleHelp);
  if (hover.keyboardStrip) return ChoiceOf(kKeyboardHelp);
  if (InstrumentPointer.overPane) return InstrumentPaneHelp();
  if (hover.dropArea) return DropAreaHelp();
  if (hover.playButton) return ChoiceOf(kPlayButtonHelp);
  if (hover.bottomStrip) return ChoiceOf(kBottomStripHelp);
  if (HoveredNote() >= 0) return NoteHelp();
  if (pointerHit().barLine >= 0) return ChoiceOf(kBarLineHelp);
  return BackgroundHelp();
}

const Text16* HelpIdUnderPointer()
{
  const HelpChoice choice = ChooseHelpUnderPointer();
  if (choice.ripScriptCommand < 0) return choice.id != nullptr ? FindHelpText(choice.id) : nullptr;
  // Static, because the caller gets a pointer to title after this function has returned; the next
  // call for a RipScript item overwrites it.
  static Text16 title[interaction::kTooltipTitleCapacity];
  static Text16 description[interaction::kTooltipTextCapacity];
  // Cleared first, so that a call which leaves the buffers alone cannot bring up the text of an
  // earlier script.
  title[0] = 0;
  description[0] = 0;
  // Hot area 0, the item's body: the script's description comes as the title.
  if (!interaction::scripteditorHooks().RipScriptTooltip(choice.ripScriptCommand, title, description, 0)) {
    return nullptr;
  }
  return title[0] != 0 ? title : nullptr;
}

std::vector<const Text16*> AllHelpIdentifiers()
{
  // The constants come first, then each table in turn. A table added above must be added here too,
  // or its identifiers are missing from the answer.
  std::vector<const Text16*> ids(std::begin(kSingleHelpIds), std::end(kSingleHelpIds));
  const auto addKeys = [&ids](std::span<const HelpKey> table) {
    for (const HelpKey& entry : table) ids.push_back(entry.id);
  };
  const auto addFlags = [&ids](const auto& table) {
    for (const auto& entry : table) ids.push_back(entry.id);
  };
  for (std::span<const HelpKey> table : kViewMenuHelp) addKeys(table);
  for (std::span<const HelpKey> table : kPopupMenuHelp) addKeys(table);
  addKeys(kTransferNewNoteHelp);
  addKeys(kRipRowHelp);
  addKeys(kToolOverNoteHelp);
  addFlags(kRipListHeaderHelp);
  addFlags(kMixBarHelp);
  addFlags(kRipCutRowHelp);
  addFlags(kListAreaHelp);
  addFlags(kRipInstrumentRowHelp);
  addFlags(kCatalogueRowHelp);
  return ids;
}
