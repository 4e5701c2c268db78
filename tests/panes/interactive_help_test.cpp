// The interactive help: the help file's loader, the bubble's layout, the
// choice of identifier from the hover state, the pointer and the shipped
// help file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "document/rip_list.h"
#include "document/status_file.h"
#include "editing/harmonic_transfer.h"
#include "interaction/hover_pass.h"
#include "interaction/panes_hooks.h"
#include "interaction/pointer_hit.h"
#include "interaction/popup_menus.h"
#include "interaction/scripteditor_hooks.h"
#include "interaction/view_layout.h"
#include "interaction/view_menu_layout.h"
#include "interaction/view_menus.h"
#include "panes/drop_area.h"
#include "panes/help_bubble.h"
#include "panes/instrument_pane.h"
#include "panes/instrument_rows.h"
#include "panes/interactive_help.h"
#include "panes/mixes_pane_pointer.h"
#include "panes_fixture.h"
#include "view/frame_layout.h"
#include "view/interface_textures.h"
#include "view/keyboard_strip.h"
#include "view/panes_hooks.h"
#include "view/quad_batch.h"

namespace {

// Turns a null text into a visible value, so that a missing identifier can stand in a case table
// and be compared and printed like any other.
std::u16string Units(const Text16* text) { return text != nullptr ? std::u16string(text) : u"<none>"; }

// Every hover state the help reads, back at rest.
void ResetHoverStates()
{
  for (ViewMenu& menu : ViewMenus) {
    // A menu counts as open when its opening time is anything but kMenuClosed, which is why the
    // tests open one by storing 0.
    menu.openTimeCs = kMenuClosed;
    menu.hovered = -1;
    menu.hoveredColumn = 0;
    menu.hoverPart = 0;
  }
  OpenSubmenuMenu = nullptr;
  MenuBarHovered = false;
  PopupState = {};
  hoverRecord() = {};
  MixesPointer = {};
  InstrumentPointer = {};
  HelpPointer = {};
  DropDestBar = -1;
  DropInsertGap = -1;
  ClearPointerHit(false);
  ViewMode = kViewModeMoveResize;
  // The transfer mode belongs to the state at rest because it changes the choice: item 610 of the
  // transfer menu has one identifier in percussion transfer and another in harmonic transfer.
  harmonicTransferState().mode = kTransferOff;
}

// Gives each test its own resource folder, an empty help table and help switched on. The layout
// rectangles, the hooks and the environment variable are global, so they are saved before a test
// and put back after it.
class InteractiveHelpTest : public PanesTest {
 protected:
  void SetUp() override
  {
    PanesTest::SetUp();
    // The value is kept as an optional, so that TearDown can tell a variable that was unset from
    // one that was empty and restore either state.
    if (const char* previous = std::getenv("SONABELLE_RESOURCES")) previousResources_ = previous;
    resources_ = SharedFile("resources");
    std::filesystem::create_directories(resources_);
    setenv("SONABELLE_RESOURCES", resources_.c_str(), 1);
    // Copies of what SetMainRect and ShowBubble overwrite.
    savedViewPanes_ = view::panesHooks();
    savedMenuLayout_ = MenuLayout;
    savedKeyboard_ = KeyboardStripRect;
    savedPlayButton_ = PlayButtonRect;
    ResetHoverStates();
    InteractiveHelpEntries.clear();
    InteractiveHelpOn = 1;
  }

  void TearDown() override
  {
    ResetHoverStates();
    InteractiveHelpEntries.clear();
    // The hook may still hold a lambda that reaches this test object through a static pointer. It
    // has to go before the object does, or a later load would use a dead test.
    interactiveHelpCalls().BetweenPasses = [] {};
    // Drops the tooltip function that a test may have installed, so that RipScript items in later
    // tests do not get its text.
    interaction::scripteditorHooks() = {};
    view::panesHooks() = savedViewPanes_;
    MenuLayout = savedMenuLayout_;
    KeyboardStripRect = savedKeyboard_;
    PlayButtonRect = savedPlayButton_;
    if (previousResources_) {
      setenv("SONABELLE_RESOURCES", previousResources_->c_str(), 1);
    } else {
      unsetenv("SONABELLE_RESOURCES");
    }
    // The base comes last, in the reverse order of SetUp.
    PanesTest::TearDown();
  }

 public:
  // Public because a hook calls it through a pointer to InteractiveHelpTest. The test classes
  // derive from this one and could not reach a protected member through a pointer to their base.
  void WriteHelpFile(const std::string& contents) const
  {
    // Binary mode keeps carriage returns and bytes above 127 exactly as given. The stream is a
    // temporary, so the file is complete and closed when the statement ends.
    std::ofstream(resources_ / "InteractiveHelp.txt", std::ios::binary | std::ios::trunc) << contents;
  }

 protected:

  // Copies the table in its own order into plain strings, so that identifiers, texts and their
  // number are checked in a single comparison.
  static std::vector<std::pair<std::u16string, std::u16string>> Entries()
  {
    std::vector<std::pair<std::u16string, std::u16string>> entries;
    for (const InteractiveHelpEntry& entry : InteractiveHelpEntries) entries.emplace_back(entry.id, entry.text.get());
    return entries;
  }

  // A main rectangle of width x height: the keyboard strip ends at 80, so
  // the rectangle starts at 63; the play button's top sets its bottom.
  static void SetMainRect(int32_t width, int32_t height)
  {
    // Static so that the hook's lambda can read it without a capture. The value is assigned on a
    // line of its own because a static initializer runs only on the first call.
    static int32_t paneLeft = 0;
    paneLeft = 63 + width;
    KeyboardStripRect = {0, 0, 700, 80};
    PlayButtonRect = {height + 36, 92, height + 111, 172};
    view::panesHooks().MixesPaneLeft = [] { return paneLeft; };
    view::panesHooks().InstrumentPaneEdge = [](int32_t*) { return false; };
    LongRect main;
    MainViewRect(main, true);
    // These assertions leave only this helper when they fail. The test that called it carries on.
    ASSERT_EQ(main.right - main.left, width);
    ASSERT_EQ(main.bottom - main.top, height);
  }

  // A bubble from y 300 to 700 (close button 304 to 328), the menu bar to
  // 42, the status area from 780; a help table with one entry.
  void ShowBubble()
  {
    SetMainRect(1000, 700);
    MenuLayout.menuBar = {7, 63, 42, 1063};
    MenuLayout.statusArea = {780, 63, 809, 1063};
    LayoutHelpBubble();
    // Set after LayoutHelpBubble, which writes these two rectangles itself and would replace the
    // round numbers that the tests count with.
    HelpBubbleRect = {300, 92, 700, 516};
    HelpCloseButtonRect = {304, 488, 328, 512};
    WriteHelpFile("/BACKGROUND/#The background.#");
    LoadInteractiveHelp();
    // The bubble is not shown while the table is empty, so the tests depend on this entry.
    ASSERT_EQ(InteractiveHelpEntries.size(), 1u);
  }

  static void OpenMenuDownTo(int32_t index, int32_t panelBottom)
  {
    ViewMenu& menu = ViewMenus[static_cast<size_t>(index)];
    menu.openTimeCs = 0;
    // The panel spans x 300 to 500, inside the bubble's 92 to 516, and reaches from the menu bar
    // down to panelBottom. With a bottom below 300 it covers part of the bubble.
    menu.panel = {42, 300, panelBottom, 500};
  }

 private:
  std::filesystem::path resources_;
  std::optional<std::string> previousResources_;
  view::PanesHooks savedViewPanes_;
  MenuBarLayout savedMenuLayout_;
  LongRect savedKeyboard_;
  LongRect savedPlayButton_;
};

// --- The help file -----------------------------------------------------------

struct LoaderCase {
  const char* what;
  std::string file;
  std::vector<std::pair<std::u16string, std::u16string>> entries;
  std::u16string message;  // empty: none
};

TEST_F(InteractiveHelpTest, LoaderReadsRecordsAndReportsEachFault)
{
  const std::string id63(63, 'I');
  const std::string text1535(1535, 't');
  // A record is an identifier between slashes and then a text between # signs, and anything
  // outside them is a comment. The lengths test each limit from both sides: 63 and 1535 bytes
  // pass, 64 and 1536 do not. Two kinds of ending differ: an empty, unclosed or textless
  // identifier stops the scan silently and keeps the records before it, while a bad character or
  // an excessive length gives a message and leaves the table empty.
  const std::vector<LoaderCase> cases = {
      {"two complete records", "/A/#one#\n/B/#two#", {{u"A", u"one"}, {u"B", u"two"}}, u""},
      {"the end of the file ends the last text", "/A/#one#/B/#two", {{u"A", u"one"}, {u"B", u"two"}}, u""},
      {"comments between records, and after an identifier",
       "A header.\n/A/ comment #one# a comment\nmore of it\n/B/#two#\nthe end\n",
       {{u"A", u"one"}, {u"B", u"two"}},
       u""},
      {"a 63-byte identifier", "/" + id63 + "/#t#", {{std::u16string(id63.begin(), id63.end()), u"t"}}, u""},
      {"a 64-byte identifier", "/" + id63 + "I/#t#", {}, u"Interactive Help Id too long"},
      {"line feeds and carriage returns are kept", "/A/#l1\nl2\r\n#", {{u"A", u"l1\nl2\r\n"}}, u""},
      {"a tab in a text", "/A/#a\tb#", {}, u"Invalid character found in Interactive Help String"},
      {"DEL in a text", "/A/#a\x7f#", {}, u"Invalid character found in Interactive Help String"},
      {"a byte of 200 is the unit 200", "/A/#\xc8#", {{u"A", u"\u00c8"}}, u""},
      {"a 1535-byte text", "/A/#" + text1535 + "#", {{u"A", std::u16string(1535, u't')}}, u""},
      {"a 1536-byte text", "/A/#" + text1535 + "t#", {}, u"Interactive Help String too long"},
      {"a space in an identifier", "/A B/#t#", {}, u"Invalid character found in Interactive Help Id"},
      {"no records", "Nothing but a comment.\n", {}, u"No Interactive Help entries found"},
      {"an empty file", "", {}, u"No Interactive Help entries found"},
      {"an empty identifier ends the scan", "/A/#one#//#x#/B/#two#", {{u"A", u"one"}}, u""},
      {"an identifier at the end of the file ends the scan", "/A/#one#/B", {{u"A", u"one"}}, u""},
      {"an identifier without a text ends the scan", "/A/#one#/B/ no text", {{u"A", u"one"}}, u""},
      {"an error in the counting pass loads nothing", "/A/#one#/B C/#two#", {},
       u"Invalid character found in Interactive Help Id"},
  };
  for (const LoaderCase& c : cases) {
    // Messages pile up over the whole test, so only those added after this count belong to the
    // case.
    const size_t shown = Messages().size();
    WriteHelpFile(c.file);
    LoadInteractiveHelp();
    EXPECT_EQ(Entries(), c.entries) << c.what;
    const std::vector<std::u16string> messages = Messages();
    // An empty message stands for no new message at all. Otherwise exactly one is expected, so a
    // fault met in the counting pass must not be reported again by a second pass.
    const std::vector<std::u16string> expected =
        c.message.empty() ? std::vector<std::u16string>{} : std::vector<std::u16string>{c.message};
    EXPECT_EQ(std::vector<std::u16string>(messages.begin() + static_cast<std::ptrdiff_t>(shown), messages.end()),
              expected)
        << c.what;
  }
}

TEST_F(InteractiveHelpTest, MissingFileEmptiesTheTableQuietlyAndReloadingReplacesIt)
{
  WriteHelpFile("/A/#one#/B/#two#");
  LoadInteractiveHelp();
  LoadInteractiveHelp();
  // Two and not four: a load replaces the table instead of adding to it.
  EXPECT_EQ(Entries().size(), 2u);

  std::filesystem::remove(SharedFile("resources/InteractiveHelp.txt"));
  LoadInteractiveHelp();
  EXPECT_TRUE(InteractiveHelpEntries.empty());
  // A missing file is quiet, unlike an empty one, which reports that no entries were found.
  EXPECT_TRUE(Messages().empty());
}

// The file changes between the counting pass and the filling pass.
TEST_F(InteractiveHelpTest, FillingPassStoresNoMoreThanWereCounted)
{
  // The hook's lambda captures nothing and finds the test through this pointer, which is set anew
  // on each run.
  static InteractiveHelpTest* test = nullptr;
  test = this;
  WriteHelpFile("/A/#one#");
  // The counting pass sees one record and the filling pass then meets three. Only the first is
  // stored, since there is room for one, and the surplus is no error.
  interactiveHelpCalls().BetweenPasses = [] { test->WriteHelpFile("/A/#one#/B/#two#/C/#three#"); };
  LoadInteractiveHelp();
  EXPECT_EQ(Entries(), (std::vector<std::pair<std::u16string, std::u16string>>{{u"A", u"one"}}));
  EXPECT_TRUE(Messages().empty());

  // An error that only the filling pass meets keeps the records before it.
  WriteHelpFile("/A/#one#/B/#two#");
  // Both records were good when they were counted, so the load goes on to the filling pass, which
  // stops at the tab in the second identifier. The text uno shows that the stored content comes
  // from the second reading.
  interactiveHelpCalls().BetweenPasses = [] { test->WriteHelpFile("/A/#uno#/B\t/#two#"); };
  LoadInteractiveHelp();
  EXPECT_EQ(Entries(), (std::vector<std::pair<std::u16string, std::u16string>>{{u"A", u"uno"}}));
  EXPECT_EQ(Messages(), std::vector<std::u16string>{u"Invalid character found in Interactive Help Id"});
}

TEST_F(InteractiveHelpTest, ShippedFileLoadsAndExplainsEveryIdentifier)
{
  // Replaces the test's own folder with the one in the source tree. TearDown restores the
  // variable.
  setenv("SONABELLE_RESOURCES", SONABELLE_SOURCE_DIR "/resources", 1);
  LoadInteractiveHelp();
  EXPECT_TRUE(Messages().empty());
  const std::vector<const Text16*> ids = AllHelpIdentifiers();
  std::set<std::u16string> known;
  for (const Text16* id : ids) {
    known.insert(id);
    const Text16* text = FindHelpText(id);
    ASSERT_NE(text, nullptr) << Text16ToUtf8(id);
    // Asks for more than 20 units, so that an entry holding just a word or two does not pass as an
    // explanation.
    EXPECT_GT(Text16Length(text), 20u) << Text16ToUtf8(id);
  }
  // The set drops duplicates, so its size falls below the list's when an identifier is repeated.
  EXPECT_EQ(known.size(), ids.size()) << "an identifier appears twice in the tables";
  // The loop above went from identifiers to entries and this one goes back, which finds entries
  // that nothing can show.
  for (const InteractiveHelpEntry& entry : InteractiveHelpEntries) {
    EXPECT_TRUE(known.count(entry.id)) << "no element uses " << Text16ToUtf8(entry.id);
  }
  // Each identifier has an entry and each entry a known identifier, so equal numbers also rule out
  // an identifier that occurs twice in the help file.
  EXPECT_EQ(InteractiveHelpEntries.size(), ids.size());
}

// --- Layout ------------------------------------------------------------------

TEST_F(InteractiveHelpTest, LayoutClampsTheSizeWithTheLowerBoundsWinning)
{
  struct Case {
    int32_t mainWidth, mainHeight, width, height;
  };
  // The sizes fit half the main width, kept within 200 to 424, and three quarters of its height,
  // kept within 96 to 440. A width of 300 would give 150 and is raised to 200, and 1200 would give
  // 600 and is cut to 424. A height of 130 gives 97.5, stored as 97, while 100 would give 75 and
  // is raised to 96.
  for (const Case& c : {Case{300, 700, 200, 440}, Case{600, 700, 300, 440}, Case{1200, 700, 424, 440},
                        Case{1200, 200, 424, 150}, Case{1200, 100, 424, 96}, Case{1200, 130, 424, 97}}) {
    SetMainRect(c.mainWidth, c.mainHeight);
    ASSERT_TRUE(LayoutHelpBubble());
    const std::string what = std::to_string(c.mainWidth) + " x " + std::to_string(c.mainHeight);
    EXPECT_EQ(HelpBubbleRect.right - HelpBubbleRect.left, c.width) << what;
    EXPECT_EQ(HelpBubbleRect.bottom - HelpBubbleRect.top, c.height) << what;
    EXPECT_EQ(HelpBubbleRect.left, 92) << what;
    // The bottom edge hangs on the play button, so a change of height moves the top. For a main
    // height of 700 the button starts at 736 and the bubble runs from 284 to 724.
    EXPECT_EQ(HelpBubbleRect.bottom, PlayButtonRect.top - 12) << what;
    // A square of 24, set 4 in from the bubble's top right corner.
    EXPECT_EQ(HelpCloseButtonRect, (LongRect{HelpBubbleRect.top + 4, HelpBubbleRect.right - 28,
                                             HelpBubbleRect.top + 28, HelpBubbleRect.right - 4}))
        << what;
  }
}

TEST_F(InteractiveHelpTest, BubbleMovesClearOfOpenMenusAndStaysAboveTheStatusArea)
{
  ShowBubble();
  HelpBubblePlace place = PlaceHelpBubble();
  EXPECT_EQ(place.bubble, HelpBubbleRect);
  EXPECT_FALSE(place.moved);

  OpenMenuDownTo(kEffectsMenu, 500);
  place = PlaceHelpBubble();
  EXPECT_TRUE(place.moved);
  // The bubble starts 4 below the menu's panel. Its full height of 400 would reach 904, so it is
  // cut to end 4 above the status area at 780, which leaves 272.
  EXPECT_EQ(place.bubble.top, 504);
  EXPECT_EQ(place.bubble.bottom, 776);
  // The close button moves along with the bubble's top, from 304 to 508, and keeps its x range.
  EXPECT_EQ(place.closeButton, (LongRect{508, 488, 532, 512}));

  // The lowest open menu counts.
  OpenMenuDownTo(kToolsMenu, 600);
  // The Effects menu is still open down to 500, and the panel that reaches further decides.
  EXPECT_EQ(PlaceHelpBubble().bubble.top, 604);
}

TEST_F(InteractiveHelpTest, BubbleUnderTheMenuBarIsCompactAndMovedBelowIt)
{
  ShowBubble();
  EXPECT_FALSE(IsHelpBubbleCompact());
  // The menu bar ends at 42 and the bubble has to keep 4 clear of it, so a top of 44 is too high
  // and becomes 46.
  HelpBubbleRect.top = 44;
  EXPECT_TRUE(IsHelpBubbleCompact());
  EXPECT_EQ(PlaceHelpBubble().bubble.top, 46);
}

// --- Choosing the identifier ---------------------------------------------------

// The pointer on item `command` of in-view menu `index`, open.
void HoverMenuItem(ViewMenu& menu, int32_t index, int32_t command, int32_t column = 0)
{
  // The kind is stored in the menu itself because a folder's submenu is not an element of
  // ViewMenus, so its place there cannot tell which menu it belongs to.
  menu.kind = index;
  menu.count = 2;
  menu.items[1].command = command;
  menu.openTimeCs = 0;
  // Item 1 of two is used, so a mix-up of an item's index with its command or with the first item
  // does not pass unnoticed.
  menu.hovered = 1;
  menu.hoveredColumn = column;
}

void HoverMenuItem(int32_t index, int32_t command, int32_t column = 0)
{
  HoverMenuItem(ViewMenus[static_cast<size_t>(index)], index, command, column);
}

void HoverPopupItem(int32_t menu, int32_t item)
{
  PopupState.menu = menu;
  PopupState.hovered = item;
  // Makes sure that the case does not rest on an item that is disabled in the test's state.
  ASSERT_TRUE(IsPopupItemEnabled(menu, item));
}

void HoverMixesPane() { MixesPointer.overPane = true; }

// A part of -1 means a point on the row but on none of its parts. Entry 1 is used here, while the
// RipCut rows belong to entry 0.
void HoverRipRow(int32_t part)
{
  HoverMixesPane();
  MixesPointer.listArea = true;
  MixesPointer.entry = 1;
  if (part >= 0) MixesPointer.rowParts[static_cast<size_t>(part)] = true;
}

void HoverRipCutRow(bool MixesPointerRecord::*flag)
{
  HoverMixesPane();
  MixesPointer.listArea = true;
  MixesPointer.entry = 0;
  MixesPointer.ripCut = 0;
  // The flag is a pointer to one of the record's members, so one helper serves each part of the
  // row. Null leaves the point beside all of them.
  if (flag != nullptr) MixesPointer.*flag = true;
}

void HoverInstrumentRow(int32_t row, bool InstrumentPointerRecord::*flag)
{
  InstrumentPointer.overPane = true;
  InstrumentPointer.row = row;
  // The instrument is looked up in the row table, as a real hover would record it. Rip rows come
  // first, so RipInstrumentCount() used as a row number is the first catalogue row.
  InstrumentPointer.instrument = RowInstrument(row);
  InstrumentPointer.*flag = true;
}

void HoverNote(int32_t mode)
{
  ViewMode = mode;
  SetHoveredNote(0);
}

// A case runs hover on a state at rest and names the identifier that must then be chosen.
struct ChoiceCase {
  const char* what;
  std::function<void()> hover;
  std::u16string id;  // "<none>": no identifier
};

TEST_F(InteractiveHelpTest, IdentifierFollowsTheFirstStepThatApplies)
{
  // Cases that set two states check which one wins: a menu item beats the scroll bar, then follow
  // the mixes pane, the bubble, the keyboard strip and the instrument pane, and the play button
  // beats a note. A step that applies but has no help ends the search with nothing. So the note
  // under mode 512 does not fall through to the bar line, and the title row of the mixes pane does
  // not fall back to the pane's own identifier.
  const std::vector<ChoiceCase> cases = {
      // In-view menus.
      {"tools item", [] { HoverMenuItem(kToolsMenu, 100); }, u"MENUBAR_POINTER_MOVERESIZE"},
      {"tools item without help", [] { HoverMenuItem(kToolsMenu, 102); }, u"<none>"},
      {"closed tools button", [] { ViewMenus[kToolsMenu].hoverPart = kButtonMainPart; }, u"MENUBAR_POINTER"},
      {"Effects item", [] { HoverMenuItem(kEffectsMenu, 62); }, u"MENUBAR_EFFECTS_REDUCEECHO"},
      {"Effects 58", [] { HoverMenuItem(kEffectsMenu, 58); }, u"<none>"},
      {"closed Effects arrow", [] { ViewMenus[kEffectsMenu].hoverPart = kButtonArrowPart; }, u"MENUBAR_EFFECTS"},
      {"transfer 610 in percussion transfer",
       [] {
         harmonicTransferState().mode = kPercussionTransfer;
         HoverMenuItem(kTransferMenu, 610);
       },
       u"MENUBAR_HARMONICTRANSFER_ALL_TO_PERCUSSION"},
      {"transfer 610 in harmonic transfer",
       [] {
         harmonicTransferState().mode = kHarmonicTransfer;
         HoverMenuItem(kTransferMenu, 610);
       },
       u"MENUBAR_HARMONICTRANSFER_ALL_TO_NEW_NOTE"},
      {"transfer 612 in harmonic transfer", [] { HoverMenuItem(kTransferMenu, 612); },
       u"MENUBAR_HARMONICTRANSFER_ALL_AND_DELETE"},
      {"RipScripts editor item", [] { HoverMenuItem(kRipScriptsMenu, 1004); }, u"MENUBAR_RIPSCRIPTS_EDITOR"},
      {"a RipScript's icon column", [] { HoverMenuItem(kRipScriptsMenu, 1100, 1); }, u"MENUBAR_RIPSCRIPTS_EDIT"},
      {"a menu item over the scroll bar",
       [] {
         HoverMenuItem(kToolsMenu, 101);
         hoverRecord().scrollBarPart = view::kScrollBarThumb;
       },
       u"MENUBAR_POINTER_DRAWPITCH"},
      // The view's scroll bar before the panes.
      {"scroll bar",
       [] {
         hoverRecord().scrollBarPart = view::kScrollBarThumb;
         HoverMixesPane();
       },
       u"SCROLLBAR"},
      // The mixes pane.
      {"Rip menu item over a Rip row",
       [] {
         HoverRipRow(kRowRipName);
         HoverPopupItem(kRipPopupMenu, 3);
       },
       u"RIP_MENU_REMOVE"},
      {"mix options item", [] {
         HoverMixesPane();
         HoverPopupItem(kMixOptionsPopupMenu, 2);
       },
       u"DEDIDO_MENU_TRANSPOSE"},
      {"tab", [] {
         HoverMixesPane();
         MixesPointer.tab = true;
       },
       u"RIPLIST_TOGGLE"},
      {"scroll track", [] {
         HoverMixesPane();
         MixesPointer.scrollPart = kMixesScrollBelowThumb;
       },
       u"RIPLIST_SCROLL"},
      {"RipList menu button", [] {
         HoverMixesPane();
         MixesPointer.header = true;
         MixesPointer.ripListMenuButton = true;
       },
       u"RIPLIST_MENU"},
      {"elsewhere on the title row", [] {
         HoverMixesPane();
         MixesPointer.header = true;
       },
       u"<none>"},
      {"mix play button", [] {
         HoverMixesPane();
         MixesPointer.mixBar = true;
         MixesPointer.playButton = true;
       },
       u"DEDIDO_PLAY"},
      {"RipCut duration", [] { HoverRipCutRow(&MixesPointerRecord::ripCutDuration); }, u"RIPCUT_DURATION"},
      {"elsewhere on a RipCut row", [] { HoverRipCutRow(nullptr); }, u"RIPCUT"},
      {"Rip bar reference B", [] { HoverRipRow(kRowBarReferenceB); }, u"RIP_DEDIDORIPB"},
      {"Rip reorder handle", [] { HoverRipRow(kRowReorderHandle); }, u"RIP_REORDER"},
      {"elsewhere on a Rip row", [] { HoverRipRow(-1); }, u"<none>"},
      {"list area without a row", [] {
         HoverMixesPane();
         MixesPointer.listArea = true;
       },
       u"RIPS"},
      {"a splitter of the pane", [] {
         HoverMixesPane();
         MixesPointer.footerSplitter = true;
       },
       u"RIPLIST"},
      // The bubble, after the mixes pane and before the keyboard strip.
      {"mixes pane before the bubble",
       [] {
         HoverMixesPane();
         HelpPointer = {true, true};
       },
       u"RIPLIST"},
      {"close button", [] {
         HelpPointer = {true, true};
         hoverRecord().keyboardStrip = true;
       },
       u"INTERACTIVEHELP_CLOSE"},
      {"bubble", [] { HelpPointer = {true, false}; }, u"INTERACTIVEHELP"},
      {"keyboard strip over the instrument pane",
       [] {
         hoverRecord().keyboardStrip = true;
         InstrumentPointer.overPane = true;
       },
       u"KEYBOARD"},
      // The instrument pane.
      {"instrument menu item", [] {
         InstrumentPointer.overPane = true;
         HoverPopupItem(kInstrumentLayerPopupMenu, 10);
       },
       u"INSTRUMENT_MENU_MUTEALLOTHERS"},
      {"instrument tab", [] {
         InstrumentPointer.overPane = true;
         InstrumentPointer.tab = true;
       },
       u"INSTRUMENTS_TOGGLE"},
      {"a Rip instrument's slider", [] { HoverInstrumentRow(0, &InstrumentPointerRecord::slider); },
       u"INSTRUMENTS_LEVEL"},
      {"a Rip instrument's lock", [] { HoverInstrumentRow(0, &InstrumentPointerRecord::lockButton); },
       u"INSTRUMENTS_LOCK"},
      {"a catalogue row's add glyph",
       [] { HoverInstrumentRow(RipInstrumentCount(), &InstrumentPointerRecord::lockButton); }, u"INSTRUMENTS_ADD"},
      {"a catalogue row's delete glyph",
       [] { HoverInstrumentRow(RipInstrumentCount(), &InstrumentPointerRecord::menuButton); },
       u"INSTRUMENTS_DELETE"},
      // The drop area.
      {"drop area over a bar and a gap", [] {
         hoverRecord().dropArea = true;
         DropDestBar = 2;
         DropInsertGap = 3;
       },
       u"LOOPBUILDER_OVER"},
      {"drop area over a gap", [] {
         hoverRecord().dropArea = true;
         DropInsertGap = 3;
       },
       u"LOOPBUILDER_INSERT"},
      {"drop area over a bar only", [] {
         hoverRecord().dropArea = true;
         DropDestBar = 2;
       },
       u"LOOPBUILDER"},
      // The play button and the bottom strip.
      {"play button over a note", [] {
         hoverRecord().playButton = true;
         HoverNote(kViewModeSplit);
       },
       u"PLAYBUTTON"},
      {"bottom strip", [] { hoverRecord().bottomStrip = true; }, u"TITLEBAR"},
      // Notes, by tool and part.
      {"split tool", [] { HoverNote(kViewModeSplit); }, u"SPLITMODE_OVERNOTE"},
      {"draw pitch tool", [] { HoverNote(kViewModeDrawPitch); }, u"BENDMODE_OVERNOTE"},
      {"left edge", [] {
         HoverNote(kViewModeMoveResize);
         pointerHit().atStartEdge = true;
       },
       u"POSITIONMODE_OVERNOTELEFTEDGE"},
      {"right edge", [] {
         HoverNote(kViewModeMoveResize);
         pointerHit().atEndEdge = true;
       },
       u"POSITIONMODE_OVERNOTERIGHTEDGE"},
      {"low percussion", [] {
         HoverNote(kViewModeMoveResize);
         pointerHit().part = kHitLowPercussion;
       },
       u"POSITIONMODE_OVERLOWPERCUSSION"},
      {"high percussion", [] {
         HoverNote(kViewModeMoveResize);
         pointerHit().part = kHitHighPercussion;
       },
       u"POSITIONMODE_OVERHIGHPERCUSSION"},
      {"note body", [] {
         HoverNote(kViewModeMoveResize);
         pointerHit().part = kHitPitchedBody;
       },
       u"POSITIONMODE_OVERNOTE"},
      {"a note in another tool, over a bar line",
       [] {
         HoverNote(512);
         pointerHit().barLine = 1;
       },
       u"<none>"},
      {"bar line", [] { pointerHit().barLine = 1; }, u"OVERBARLINE"},
      // The background.
      {"background with a current entry", [] {}, u"BACKGROUND"},
      {"background without one", [] { ripList().current = -1; }, u"BACKGROUND_NORIP"},
      {"the menu bar, off its buttons", [] { MenuBarHovered = true; }, u"<none>"},
      {"an open menu, off its items", [] { ViewMenus[kEffectsMenu].openTimeCs = 0; }, u"<none>"},
  };
  for (const ChoiceCase& c : cases) {
    ResetHoverStates();
    // ResetHoverStates does not touch the current entry. The case without one changes it, so it is
    // saved and put back here, or the cases after it would run without a current entry too.
    const int32_t current = ripList().current;
    c.hover();
    // The identifier is compared and not its text, since the help table is empty in this test.
    EXPECT_EQ(Units(ChooseHelpUnderPointer().id), c.id) << c.what;
    ripList().current = current;
  }
}

TEST_F(InteractiveHelpTest, HelpTextComesFromTheTableOrTheRipScript)
{
  WriteHelpFile("/scrollbar/#Drag it.#");
  LoadInteractiveHelp();
  hoverRecord().scrollBarPart = view::kScrollBarThumb;
  EXPECT_EQ(Units(HelpIdUnderPointer()), u"Drag it.");  // found ignoring case

  ResetHoverStates();
  hoverRecord().keyboardStrip = true;
  EXPECT_EQ(HelpIdUnderPointer(), nullptr);  // no entry

  // A RipScript item's body shows the script's own description, from the
  // folder's submenu too.
  interaction::scripteditorHooks().RipScriptTooltip = [](int32_t command, Text16* title, Text16*, int32_t hotArea) {
    // Answers only for the body of script 1101. Its icon column and the other scripts get false,
    // which stands for no description.
    if (command != 1101 || hotArea != 0) return false;
    Text16Copy(title, interaction::kTooltipTitleCapacity, u"Doubles every note.");
    return true;
  };
  ResetHoverStates();
  HoverMenuItem(kRipScriptsMenu, 1101);
  EXPECT_EQ(Units(HelpIdUnderPointer()), u"Doubles every note.");

  ResetHoverStates();
  // The submenu is a menu of its own outside ViewMenus, and OpenSubmenuMenu makes it known. Both
  // menus have a hovered item here, and the submenu's 1101 must win over the folder's 1100, for
  // which the hook has no text.
  ViewMenu folder;
  HoverMenuItem(kRipScriptsMenu, 1100);
  HoverMenuItem(folder, kRipScriptsMenu, 1101);
  OpenSubmenuMenu = &folder;
  EXPECT_EQ(Units(HelpIdUnderPointer()), u"Doubles every note.");
  // folder is a local variable, so the global pointer to it must not outlive the test.
  OpenSubmenuMenu = nullptr;

  ResetHoverStates();
  HoverMenuItem(kRipScriptsMenu, 1102);
  // The hook returns false for 1102 and the table has no entry to take its place.
  EXPECT_EQ(HelpIdUnderPointer(), nullptr);
}

// --- Pointer, switch and drawing ---------------------------------------------------

TEST_F(InteractiveHelpTest, BubbleTakesOnlyPointsInsideItWhileShown)
{
  ShowBubble();
  struct Case {
    const char* what;
    int32_t x, y;
    bool taken, overClose;
  };
  // The first edge of a range belongs to it and the last does not: y 300 is inside the bubble and
  // 700 is not, and x 512 is just past the close button, which spans 488 to 512.
  for (const Case& c : {Case{"inside", 100, 300, true, false}, Case{"close button", 500, 310, true, true},
                        Case{"right of the close button", 512, 310, true, false},
                        Case{"below the bubble", 100, 700, false, false},
                        Case{"left of the bubble", 91, 400, false, false},
                        Case{"keyboard strip", 40, 400, false, false}}) {
    EXPECT_EQ(HelpBubbleMouseDown(c.x, c.y, 0), c.taken) << c.what;
    EXPECT_EQ(HelpPointer.overBubble, c.taken) << c.what;
    EXPECT_EQ(HelpPointer.overCloseButton, c.overClose) << c.what;
  }

  // Where an open menu pushed it.
  OpenMenuDownTo(kEffectsMenu, 500);
  // The menu pushes the bubble's top to 504, so y 350 now lies above it, and the close button
  // spans y 508 to 532. The hit test has to use the moved place, not HelpBubbleRect.
  EXPECT_FALSE(HelpBubbleMouseDown(100, 350, 0));
  EXPECT_TRUE(HelpBubbleMouseDown(500, 510, 0));
  EXPECT_TRUE(HelpPointer.overCloseButton);

  // Not while hidden.
  BuildTimeline({{0, 1.0f, {{0, 0, 0.0f, 1.0f}}}});
  EXPECT_FALSE(HelpBubbleMouseDown(100, 600, 0));
  ClearTimeline();
  InteractiveHelpEntries.clear();
  EXPECT_FALSE(HelpBubbleMouseDown(100, 600, 0));
}

TEST_F(InteractiveHelpTest, CloseButtonAndHelpMenuSwitchHelpAndTheStatusFileKeepsIt)
{
  ShowBubble();
  const interaction::PanesHooks& hooks = interaction::panesHooks();

  ASSERT_TRUE(hooks.HelpBubbleMouseDown(100, 400, 0));
  // The release is reported as taken wherever in the bubble it happens, but it switches help off
  // only while the record says that the pointer is over the close button.
  EXPECT_TRUE(hooks.HelpBubbleMouseUp());
  EXPECT_TRUE(hooks.IsHelpOn());  // a release elsewhere in the bubble

  // Every hover pass starts from a clear record.
  ASSERT_TRUE(hooks.HelpBubbleMouseDown(500, 310, 0));
  // The reset falls between press and release, so the release finds a blank record and must leave
  // help on, although the press was on the button.
  hooks.ResetPanePointerState();
  EXPECT_FALSE(HelpPointer.overBubble || HelpPointer.overCloseButton);
  EXPECT_TRUE(hooks.HelpBubbleMouseUp());
  EXPECT_TRUE(hooks.IsHelpOn());

  ASSERT_TRUE(hooks.HelpBubbleMouseDown(500, 310, 0));
  EXPECT_TRUE(hooks.HelpBubbleMouseUp());
  EXPECT_FALSE(hooks.IsHelpOn());
  EXPECT_FALSE(HelpPointer.overCloseButton);
  // The same point is no longer taken, because the hidden bubble lets presses through.
  EXPECT_FALSE(HelpBubbleMouseDown(500, 310, 0));

  const std::string path = SharedFile("help.status").string();
  Text16 units[kPathCapacity];
  Text16FromUtf8(units, kPathCapacity, path);
  // Written while help is off. It is switched on again before the file is read, so the final off
  // can only come from the file.
  ASSERT_TRUE(WriteStatusFile(units, CurrentSessionState()));

  hooks.ToggleInteractiveHelp();
  EXPECT_TRUE(hooks.IsHelpOn());

  SessionState state;
  uint16_t version = 0;
  ASSERT_EQ(ReadStatusFile(units, state, version), StatusReadResult::Read);
  SetPaneSettings(state.panes);
  EXPECT_FALSE(IsHelpOn());
}

TEST_F(InteractiveHelpTest, DrawingFollowsThePointerAndTheMenus)
{
  // DrawHelpBubble writes its corners into this batch, so the batch has to exist first. It is
  // freed below, once the last drawing call is done.
  ASSERT_TRUE(AllocateQuadBatch());
  ShowBubble();
  int32_t count = 0;
  DrawHelpBubble(0, count);
  // The count is a running total of corners, four for the one quad. Corner 0 is the top left and
  // corner 2 the opposite one.
  ASSERT_EQ(count, 4);
  EXPECT_EQ(QuadBatch[0].x, 92.0f);
  EXPECT_EQ(QuadBatch[0].y, 300.0f);
  // 0xBF is 191 of 255, so the background shows through by about a quarter.
  EXPECT_EQ(QuadBatch[0].alpha, 0xBF);
  EXPECT_EQ(QuadBatch[2].x, 516.0f);
  EXPECT_EQ(QuadBatch[2].y, 700.0f);

  InteractiveHelpOn = 0;
  DrawHelpBubble(0, count);
  // With help off nothing is added, so the total stays at the 4 of the first call.
  EXPECT_EQ(count, 4);
  InteractiveHelpOn = 1;
  FreeQuadBatch();

  int32_t image = 0;
  int32_t alpha = 0;
  // The close button has no image while the pointer is away from the bubble. Over the bubble it
  // appears half transparent, and over the button itself it changes to the other image and gets
  // more opaque.
  EXPECT_FALSE(HelpCloseButtonImage(image, alpha));
  HelpPointer = {true, false};
  ASSERT_TRUE(HelpCloseButtonImage(image, alpha));
  EXPECT_EQ(image, kCloseWindowImage);
  EXPECT_EQ(alpha, 127);
  HelpPointer = {true, true};
  ASSERT_TRUE(HelpCloseButtonImage(image, alpha));
  EXPECT_EQ(image, kCloseWindowOnImage);
  EXPECT_EQ(alpha, 216);

  HelpPointer = {};
  LongRect rect;
  EXPECT_EQ(Units(HelpBubbleText(rect)), u"The background.");
  // The text keeps 8 clear of each edge of the bubble, which spans 300 to 700 and 92 to 516.
  EXPECT_EQ(rect, (LongRect{308, 100, 692, 508}));

  // Pushed under an open menu, the text gives way to a note under the
  // pointer, and only then.
  WriteHelpFile("/BACKGROUND/#b#/POSITIONMODE_OVERNOTE/#A note.#");
  LoadInteractiveHelp();
  OpenMenuDownTo(kEffectsMenu, 500);
  EXPECT_EQ(Units(HelpBubbleText(rect)), u"<none>");  // the background while a menu is open
  SetHoveredNote(0);
  // The note does have a help text, as the last check shows once the menu is closed. The null here
  // is therefore due to the pushed bubble and not to a missing entry.
  EXPECT_EQ(HelpBubbleText(rect), nullptr);
  ViewMenus[kEffectsMenu].openTimeCs = kMenuClosed;
  EXPECT_EQ(Units(HelpBubbleText(rect)), u"A note.");
}

}  // namespace
