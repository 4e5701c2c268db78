/*
 * Carries out the items chosen in the pop-up menus and sets which items are enabled, checked or
 * relabelled. RunPopupMenuItem picks the handler by menu and passes it the entry, and where needed
 * the RipCut, kept in PopupState. Removals ask the user first and hold on to keys instead of list
 * positions, because a position can name another Rip once the list has changed. The RipList lock
 * is held just for short reads and released before the list is altered or menu items are set.
 */
#include "interaction/popup_menu_commands.h"

#include <algorithm>
#include <vector>

#include "audio/playback_commands.h"
#include "document/harmonic_record.h"
#include "document/panes_hooks.h"
#include "document/rip_list.h"
#include "document/rip_list_commands.h"
#include "document/rip_paths.h"
#include "document/rip_saving.h"
#include "interaction/panes_hooks.h"
#include "interaction/popup_menus.h"
#include "interaction/shell_hooks.h"
#include "interaction/window_services.h"
#include "notes/instrument_commands.h"
#include "notes/instrument_models.h"
#include "notes/track_instruments.h"
#include "platform/alerts.h"
#include "platform/file_ops.h"
#include "platform/messages.h"

namespace {

constexpr int32_t kConfirmationCapacity = 512;
constexpr int32_t kTitleCapacity = 128;
constexpr int32_t kPlaybackVisualsFlag = 0x1;

// The OK/Cancel box with the identifier's text: whether the user chose OK.
bool Confirmed(const char* identifier)
{
    Text16 text[kConfirmationCapacity];
    Text16 title[kTitleCapacity];
    LoadLocalizedString(nullptr, identifier, text, kConfirmationCapacity);
    LoadLocalizedString(nullptr, "MGS_SBmessage", title, kTitleCapacity);
    // Any result other than OK, including a box closed in another way, counts as a refusal.
    return RunAlert(text, title, kAlertButtonsOkCancel | kAlertIconQuestion) == kAlertResultOk;
}

// A mix timeline names entries and RipCuts by position: before the entry (or
// one of its RipCuts) goes, a mix that plays it or a later entry stops and
// its timeline is dropped, so that nothing plays the wrong Rip.
void ReleaseMixUsing(int32_t entry)
{
    // Removing entry 2 turns entry 3 into entry 2, so a timeline that names either would be wrong
    // afterwards. Playback is stopped before the timeline is cleared, and the timeline is cleared
    // even when nothing is playing.
    if (!document::panesHooks().IsEntryInTimeline(entry, true)) return;
    if (IsWavePlaybackActive(false)) StopWavePlayback(true);
    document::panesHooks().ClearTimeline();
}

// The key of an entry (ripCut -1) or of one of its RipCuts; 0 for none.
uint32_t ItemKey(int32_t entry, int32_t ripCut)
{
    // Held to the end of the function, because the record points into the list and is read until
    // the key is returned.
    RipListLockHold hold;
    const RipListEntry* record = entry >= 0 ? RipListEntryAt(entry) : nullptr;
    if (record == nullptr) return 0;
    if (ripCut < 0) return record->key;
    return ripCut < record->RipCutCount() ? record->ripCuts[static_cast<size_t>(ripCut)].key : 0;
}

// Removes the Rip with the key from the RipList and, with deleteFile, its
// saved file; the user is told when the file stays.
void RemoveRip(uint32_t key, bool deleteFile)
{
    int32_t index = -1;
    int32_t ripCut = -1;
    // A key that is no longer in the list ends the removal quietly. A key that names a RipCut is
    // refused as well, since going on would remove the whole Rip around it.
    if (FindRipByKey(key, &index, &ripCut) < 0 || ripCut >= 0) return;
    // Stays empty when no file is to be deleted or the Rip has no saved path; the test after the
    // removal relies on that.
    Text16 path[kRipPathCapacity] = {};
    {
        // The path is copied while the entry still exists, because after the removal the key no
        // longer leads to it.
        RipListLockHold hold;
        if (deleteFile && ripList().entries[static_cast<size_t>(index)].path[0] != 0) {
            Text16Copy(path, kRipPathCapacity, RipPathOfKey(key));
        }
    }
    // Must run before the removal, while the index still names this entry in the timeline's terms.
    ReleaseMixUsing(index);
    const bool removed = RemoveRipListEntry(index, deleteFile, true);
    // The removed Rip may have been the current one.
    UpdateWindowTitle();
    // The file is deleted only after the entry has really left the list, so a failed removal does
    // not leave an entry without its file. If the deletion fails, the entry stays removed and the
    // user sees the error.
    if (!removed || path[0] == 0) return;
    if (const FileErrorPtr error = DeleteFile(path)) ShowMessage(nullptr, error->message, 0);
}

// The keys of the marked entries, the last entry first.
std::vector<uint32_t> MarkedRipKeys()
{
    // All keys are gathered under one hold, which ends on return. RemoveRip can then change the
    // list without disturbing an iteration over it.
    RipListLockHold hold;
    std::vector<uint32_t> keys;
    const std::vector<RipListEntry>& entries = ripList().entries;
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if ((entry->flags & kRipEntryTransientMark) != 0) keys.push_back(entry->key);
    }
    return keys;
}

// Removes the RipCut with the key.
void RemoveRipCut(uint32_t key)
{
    int32_t index = -1;
    int32_t ripCut = -1;
    // The reverse of the test in RemoveRip: a key that names a whole Rip has no RipCut index and
    // is refused here.
    if (FindRipByKey(key, &index, &ripCut) < 0 || ripCut < 0) return;
    ReleaseMixUsing(index);
    interaction::panesHooks().RemoveRipListItem(index, ripCut);
}

void RemoveMarkedRips(const char* confirmation, bool deleteFiles)
{
    if (!Confirmed(confirmation)) return;
    // The marks are read after the box closes, so the Rips marked at that moment are the ones
    // removed. Each key is looked up afresh, and one that has gone in the meantime is skipped.
    for (const uint32_t key : MarkedRipKeys()) RemoveRip(key, deleteFiles);
}

void SetRipListItemStates()
{
    // These starting values settle the empty list: nothing is marked, yet all count as marked, so
    // all four items end up disabled. With one of three entries marked, all four are enabled.
    bool anyMarked = false;
    bool allMarked = true;
    {
        RipListLockHold hold;
        for (const RipListEntry& entry : ripList().entries) {
            const bool marked = (entry.flags & kRipEntryTransientMark) != 0;
            anyMarked = anyMarked || marked;
            allMarked = allMarked && marked;
        }
    }
    for (const int32_t item : {kDeselectAllRipsItem, kRemoveSelectedRipsItem, kDeleteSelectedRipsItem}) {
        SetPopupItemEnabled(kRipListPopupMenu, item, anyMarked);
    }
    SetPopupItemEnabled(kRipListPopupMenu, kSelectAllRipsItem, !allMarked);
}

void SetRipItemStates(int32_t entry)
{
    bool ripped = false;
    {
        RipListLockHold hold;
        const RipListEntry* record = RipListEntryAt(entry);
        // The state is reduced to a flag under the lock, so the record is not touched once the
        // lock is released. A negative entry or a missing record counts as not ripped and disables
        // the three items.
        ripped = entry >= 0 && record != nullptr && IsRippedState(record->state);
    }
    SetPopupItemEnabled(kRipPopupMenu, kExportRipItem, ripped && CanEditCurrentRip());
    SetPopupItemEnabled(kRipPopupMenu, kRenameRipItem, ripped);
    SetPopupItemEnabled(kRipPopupMenu, kSetTimeSignatureItem, ripped);
}

// Whether every instrument of the current track other than this one has
// the state.
bool AllOtherInstruments(uint16_t instrument, bool (*hasState)(uint16_t, int32_t))
{
    // The result is true when there is no track, and also when the instrument is the only one,
    // since all_of holds for an empty set. With instruments 3, 5 and 7 and 3 given, only the
    // states of 5 and 7 matter.
    const TrackRecord* track = TrackAt(-1);
    if (track == nullptr) return true;
    const TrackInstrumentEntry* first = track->instruments.get();
    return std::all_of(first, first + track->instrumentCount, [&](const TrackInstrumentEntry& entry) {
        return entry.instrument == instrument || hasState(entry.instrument, -1);
    });
}

void SetItemText(int32_t item, const Text16* text)
{
    // Writes into the shared menu table, so the text stays until the next call replaces it.
    Text16Copy(PopupMenus[kInstrumentLayerPopupMenu].items[static_cast<size_t>(item)].text, kPopupItemTextCapacity,
               text);
}

void SetLayerItemStates(int32_t instrument)
{
    const auto id = static_cast<uint16_t>(instrument);
    const bool locked = IsTrackInstrumentLocked(id, -1);
    // Numbers below kBuiltInInstrumentModels belong to the built-in models, which cannot be
    // renamed; neither can the value that means no instrument.
    const bool userInstrument = id >= kBuiltInInstrumentModels && id != kNoInstrument;
    SetPopupItemEnabled(kInstrumentLayerPopupMenu, kRenameInstrumentItem, userInstrument && !locked);
    for (const int32_t item : {kChangeColourItem, kChangeWidthItem, kPlaybackVisualsItem, kDeleteInstrumentItem}) {
        SetPopupItemEnabled(kInstrumentLayerPopupMenu, item, !locked);
    }
    // An instrument that the current track does not list gives null here and leaves the item
    // unchecked.
    const TrackInstrumentEntry* entry = FindTrackInstrument(id, -1);
    SetPopupItemCheck(kInstrumentLayerPopupMenu, kPlaybackVisualsItem,
                      entry != nullptr && (entry->flags & kPlaybackVisualsFlag) != 0);
    // The text names what choosing the item would do. One other instrument that is not muted is
    // enough to offer muting; the offer turns to unmuting once all the others are muted. Locking
    // works the same way.
    SetItemText(kMuteOthersItem, AllOtherInstruments(id, IsTrackInstrumentMuted) ? u"Unmute Others" : u"Mute All Others");
    SetItemText(kLockOthersItem, AllOtherInstruments(id, IsTrackInstrumentLocked) ? u"Unlock Others" : u"Lock All Others");
}

}  // namespace

// The meaning of entry depends on the menu: a RipList position for the Rip menu, an instrument
// number for the layer menu. The other menus ignore it.
void SetPopupItemStates(int32_t menu, int32_t entry)
{
    switch (menu) {
    case kRipListPopupMenu: SetRipListItemStates(); break;
    case kRipPopupMenu: SetRipItemStates(entry); break;
    case kRipCutPopupMenu: SetPopupItemEnabled(menu, kExportRipCutItem, CanEditCurrentRip()); break;
    case kInstrumentLayerPopupMenu: SetLayerItemStates(entry); break;
    default: break;  // the mixes pane sets the mix options' marks itself
    }
}

void SetRipCutMenuChecks()
{
    const uint32_t labels = CurrentRipCutFlags();
    // An exclusive end index, limited both by the items the menu has and by the number of labels,
    // so the loop neither leaves the menu nor tests a bit beyond the labels.
    const int32_t count = std::min(PopupItemCount(kRipCutPopupMenu), kFirstRipCutLabelItem + kRipCutLabelCount);
    for (int32_t item = kFirstRipCutLabelItem; item < count; ++item) {
        uint16_t& flags = PopupMenus[kRipCutPopupMenu].items[static_cast<size_t>(item)].flags;
        const bool set = (labels & (1u << (item - kFirstRipCutLabelItem))) != 0;
        // Only the check bits are replaced; the item's other flags survive. The third label item,
        // for example, is checked when bit 2 (value 4) is set.
        flags = (flags & ~kPopupItemCheckBits) | (set ? kPopupItemChecked : 0);
    }
}

// True means the item was recognised, not that anything changed: a refused confirmation also
// returns true.
bool RipListMenuCommand(int32_t item)
{
    switch (item) {
    case kNewRipListItem: interaction::panesHooks().CreateRipList(nullptr); return true;
    case kOpenRipListItem: SaveAndSwitchRipList(nullptr); return true;
    case kRenameRipListItem: interaction::panesHooks().RenameRipList(); return true;
    case kSelectAllRipsItem: MarkRipListEntries(false); return true;
    case kDeselectAllRipsItem: UnmarkRipListEntries(); return true;
    case kRemoveSelectedRipsItem: RemoveMarkedRips("MGS_SBremoveselectedrips", false); return true;
    case kDeleteSelectedRipsItem: RemoveMarkedRips("MGS_SBdeleteselectedrips", true); return true;
    case kShowRipListFolderItem: OpenRipListFolder(); return true;
    default: return false;
    }
}

bool RipMenuCommand(int32_t item, int32_t entry)
{
    switch (item) {
    case kRenameRipItem: interaction::panesHooks().RenameRip(entry); return true;
    case kExportRipItem: ShowSaveRipPanel(entry, false); return true;
    case kRemoveRipItem:
    case kDeleteRipItem: {
        const bool deleteFile = item == kDeleteRipItem;
        // The key is taken before the box opens, and RemoveRip finds the position again from it
        // afterwards, so a list that changes meanwhile cannot redirect the removal to another Rip.
        // Key 0 means there is no such entry, and then no question is asked.
        const uint32_t key = ItemKey(entry, -1);
        if (key != 0 && Confirmed(deleteFile ? "MGS_SBdeleterip" : "MGS_SBremoverip")) RemoveRip(key, deleteFile);
        return true;
    }
    case kSetTimeSignatureItem: interaction::shellHooks().ShowTimeSigSheet(); return true;
    case kShowRipFolderItem: OpenRipFolder(entry); return true;
    default: return false;
    }
}

bool RipCutMenuCommand(int32_t item, int32_t entry, int32_t ripCut)
{
    switch (item) {
    case kRenameRipCutItem: interaction::panesHooks().RenameRipCut(entry, ripCut); return true;
    case kExportRipCutItem: ShowSaveRipPanel(entry, true); return true;
    case kDeleteRipCutItem: {
        // Kept as a key across the confirmation for the same reason as in RipMenuCommand.
        const uint32_t key = ItemKey(entry, ripCut);
        if (key != 0 && Confirmed("MGS_SBdeleteripcut")) RemoveRipCut(key);
        return true;
    }
    default: break;
    }
    if (item < kFirstRipCutLabelItem || item >= PopupItemCount(kRipCutPopupMenu)) return false;
    // The item's distance from the first label gives the bit: the fourth label toggles 1 << 3,
    // which is 8. The toggle acts on the current RipCut, not on the entry and ripCut passed in,
    // and the checks are then read back from the same flags.
    ToggleCurrentRipCutFlags(1u << (item - kFirstRipCutLabelItem));
    SetRipCutMenuChecks();
    // A label toggle returns false just as an unknown item does, unlike the commands above.
    return false;
}

bool MixOptionsMenuCommand(int32_t item)
{
    // The option is flipped in a local copy, which is then written back whole, so the other
    // session settings keep their values. An unknown item returns before anything is written.
    document::PaneSessionState state = document::panesHooks().GetPaneSessionState();
    bool* option = nullptr;
    switch (item) {
    case kRepeatItem: option = &state.repeat; break;
    case kShuffleItem: option = &state.shuffle; break;
    case kAdjustPitchesItem: option = &state.adjustPitchesInMixKeyChange; break;
    default: return false;
    }
    *option = !*option;
    document::panesHooks().SetPaneSessionState(state);
    SetPopupItemCheck(kMixOptionsPopupMenu, item, *option);
    return true;
}

// The instrument is passed on in two widths: some commands take the 16-bit number, others the full
// value.
bool LayerMenuCommand(int32_t item, uint32_t instrument)
{
    const auto id = static_cast<uint16_t>(instrument);
    switch (item) {
    case kSelectInstrumentItem: SelectNotesOfInstrument(id); return true;
    case kRenameInstrumentItem: RenameInstrument(instrument); return true;
    case kChangeColourItem: ChangeInstrumentColour(instrument); return true;
    case kChangeWidthItem: ChangeInstrumentSize(instrument); return true;
    case kPlaybackVisualsItem: ToggleInstrumentVisuals(instrument); return true;
    case kDuplicateInstrumentItem: DuplicateInstrument(instrument); return true;
    case kDeleteInstrumentItem: RemoveInstrumentFromTrack(instrument); return true;
    case kMuteOthersItem: MuteAllOtherInstruments(id); return true;
    case kLockOthersItem: LockAllOtherInstruments(id); return true;
    default: return false;
    }
}

bool RunPopupMenuItem(int32_t menu, int32_t item)
{
    // For the layer menu this field carries the instrument number rather than a RipList position,
    // hence the cast further down.
    const int32_t entry = PopupState.entry;
    switch (menu) {
    case kRipListPopupMenu: return RipListMenuCommand(item);
    case kRipPopupMenu: return RipMenuCommand(item, entry);
    case kRipCutPopupMenu: return RipCutMenuCommand(item, entry, PopupState.ripCut);
    case kMixOptionsPopupMenu: return MixOptionsMenuCommand(item);
    case kInstrumentLayerPopupMenu: return LayerMenuCommand(item, static_cast<uint32_t>(entry));
    default: return false;
    }
}
