// Saving the current Rip and the save panel of an entry: a Rip with a path
// is written in place, a new one goes through the panel, whose default name
// follows the item and the export format chosen last.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "document/rip_list_commands.h"
#include "document/rip_saving.h"
#include "platform/panel_cursor.h"
#include "platform/settings.h"
#include "rip_list_fixture.h"

namespace {

// One run of the save panel.
struct PanelRun {
  int32_t kind;
  int32_t track;
  bool exporting;
  int32_t scriptId;
  std::string name;

  friend bool operator==(const PanelRun&, const PanelRun&) = default;
};

class RipSavePanelTest : public RipListTest {
 protected:
  void SetUp() override
  {
    RipListTest::SetUp();
    runs().clear();
    chosenPath().clear();
    savedFilter_ = SaveFilter;
    // The panel as the shell runs it: a confirmed ".rip" path saves the Rip
    // under it; a cancelled panel does nothing.
    panelHooks().RunSavePanel = [](int32_t kind, int32_t track, bool exporting, int32_t scriptId,
                                   const Text16* name) {
      runs().push_back({kind, track, exporting, scriptId, name != nullptr ? Text16ToUtf8(name) : "<none>"});
      if (chosenPath().empty()) return;
      Text16 path[kPathCapacity];
      SaveRipAs(Text16FromUtf8(path, kPathCapacity, chosenPath()), track, exporting ? 1 : 0);
    };
  }

  void TearDown() override
  {
    panelHooks() = {};
    SaveFilter = savedFilter_;
    RipListTest::TearDown();
  }

  static std::vector<PanelRun>& runs()
  {
    static std::vector<PanelRun> list;
    return list;
  }

  // The path the user confirms in the panel; empty: the panel is cancelled.
  static std::string& chosenPath()
  {
    static std::string path;
    return path;
  }

  static std::string RipPath(const std::string& name) { return (RipsFolder() / (name + ".rip")).string(); }

  // The current entry, loaded and modified.
  static void MakeCurrentModified(const std::string& name, const std::string& path)
  {
    AppendEntry(name, path);
    LoadIntoNewTrack(0);
    ripList().current = 0;
    SetRipListEntryModified(0, 1);
  }

 private:
  int32_t savedFilter_ = 0;
};

TEST_F(RipSavePanelTest, ARipWithAPathIsSavedInPlace)
{
  MakeCurrentModified("Song", RipPath("Song"));
  SaveCurrentRip();
  EXPECT_TRUE(std::filesystem::exists(RipPath("Song")));
  EXPECT_FALSE(IsRipListEntryModified(0));
  EXPECT_TRUE(runs().empty());
}

TEST_F(RipSavePanelTest, ANewRipIsSavedThroughThePanel)
{
  MakeCurrentModified("New Rip", "");

  SaveCurrentRip();  // cancelled
  const PanelRun asked{kSaveRipPanelKind, 0, false, kNoRipScriptId, "New Rip.rip"};
  EXPECT_EQ(runs(), std::vector<PanelRun>{asked});
  EXPECT_TRUE(IsRipListEntryModified(0));
  EXPECT_EQ(Name(ripList().entries[0].path), "");

  chosenPath() = RipPath("Chosen");
  SaveCurrentRip();
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(RipPath("Chosen")));
  EXPECT_EQ(Name(ripList().entries[0].name), "Chosen");
  EXPECT_EQ(Name(ripList().entries[0].path), RipPath("Chosen"));
  EXPECT_FALSE(IsRipListEntryModified(0));
}

TEST_F(RipSavePanelTest, NothingIsSavedWithoutALoadedCurrentRip)
{
  AppendEntry("Song", RipPath("Song"));
  SaveCurrentRip();  // no current entry
  ripList().current = 0;
  SaveCurrentRip();  // not loaded
  AppendEntry("New Rip");
  ripList().current = 1;
  SaveCurrentRip();
  ShowSaveRipPanel(1, false);
  EXPECT_TRUE(runs().empty());
  EXPECT_FALSE(std::filesystem::exists(RipPath("Song")));
}

TEST_F(RipSavePanelTest, TheDefaultNameFollowsTheItemAndTheLastExportFormat)
{
  AppendEntry("Song", RipPath("Song"));
  AppendEntry("Sketch");
  LoadIntoNewTrack(0);
  LoadIntoNewTrack(1);
  AddLoadedRipCut(0, "Chorus");
  ripList().entries[0].ripCuts.emplace_back();  // a second RipCut, not loaded
  InitRipCutEntry(ripList().entries[0].ripCuts.back());

  struct Case {
    int32_t entry;
    uint8_t currentRipCut;
    bool forRipCut;
    int32_t filter;
    PanelRun expected;
  };
  const std::vector<Case> cases = {
      {0, 0, false, 2, {kSaveRipPanelKind, 0, false, kNoRipScriptId, RipPath("Song")}},
      {0, 1, false, 2, {kSaveRipPanelKind, 0, false, kNoRipScriptId, RipPath("Song")}},
      {0, 0, true, 2, {kSaveRipPanelKind, 0, false, kNoRipScriptId, RipPath("Song")}},
      {0, 1, true, 3, {kSaveRipPanelKind, 0, true, kNoRipScriptId, "Chorus [Song].flac"}},
      {1, 0, false, 2, {kSaveRipPanelKind, 1, false, kNoRipScriptId, "Sketch.mp3"}},
      {1, 0, false, 4, {kSaveRipPanelKind, 1, false, kNoRipScriptId, "Sketch.ogg"}},
      {1, 0, false, 5, {kSaveRipPanelKind, 1, false, kNoRipScriptId, "Sketch.wav"}},
      {1, 0, false, 6, {kSaveRipPanelKind, 1, false, kNoRipScriptId, "Sketch.aif"}},
      {1, 0, false, 1, {kSaveRipPanelKind, 1, false, kNoRipScriptId, "Sketch.rip"}},
  };
  for (const Case& c : cases) {
    runs().clear();
    ripList().entries[0].currentRipCut = c.currentRipCut;
    SaveFilter = c.filter;
    ShowSaveRipPanel(c.entry, c.forRipCut);
    EXPECT_EQ(runs(), std::vector<PanelRun>{c.expected}) << c.entry << " " << c.expected.name;
  }

  runs().clear();
  ripList().entries[0].currentRipCut = 2;
  ShowSaveRipPanel(0, true);
  EXPECT_TRUE(runs().empty()) << "the current RipCut is not loaded";
}

}  // namespace
