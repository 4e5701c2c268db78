/*
 * Holds the state of the in-view menus, fills them and opens, places and closes their panels.
 * BuildViewMenus fills three menus from fixed tables and has the script hooks fill the RipScripts
 * menu, whose folders become submenus owned here. OpenViewMenu and OpenSubmenu size a panel to the
 * room in the view and stamp its opening time; CloseAllMenus undoes this and may ask for the
 * script windows back. Entry 0 of a menu is its title, so item loops start at 1 and a selection of
 * 0 means none. Rebuilding the RipScripts menu frees its submenus, so pointers to them do not
 * outlive it.
 */
#include "interaction/view_menus.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>

#include "document/note_list.h"
#include "document/rip_list.h"
#include "interaction/menu_commands.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "platform/locks.h"
#include "platform/scripting_hooks.h"
#include "platform/text_compare.h"
#include "view/interface_textures.h"
#include "view/view_clock.h"

std::array<ViewMenu, kViewMenuCount> ViewMenus;
// Null, or the one folder submenu that is open. It does not own the submenu, so it must be reset
// before the submenus are freed.
ViewMenu* OpenSubmenuMenu = nullptr;
bool MenuBarHovered = false;

const MenuTableEntry kToolsMenuTable[3] = {
    {u"Tools", u"", kMenuTitleEntry},
    {u"Move/Resize", u"", 100},
    {u"Draw Pitch", u"", 101},
};

// The rows appear in table order, which is not the order of the command numbers. The command also
// picks the icon in MenuItemIconImage.
const MenuTableEntry kEffectsMenuTable[11] = {
    {u"Effects", u"", kMenuTitleEntry},
    {u"Harmony", u"", 50},
    {u"Quantize Pitch", u"", 51},
    {u"Correct Pitch", u"", 52},
    {u"Flatten Pitch", u"", 53},
    {u"Vibrato", u"", 54},
    {u"Slide Pitch", u"", 55},
    {u"Shift Formant", u"", 61},
    {u"Volume", u"", 56},
    {u"Stereo Panning", u"", 57},
    {u"Reverb", u"", 59},
};

// The shortcuts are written in words here and turned into key signs by MenuShortcutText. The
// titles of 608 to 611 are only initial ones: RefreshItemStates has them written anew.
const MenuTableEntry kTransferMenuTable[18] = {
    {u"Transfer Harmonics", u"", kMenuTitleEntry},
    {u"Choose Higher Pitch", u"Shift+Up", 600},
    {u"Choose Lower Pitch", u"Shift+Down", 601},
    {u"Choose Same Pitch", u"Shift+Right", 602},
    {u"Choose Percussion", u"Shift+Left", 603},
    {u"", u"", kMenuSeparator},
    {u"Transfer Higher", u"Up", 604},
    {u"Transfer All Higher", u"Ctrl+Up", 606},
    {u"Transfer Lower", u"Down", 605},
    {u"Transfer All Lower", u"Ctrl+Down", 607},
    {u"Transfer To Percussion", u"Left", 608},
    {u"Transfer All To Percussion", u"Ctrl+Left", 610},
    {u"Transfer From Percussion", u"Right", 609},
    {u"Transfer All From Percussion", u"Ctrl+Right", 611},
    {u"", u"", kMenuSeparator},
    {u"Transfer All and Delete", u"Del", 612},
    {u"", u"", kMenuSeparator},
    {u"Finish", u"Enter", 613},
};

namespace {

constexpr Text16 kRipScriptsMenuTitle[] = u"RipScripts";

// The RipScript folders' submenus of the last fill of the RipScripts menu.
std::deque<std::unique_ptr<ViewMenu>>& FolderSubmenus()
{
    // Menu items and OpenSubmenuMenu hold plain pointers to these menus; each is allocated on its
    // own, so adding another does not move it.
    static std::deque<std::unique_ptr<ViewMenu>> submenus;
    return submenus;
}

// Set by CloseAllMenus and taken once by TakeScriptWindowsRequest.
bool ScriptWindowsRequested = false;

// How each menu of the menu bar looks and dispatches.
struct MenuShape {
    int32_t style;
    bool showsSelectedIcon;
    int32_t iconColumns;
};
// Indexed by menu number, so the rows must keep the order of the menu constants. A split button
// runs its selected item when its main part is pressed; a plain one just opens or closes its
// panel.
constexpr MenuShape kMenuShapes[kViewMenuCount] = {
    {kMenuButtonPlain, true, 0},  // tools
    {kMenuButtonSplit, true, 2},  // Effects
    {kMenuButtonSplit, true, 1},  // RipScripts
    {kMenuButtonPlain, false, 0}, // Transfer Harmonics
};

// The selection, the panel and the opening time stay as they are, so an open menu remains open.
// Resetting hoverStampItem makes the next hovered item start its time anew.
void ClearMenuHover(ViewMenu& menu)
{
    menu.hovered = -1;
    menu.hoveredColumn = 0;
    menu.hoverStampItem = -1;
    menu.hoverPart = 0;
    menu.hoveredSubButton = 0;
    menu.labelShown = false;
}

void CloseMenu(ViewMenu& menu)
{
    menu.openTimeCs = kMenuClosed;
    ClearMenuHover(menu);
}

// The count is not checked here: it must not exceed the item capacity. Each item is reset first so
// that no flags or submenu of an earlier fill remain.
void CopyTableItems(ViewMenu& menu, const MenuTableEntry* table, int32_t count)
{
    menu.count = count;
    for (int32_t i = 0; i < count; ++i) {
        ViewMenuItem& item = menu.items[i];
        item = ViewMenuItem{};
        Text16Copy(item.title, kMenuTitleCapacity, table[i].title);
        MenuShortcutText(item.shortcut, table[i].shortcut);
        item.command = table[i].command;
    }
}

int32_t& PreviousRipScriptsCommand()
{
    static int32_t command = 0;
    return command;
}

// A script in a folder is found in two steps: the menu's selection names the folder item, and the
// folder's own selection names the script. Without a valid selection at either step the answer is
// 0.
int32_t CurrentItemCommand(const ViewMenu& menu)
{
    if (menu.selected <= 0 || menu.selected >= menu.count) return 0;
    const ViewMenuItem& item = menu.items[static_cast<size_t>(menu.selected)];
    if (item.submenu == nullptr) return item.command;
    const ViewMenu& folder = *item.submenu;
    if (folder.selected <= 0 || folder.selected >= folder.count) return 0;
    return folder.items[static_cast<size_t>(folder.selected)].command;
}

// Dropping the count to 1 discards the old items, and AddMenuItem goes on at index 1.
void SetTitleEntry(ViewMenu& menu, const Text16* title)
{
    menu.items[0] = ViewMenuItem{};
    Text16Copy(menu.items[0].title, kMenuTitleCapacity, title);
    menu.count = 1;
}

void RebuildMenu(int32_t index)
{
    ViewMenu& menu = ViewMenus[index];
    const MenuShape& shape = kMenuShapes[index];
    menu.style = shape.style;
    menu.showsSelectedIcon = shape.showsSelectedIcon;
    menu.iconColumns = shape.iconColumns;
    menu.kind = index;
    switch (index) {
    case kToolsMenu: CopyTableItems(menu, kToolsMenuTable, std::size(kToolsMenuTable)); break;
    case kEffectsMenu: CopyTableItems(menu, kEffectsMenuTable, std::size(kEffectsMenuTable)); break;
    case kTransferMenu: CopyTableItems(menu, kTransferMenuTable, std::size(kTransferMenuTable)); break;
    default:
        // Taken before the folder submenus are freed: the fill selects the
        // same script again, so Repeat keeps running the script it ran.
        PreviousRipScriptsCommand() = CurrentItemCommand(menu);
        // Reset before the next line frees the menu it may point to.
        OpenSubmenuMenu = nullptr;
        FolderSubmenus().clear();
        SetTitleEntry(menu, kRipScriptsMenuTitle);
        interaction::scripteditorHooks().RebuildRipScriptList();
        break;
    }
    // The new list can be shorter than the old one, and a selection past its end would index a
    // stale entry.
    if (menu.selected >= menu.count) menu.selected = 0;
    // A rebuilt menu ends up closed, which is why OpenViewMenu rebuilds before it stamps the
    // opening time.
    CloseMenu(menu);
    RefreshMenus(index, true);
}

void RefreshItemStates(ViewMenu& menu)
{
    const MenuCommandEntries& commands = menuCommandEntries();
    for (int32_t i = 1; i < menu.count; ++i) {
        ViewMenuItem& item = menu.items[i];
        if (item.command == kMenuSeparator) continue;
        // Only the disabled bit is ours: the check bits belong to the script
        // store, which sets them once when it fills the menu.
        item.flags &= ~kMenuItemDisabled;
        if (commands.MenuItemState(item.command) == kMenuItemStateDisabled) item.flags |= kMenuItemDisabled;
        if (item.command >= 608 && item.command <= 611) commands.TransferMenuTitle(item.command, item.title);
    }
}

void RefreshButtons()
{
    const bool ripLoaded = CanEditCurrentRip();
    // The selection is consulted only when the rip can be edited.
    const bool notesSelected = ripLoaded && NoteSelection().count > 0;
    ViewMenus[kToolsMenu].buttonEnabled = ripLoaded;
    ViewMenus[kEffectsMenu].buttonEnabled = notesSelected;
    ViewMenus[kTransferMenu].buttonEnabled = notesSelected;
    ViewMenus[kRipScriptsMenu].buttonEnabled = true;
}

// The height is found through MenuItemRect, which reads panel.top, so the rectangle is first set
// with no height and then given its bottom.
void PlacePanel(ViewMenu& menu, int32_t top, int32_t left)
{
    menu.panel = {top, left, top, left + MenuWidth(menu, menu.count, true, false)};
    menu.panel.bottom = top + MenuPanelHeight(menu);
}

// Places a menu's panel at its full size, or scaled down to end at the main
// rectangle's bottom when it would reach below it.
void PlaceFittingPanel(ViewMenu& menu, int32_t top, int32_t left)
{
    // The 8 pixels above and below the items do not scale, so they are left out of both heights
    // that are compared.
    constexpr int32_t kInsets = 16;
    menu.scale = 1.0f;
    PlacePanel(menu, top, left);
    const int32_t room = GetMainViewRect().bottom - top - kInsets;
    const int32_t itemsHeight = menu.panel.bottom - top - kInsets;
    if (itemsHeight <= room || itemsHeight <= 0) return;
    // The Transfer Harmonics items need 14 * 26 + 3 * 10 = 394; with room for 197 the scale
    // becomes 0.5. The lower limit keeps the scale positive when there is little or no room, even
    // if the panel then reaches too far down.
    menu.scale = std::max(0.1f, static_cast<float>(room) / static_cast<float>(itemsHeight));
    PlacePanel(menu, top, left);
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap.
bool Overlaps(const LongRect& a, const LongRect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

int32_t PreviousRipScriptsMenuCommand() { return PreviousRipScriptsCommand(); }

// Answers -1 for a command without an icon, which MenuHasIcons relies on. For 55 and 56 the
// alternate is the opposite direction, not a highlighted form: 55 gives slide up, or slide down as
// the alternate.
int32_t MenuItemIconImage(int32_t command, bool alternate)
{
    struct IconImages {
        int32_t command;
        InterfaceImage image;
        InterfaceImage alternate;
    };
    static constexpr IconImages kIcons[] = {
        {50, kAddHarmonyImage, kAddHarmonyOnImage},
        {51, kQuantizePitchImage, kQuantizePitchOnImage},
        {52, kCorrectPitchImage, kCorrectPitchOnImage},
        {53, kFlattenPitchImage, kFlattenPitchOnImage},
        {54, kAddVibratoImage, kAddVibratoOnImage},
        {55, kSlideUpImage, kSlideDownImage},
        {56, kMakeLouderImage, kMakeQuieterImage},
        {57, kStereoPositionImage, kStereoPositionOnImage},
        {59, kReverbImage, kReverbOnImage},
        {60, kPurifyImage, kPurifyOnImage},
        {61, kShiftFormantImage, kShiftFormantOnImage},
        {62, kPurifyImage, kPurifyOnImage},
        {100, kSelectionImage, kSelectionOnImage},
        {101, kDetailImage, kDetailOnImage},
        {102, kSplitImage, kSplitOnImage},
        {103, kHarmonicEditModeImage, kHarmonicEditModeOnImage},
        {104, kBarlineHandleImage, kBarlineHandleOnImage},
        {250, kCopyImage, kCopyOnImage},
        {251, kDeleteImage, kDeleteOnImage},
        {252, kUndoImage, kUndoOnImage},
        {253, kRedoImage, kRedoOnImage},
        {254, kCreateRipCutImage, kCreateRipCutOnImage},
    };
    for (const IconImages& icon : kIcons) {
        if (icon.command == command) return alternate ? icon.alternate : icon.image;
    }
    return -1;
}

// A reset touches the selections alone: Tools gets its first item and the others none, while items
// and panels stay. Otherwise it rebuilds the menu numbered which, or all four for -1.
bool BuildViewMenus(bool reset, int32_t which)
{
    if (reset) {
        for (ViewMenu& menu : ViewMenus) menu.selected = 0;
        ViewMenus[kToolsMenu].selected = 1;
        return true;
    }
    // The rip list's state is held over the whole rebuild, and released below only if it was
    // obtained.
    const bool locked = TryLockRipListState(kWaitForever) == 0;
    for (int32_t i = 0; i < kViewMenuCount; ++i) {
        if (which == -1 || which == i) RebuildMenu(i);
    }
    if (which == -1) MenuBarHovered = false;
    if (locked) UnlockRipListState();
    return true;
}

void ClearMenuHovers()
{
    for (ViewMenu& menu : ViewMenus) ClearMenuHover(menu);
    if (OpenSubmenuMenu != nullptr) ClearMenuHover(*OpenSubmenuMenu);
    MenuBarHovered = false;
}

// A full menu is left unchanged and gives null. The returned pointer names a slot in the menu, so
// after SortMenuItems it may refer to a different entry. A submenu learns its owner and item index
// here.
ViewMenuItem* AddMenuItem(ViewMenu& menu, const Text16* title, int32_t command, ViewMenu* submenu)
{
    if (menu.count >= kViewMenuCapacity) return nullptr;
    const int32_t index = menu.count++;
    ViewMenuItem& item = menu.items[index];
    item = ViewMenuItem{};
    Text16Copy(item.title, kMenuTitleCapacity, title);
    if (command >= kFirstRipScriptCommand) {
        const Text16* shortcut = interaction::scripteditorHooks().RipScriptShortcutText(command);
        if (shortcut != nullptr) Text16Copy(item.shortcut, kMenuShortcutCapacity, shortcut);
    }
    item.command = command;
    item.submenu = submenu;
    if (submenu != nullptr) {
        submenu->ownerMenu = &menu;
        submenu->ownerItem = index;
    }
    return &item;
}

// The submenu stays owned by FolderSubmenus and lives until the next rebuild of the RipScripts
// menu; the caller must not delete it.
ViewMenu* NewViewSubmenu(const Text16* title)
{
    auto submenu = std::make_unique<ViewMenu>();
    SetTitleEntry(*submenu, title);
    submenu->style = kMenuButtonSubmenu;
    submenu->iconColumns = 1;
    submenu->kind = kRipScriptsMenu;
    submenu->buttonEnabled = true;
    FolderSubmenus().push_back(std::move(submenu));
    return FolderSubmenus().back().get();
}

// Replaces at most one modifier and then a key name that matches as a whole, ignoring case.
// "Ctrl+Up" becomes the Command sign and an up arrow, while the A of "Ctrl+A" passes through
// unchanged. The out buffer must not overlap text, since the key is read from text after out has
// been written.
void MenuShortcutText(Text16* out, const Text16* text)
{
    struct Replacement {
        const Text16* from;
        const Text16* to;
    };
    // The longest prefix comes first: if "Ctrl+" were tried before it, "Ctrl+Shift+Up" would leave
    // "Shift+Up", which matches no key.
    static constexpr Replacement kModifiers[] = {
        {u"Ctrl+Shift+", u"\u21E7\u2318"},
        {u"Ctrl+", u"\u2318"},
        {u"Shift+", u"\u21E7"},
    };
    static constexpr Replacement kKeys[] = {
        {u"Left", u"\u2190"}, {u"Up", u"\u2191"},  {u"Right", u"\u2192"},
        {u"Down", u"\u2193"}, {u"Del", u"\u232B"}, {u"Enter", u"\u21B5"},
    };
    const Text16* modifier = u"";
    for (const Replacement& r : kModifiers) {
        const int32_t length = static_cast<int32_t>(Text16Length(r.from));
        if (CompareTextNoCaseN(text, r.from, length) == 0) {
            modifier = r.to;
            text += length;
            break;
        }
    }
    const Text16* key = text;
    for (const Replacement& r : kKeys) {
        if (CompareTextNoCase(text, r.from) == 0) key = r.to;
    }
    Text16Copy(out, kMenuShortcutCapacity, modifier);
    Text16Append(out, kMenuShortcutCapacity, key);
}

void RefreshMenus(int32_t menu, bool withItems)
{
    if (withItems) {
        for (int32_t i = 0; i < kViewMenuCount; ++i) {
            if (menu == -1 || menu == i) RefreshItemStates(ViewMenus[i]);
        }
        const bool scriptsRefreshed = menu == -1 || menu == kRipScriptsMenu;
        // Only the RipScripts menu has folders, so its open submenu is refreshed along with it.
        if (scriptsRefreshed && OpenSubmenuMenu != nullptr) RefreshItemStates(*OpenSubmenuMenu);
    }
    // The buttons are refreshed even when the items are not asked for.
    RefreshButtons();
}

// Pass 1 for from to keep the title entry in front. Equal titles keep their order. The selection
// is an index and is not moved along, so select after sorting.
void SortMenuItems(ViewMenu& menu, int32_t from)
{
    if (from < 0 || from >= menu.count) return;
    std::stable_sort(menu.items.begin() + from, menu.items.begin() + menu.count,
                     [](const ViewMenuItem& a, const ViewMenuItem& b) {
                         return CompareTextNoCase(a.title, b.title) < 0;
                     });
    for (int32_t i = from; i < menu.count; ++i) {
        // Sorting moved the folder items, so each submenu is told its new place.
        if (menu.items[i].submenu != nullptr) menu.items[i].submenu->ownerItem = i;
    }
}

void OpenViewMenu(int32_t index)
{
    // Comes first, because the rebuild closes the menu and can change the number of items the
    // panel is sized for.
    if (index == kRipScriptsMenu) BuildViewMenus(false, kRipScriptsMenu);
    ViewMenu& menu = ViewMenus[index];
    PlaceFittingPanel(menu, menu.button.bottom, menu.button.left);
    // The panel is shifted, not narrowed: one spanning 608 to 900 in a view ending at 820 moves by
    // 80 to 528 to 820.
    const int32_t overhang = menu.panel.right - GetMainViewRect().right;
    if (overhang > 0) {
        menu.panel.left -= overhang;
        menu.panel.right -= overhang;
    }
    menu.openTimeCs = ViewClockCentiseconds();
    menu.hovered = -1;
    menu.hoveredColumn = 0;
    menu.hoverStampItem = -1;
    RefreshMenus(index, true);
    platform::scriptingHooks().SetScriptWindowsShown(false, true);
}

constexpr int32_t kSubmenuMarginTop = 5;
// The panel's fixed insets do not scale: a few rounds bring it inside.
constexpr int32_t kSubmenuFitSteps = 4;

void OpenSubmenu(ViewMenu& menu, int32_t item)
{
    ViewMenu* submenu = menu.items[item].submenu;
    if (submenu == nullptr) return;
    // Leaves one submenu open at a time; the same one opened again is simply placed anew.
    if (OpenSubmenuMenu != nullptr && OpenSubmenuMenu != submenu) CloseMenu(*OpenSubmenuMenu);
    const LongRect itemRect = MenuItemRect(menu, item);
    const LongRect r = GetMainViewRect();
    // A tall category is scaled down to the room between the menu bar and
    // the scroll bar: at its parent's scale it could start above the view.
    const int32_t roomTop = MenuLayout.menuBar.bottom + kSubmenuMarginTop;
    const int32_t room = MenuLayout.scrollBar.top - roomTop;
    submenu->scale = menu.scale;
    // Placed at the origin, the panel's right and bottom are its width and height.
    PlacePanel(*submenu, 0, 0);
    // With 30 items the panel is 796 high. For a room of 400 the first round gives a scale of
    // about 0.503 and a height of 408, the second about 0.493 and 400, which fits. Without room
    // the scale is left alone, as it would become zero or negative.
    for (int32_t step = 0; step < kSubmenuFitSteps && submenu->panel.bottom > room && room > 0; ++step) {
        submenu->scale *= static_cast<float>(room) / static_cast<float>(submenu->panel.bottom);
        PlacePanel(*submenu, 0, 0);
    }
    const int32_t width = submenu->panel.right;
    const int32_t height = submenu->panel.bottom;
    // Starts level with the folder item, moves up if it would reach the scroll bar, but never
    // above roomTop. An item at 300, a height of 400 and a scroll bar at 600 give 200.
    const int32_t top = std::max(roomTop, std::min(itemRect.top, MenuLayout.scrollBar.top - height));
    const int32_t rightSide = menu.panel.right - 14;
    // Either side overlaps the parent by 14. For a parent spanning 402 to 602 and a width of 150,
    // the submenu starts at 588, or at 266 when the right side lacks room.
    const int32_t left = rightSide + width <= r.right ? rightSide : menu.panel.left + 14 - width;
    submenu->panel = {top, left, top + height, left + width};
    submenu->openTimeCs = ViewClockCentiseconds();
    ClearMenuHover(*submenu);
    OpenSubmenuMenu = submenu;
    RefreshItemStates(*submenu);
}

bool CloseAllMenus(bool request)
{
    bool wasOpen = false;
    for (ViewMenu& menu : ViewMenus) {
        // Must be read before CloseMenu, which overwrites the opening time.
        wasOpen = wasOpen || menu.IsOpen();
        CloseMenu(menu);
    }
    if (OpenSubmenuMenu != nullptr) {
        wasOpen = wasOpen || OpenSubmenuMenu->IsOpen();
        CloseMenu(*OpenSubmenuMenu);
        // Only the pointer is dropped. The submenu itself lives on, so PressPanel can still run an
        // item of it after closing.
        OpenSubmenuMenu = nullptr;
    }
    // Only a menu that was open hid the script windows; showing them again
    // otherwise would move windows back to stale frames.
    if (request && wasOpen) ScriptWindowsRequested = true;
    return wasOpen;
}

bool TakeScriptWindowsRequest()
{
    const bool requested = ScriptWindowsRequested;
    ScriptWindowsRequested = false;
    return requested;
}

bool RectOverlapsOpenMenu(const LongRect& rect)
{
    for (const ViewMenu& menu : ViewMenus) {
        // A closed menu keeps its last panel rectangle, so being open has to be tested as well.
        if (menu.IsOpen() && Overlaps(menu.panel, rect)) return true;
    }
    return OpenSubmenuMenu != nullptr && OpenSubmenuMenu->IsOpen() && Overlaps(OpenSubmenuMenu->panel, rect);
}

// With orHovered, a hovered button or the pointer on the bar counts too, even when no panel is
// open.
bool IsAnyMenuOpen(bool orHovered)
{
    if (OpenSubmenuMenu != nullptr && OpenSubmenuMenu->IsOpen()) return true;
    for (const ViewMenu& menu : ViewMenus) {
        if (menu.IsOpen() || (orHovered && menu.hoverPart != 0)) return true;
    }
    return orHovered && MenuBarHovered;
}

bool InitViewMenuFromTable(ViewMenu& menu, const MenuTableEntry* table, int32_t count, int32_t kind)
{
    menu = ViewMenu{};
    // CopyTableItems does not check the count, so it is limited to the item capacity here; a
    // negative count gives an empty menu.
    count = std::clamp(count, 0, kViewMenuCapacity);
    CopyTableItems(menu, table, count);
    menu.kind = kind;
    menu.style = kMenuButtonFromTable;
    menu.buttonEnabled = true;
    menu.scale = 1.0f;
    // Style and scale must be set before this, as the measuring depends on both: this style leaves
    // the title out of the width. The panel lies at the origin and carries only its size.
    PlacePanel(menu, 0, 0);
    return true;
}
