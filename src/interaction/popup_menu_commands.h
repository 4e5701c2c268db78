// What the items of the pop-up menus do, and the item states each menu
// takes when it opens. Main thread only.
//
// A command answers whether it acted: the menu then closes. An item that
// only changes a check mark in place answers false and the menu stays open.
#pragma once

#include <cstdint>

// Item positions in the menus' tables.
enum RipListMenuItem : int32_t {
    kNewRipListItem = 0,
    kOpenRipListItem = 1,
    kRenameRipListItem = 2,
    kSelectAllRipsItem = 4,
    kDeselectAllRipsItem = 5,
    kRemoveSelectedRipsItem = 7,
    kDeleteSelectedRipsItem = 8,
    kShowRipListFolderItem = 10,
};
enum RipMenuItem : int32_t {
    kRenameRipItem = 0,
    kExportRipItem = 1,
    kRemoveRipItem = 3,
    kDeleteRipItem = 4,
    kSetTimeSignatureItem = 6,
    kShowRipFolderItem = 8,
};
enum RipCutMenuItem : int32_t {
    kRenameRipCutItem = 0,
    kExportRipCutItem = 1,
    kDeleteRipCutItem = 3,
    kFirstRipCutLabelItem = 4,  // label k at kFirstRipCutLabelItem + k, where the table holds it
};
inline constexpr int32_t kRipCutLabelCount = 17;
enum MixOptionsMenuItem : int32_t {
    kRepeatItem = 0,
    kShuffleItem = 1,
    kAdjustPitchesItem = 2,
};
enum InstrumentLayerMenuItem : int32_t {
    kSelectInstrumentItem = 0,
    kRenameInstrumentItem = 2,
    kChangeColourItem = 3,
    kChangeWidthItem = 4,
    kPlaybackVisualsItem = 5,
    kDuplicateInstrumentItem = 7,
    kDeleteInstrumentItem = 8,
    kMuteOthersItem = 10,
    kLockOthersItem = 11,
};

// The disabled bits, check marks and labels of a menu opening for an entry
// (the layer menu: for an instrument of the current track).
void SetPopupItemStates(int32_t menu, int32_t entry);

// Sets the check marks of the RipCut menu's label items from the current
// RipCut's label bits; only items the table holds are touched.
void SetRipCutMenuChecks();

bool RipListMenuCommand(int32_t item);
bool RipMenuCommand(int32_t item, int32_t entry);
bool RipCutMenuCommand(int32_t item, int32_t entry, int32_t ripCut);
bool MixOptionsMenuCommand(int32_t item);
bool LayerMenuCommand(int32_t item, uint32_t instrument);

// Runs an item of a menu for the entry, RipCut or instrument the open menu
// acts on.
bool RunPopupMenuItem(int32_t menu, int32_t item);
