// The instrument pane on the panes' fixture: a 1200 x 800 view with the
// mixes pane above, texts 7 points per unit, a synthetic catalogue and
// instrument list of the current Rip, a scripted key state and alerts, and
// recording fakes of the mouse tools, the pop-up menu, playback and the
// instrument calls that ask the user or touch the notes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "document/track_store.h"
#include "interaction/panes_hooks.h"
#include "interaction/popup_menus.h"
#include "interaction/scripting_hooks.h"
#include "interaction/view_menu_layout.h"
#include "notes/instrument_catalogue.h"
#include "notes/instrument_models.h"
#include "panes/instrument_pane.h"
#include "panes/mixes_pane_layout.h"
#include "panes/mixes_pane_pointer.h"
#include "panes_fixture.h"
#include "platform/alerts.h"
#include "platform/key_state.h"
#include "view/panes_hooks.h"

class InstrumentPaneTest : public PanesTest {
 protected:
  static constexpr int32_t kUnitWidth = 7;
  // The widest model name, "Marimba Ensemble": 16 units.
  static constexpr const char16_t* kWidestModelName = u"Marimba Ensemble";

  void SetUp() override
  {
    PanesTest::SetUp();
    savedInteraction_ = interaction::panesHooks();
    savedScripting_ = interaction::scriptingHooks();
    savedCalls_ = instrumentPaneCalls();
    savedMenuLayout_ = MenuLayout;
    SaveCatalogue();
    InstallFakes();
    SetKeyStateSource(&keys_);
    InstallAlertBackend(&alerts_);
    PaneTextWidth = [](FTTextureFont*, const Text16* text) {
      return static_cast<int32_t>(Text16Length(text)) * kUnitWidth;
    };
    SetInstrumentModelRow(0, kWidestModelName, 0, 0, 0, 0, {});
    MenuLayout.menuBar = {7, 0, 42, 1200};
    SidePaneWidth = 420;
    MixesPaneHeight = 272;
    MixesPaneOpen = true;
    MixesPaneSlideStart = -1;
    InstrumentPaneOpen = true;
    InstrumentPaneHeight = 200;
    InstrumentPaneSlideStart = -1;
    InstrumentScrollOffset = 0;
    InstrumentPointer = {};
    PopupState = {};
    LayoutMixesPane();
  }

  void TearDown() override
  {
    PopupState = {};
    SetInstrumentModelRow(0, nullptr, 0, 0, 0, 0, {});
    InstallAlertBackend(nullptr);
    SetKeyStateSource(nullptr);
    PaneTextWidth = savedMeasure_;
    RestoreCatalogue();
    MenuLayout = savedMenuLayout_;
    instrumentPaneCalls() = savedCalls_;
    interaction::scriptingHooks() = savedScripting_;
    interaction::panesHooks() = savedInteraction_;
    PanesTest::TearDown();
  }

  static std::vector<std::string>& calls()
  {
    static std::vector<std::string> list;
    return list;
  }
  static void Record(const std::string& call) { calls().push_back(call); }

  // 0 nothing plays, 1 the selection plays, 2 the whole Rip plays.
  static int32_t& playing()
  {
    static int32_t state = 0;
    return state;
  }

  static void InstallFakes()
  {
    calls().clear();
    playing() = 0;
    InstrumentPaneCalls& c = instrumentPaneCalls();
    c.StartMouseTool = [](int32_t kind) { Record("tool " + std::to_string(kind)); };
    c.OpenPopupMenu = [](int32_t menu, int32_t x, int32_t y, int32_t entry, int32_t) {
      Record("menu " + std::to_string(menu) + " at " + std::to_string(x) + "," + std::to_string(y) + " for " +
             std::to_string(entry));
    };
    c.IsPlaybackActive = [](bool* selectionOnly) {
      *selectionOnly = playing() == 1;
      return playing() != 0;
    };
    c.NewInstrument = [] { Record("new instrument"); };
    c.AssignInstrumentToSelection = [](uint16_t id, int32_t level) {
      Record("assign " + std::to_string(id) + " " + std::to_string(level));
    };
    c.ClearNoteImageCache = [](int32_t key) { Record("clear images " + std::to_string(key)); };
    c.StoreUndoStep = [] {
      Record("undo step");
      return true;
    };
    interaction::scriptingHooks().PlaceAllScriptWindows = [] { Record("place scripts"); };
  }

  // Names the catalogue slots "Inst<index>" (two digits) unless a name is
  // given; every other slot is free.
  static void NameSlots(std::initializer_list<int32_t> slots) { for (int32_t i : slots) NameSlot(i, Numbered(i)); }
  static void NameSlotRange(int32_t first, int32_t last)
  {
    for (int32_t i = first; i <= last; ++i) NameSlot(i, Numbered(i));
  }
  static void NameSlot(int32_t index, const std::u16string& name)
  {
    InstrumentCatalogueEntry* slot = CatalogueSlot(static_cast<uint32_t>(index));
    slot->name = std::make_unique<Text16[]>(name.size() + 1);
    std::copy(name.begin(), name.end(), slot->name.get());
    slot->name[name.size()] = 0;
  }
  static std::u16string Numbered(int32_t i)
  {
    std::u16string name = u"Inst00";
    name[4] = static_cast<char16_t>(u'0' + i / 10 % 10);
    name[5] = static_cast<char16_t>(u'0' + i % 10);
    return name;
  }

  // The current Rip's instrument list, in order, with the states.
  static void SetRipInstruments(std::initializer_list<std::pair<uint16_t, uint32_t>> list)
  {
    TrackRecord* rip = TrackAt(-1);
    rip->instrumentCount = 0;
    for (const auto& [id, state] : list) {
      rip->instruments[rip->instrumentCount++] = {id, 0, state, MakeRGBColor(0, 200, 100), 6, 0};
    }
    BuildInstrumentRowTable();
    LayoutInstrumentPane();
  }

  static std::vector<int32_t> RipList()
  {
    std::vector<int32_t> ids;
    const TrackRecord* rip = TrackAt(-1);
    for (int32_t i = 0; i < rip->instrumentCount; ++i) ids.push_back(rip->instruments[i].instrument);
    return ids;
  }

  // The y in the middle of pane row r.
  static int32_t RowMiddle(int32_t row) { return InstrumentRowTop(row) + kInstrumentRowHeight / 2; }

  // A pointer movement to (x, y), then a press on what it found.
  static bool Press(int32_t x, int32_t y)
  {
    ResetInstrumentPaneMouse();
    InstrumentPaneMouseDown(x, y, false);
    return InstrumentPaneMouseUp();
  }

  KeyMapState keys_;
  ScriptedAlertBackend alerts_;

 private:
  void SaveCatalogue()
  {
    for (int32_t i = 0; i < kCatalogueSlots; ++i) {
      InstrumentCatalogueEntry* slot = CatalogueSlot(static_cast<uint32_t>(i));
      savedNames_[static_cast<size_t>(i)] =
          slot->name != nullptr ? std::optional<std::u16string>(slot->name.get()) : std::nullopt;
      slot->name.reset();
    }
  }
  void RestoreCatalogue()
  {
    for (int32_t i = 0; i < kCatalogueSlots; ++i) {
      const std::optional<std::u16string>& name = savedNames_[static_cast<size_t>(i)];
      if (name) {
        NameSlot(i, *name);
      } else {
        CatalogueSlot(static_cast<uint32_t>(i))->name.reset();
      }
    }
  }

  interaction::PanesHooks savedInteraction_;
  interaction::ScriptingHooks savedScripting_;
  InstrumentPaneCalls savedCalls_{};
  MenuBarLayout savedMenuLayout_;
  PaneTextMeasurer savedMeasure_ = PaneTextWidth;
  std::array<std::optional<std::u16string>, kCatalogueSlots> savedNames_;
};
