// Switching RipLists: the old list's modified Rips are saved, its entries go,
// the new file is loaded and the status file names it; a Rip that cannot be
// saved keeps the whole old list. Saving the open list before a switch, and
// the open panels for RipLists and Rips.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "document/rip_list_commands.h"
#include "document/rip_list_file.h"
#include "document/status_file.h"
#include "platform/panel_cursor.h"
#include "rip_list_fixture.h"

namespace {

class SwitchRipListTest : public RipListTest {
 protected:
  void SetUp() override
  {
    RipListTest::SetUp();
    detached = 0;
    document::scriptingHooks().DetachAllRipObjects = [] { ++detached; };
  }

  static std::string RipPath(const std::string& name) { return (RipsFolder() / (name + ".rip")).string(); }

  // A RipList file holding entries of these names, still queued (so that
  // reading it keeps them although they have no Rip files yet).
  static std::string MakeRipListFile(const std::string& file, std::initializer_list<const char*> names)
  {
    for (const char* name : names) AppendEntry(name, "", kRipStatePending);
    const std::string path = (RipListsFolder() / file).string();
    Text16 text[kPathCapacity];
    EXPECT_TRUE(SaveRipList(Text16FromUtf8(text, kPathCapacity, path)));
    ClearRipList();
    ripList().path[0] = 0;
    return path;
  }

  std::string StatusRipListPath() const
  {
    Text16 path[kPathCapacity];
    SessionState state;
    uint16_t version = 0;
    const StatusReadResult result =
        ReadStatusFile(Text16FromUtf8(path, kPathCapacity, SharedFile("Sonabelle.status").string()), state, version);
    return result == StatusReadResult::Read ? Text16ToUtf8(state.ripListPath) : "<no status file>";
  }

  static inline int detached = 0;
};

TEST_F(SwitchRipListTest, ReplacesTheListAndRemembersTheNewFile)
{
  const std::string next = MakeRipListFile("Next.riplist", {"X", "Y"});
  AppendEntry("Edited", RipPath("Edited"));
  AppendEntry("Plain");
  LoadIntoNewTrack(0);
  SetRipListEntryModified(0, 1);

  Text16 path[kPathCapacity];
  EXPECT_TRUE(SwitchRipList(Text16FromUtf8(path, kPathCapacity, next)));

  EXPECT_TRUE(std::filesystem::exists(RipPath("Edited")));
  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(Name(ripList().path), next);
  EXPECT_EQ(detached, 1);
  EXPECT_EQ(StatusRipListPath(), next);
}

TEST_F(SwitchRipListTest, ARipThatCannotBeSavedKeepsTheWholeList)
{
  const std::string next = MakeRipListFile("Next.riplist", {"X"});
  AppendEntry("Plain");
  AppendEntry("Kept", (RipsFolder() / "missing folder" / "Kept.rip").string());
  LoadIntoNewTrack(1);
  SetRipListEntryModified(1, 1);

  Text16 path[kPathCapacity];
  EXPECT_FALSE(SwitchRipList(Text16FromUtf8(path, kPathCapacity, next)));

  EXPECT_EQ(EntryNames(), (std::vector<std::string>{"Plain", "Kept"}));
  EXPECT_TRUE(ripList().entries[1].IsLoaded());
  EXPECT_TRUE(IsRipListEntryModified(1));
  EXPECT_EQ(detached, 0);
  EXPECT_EQ(StatusRipListPath(), "<no status file>");
  EXPECT_FALSE(Messages().empty());
}

TEST_F(SwitchRipListTest, SaveAndSwitchSavesTheOpenListFirstOrOffersThePanel)
{
  struct Panel {
    int32_t kind;
    std::string folder;
    bool operator==(const Panel&) const = default;
  };
  static std::vector<Panel> panels;
  panels.clear();
  panelHooks().RunOpenPanel = [](int32_t kind, const Text16* folder) {
    panels.push_back({kind, folder != nullptr ? Text16ToUtf8(folder) : "<none>"});
  };
  const std::string next = MakeRipListFile("Next.riplist", {"X"});
  const std::filesystem::path mine = RipListsFolder() / "Mine.riplist";
  Text16FromUtf8(ripList().path, kPathCapacity, mine.string());
  AppendEntry("Mine", "", kRipStatePending);

  // Without a path: the open list is saved, then the RipLists are offered.
  EXPECT_TRUE(SaveAndSwitchRipList(nullptr));
  EXPECT_TRUE(std::filesystem::exists(mine));
  EXPECT_EQ(EntryNames(), std::vector<std::string>{"Mine"});
  EXPECT_EQ(panels, (std::vector<Panel>{{987654321, RipListsFolder().string()}}));

  // With a path: the open list is saved, then switched.
  AppendEntry("Later", "", kRipStatePending);
  Text16 path[kPathCapacity];
  EXPECT_TRUE(SaveAndSwitchRipList(Text16FromUtf8(path, kPathCapacity, next)));
  EXPECT_EQ(EntryNames(), std::vector<std::string>{"X"});
  RipListFileContents saved;
  ASSERT_EQ(ReadRipListFile(PathText(mine), saved), RipListReadResult::Read);
  EXPECT_EQ(saved.entries.size(), 2u);

  // A list that cannot be saved is not switched away.
  const std::filesystem::path blocked = RipListsFolder() / "Blocked.riplist";
  std::filesystem::create_directories(blocked);
  Text16FromUtf8(ripList().path, kPathCapacity, blocked.string());
  EXPECT_FALSE(SaveAndSwitchRipList(Text16FromUtf8(path, kPathCapacity, mine.string())));
  EXPECT_EQ(EntryNames(), std::vector<std::string>{"X"});
  EXPECT_EQ(Name(ripList().path), blocked.string());

  EXPECT_TRUE(ShowAddRipPanel());
  EXPECT_EQ(panels.back(), (Panel{25101, "<none>"}));
  panelHooks() = {};
}

}  // namespace
