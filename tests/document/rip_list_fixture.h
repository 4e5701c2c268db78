// The fixture of the RipList, RipCut and RipList file tests: the document
// fixture with an empty RipList, a mixes pane fake
// that records what it is told, a track-removal fake that really removes
// tracks, and helpers that make entries and load them into tracks.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "document/editing_hooks.h"
#include "document/panes_hooks.h"
#include "document/rip_entry_loading.h"
#include "document/rip_list.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "../support/document_fixture.h"
#include "undo_step_folder.h"
#include "platform/folders.h"

// A UTF-8 file-system path as a Text16 path.
struct PathText {
  explicit PathText(const std::filesystem::path& path) { Text16FromUtf8(units, kPathCapacity, path.string()); }
  operator const Text16*() const { return units; }
  Text16 units[kPathCapacity];
};

// What the mixes pane fake was told.
struct PaneRecord {
  std::vector<std::pair<int32_t, int32_t>> selected;  // SelectMixesPaneItem calls
  std::pair<int32_t, int32_t> storedSelection{-2, -2};  // SetMixesPaneSelection
  int32_t rememberedRipCut = -1;
  std::vector<int32_t> removedEntries;                   // RipListEntryRemoved calls
  std::vector<std::pair<int32_t, int32_t>> insertedItems;  // NotifyScriptsRipInserted calls
  std::vector<int32_t> removedTracks;                    // RemoveTrack calls
};

class RipListTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    ResetRipList();
    pane() = {};
    InstallPaneFake();
    std::filesystem::create_directories(RipsFolder());
    std::filesystem::create_directories(RipListsFolder());
  }

  void TearDown() override
  {
    ResetRipList();
    // The timing these tests give tracks must not reach the next test that
    // reuses a slot.
    WVRemoveAllTracks(1, 0);
    for (TrackRecord& record : trackStore().records) record = TrackRecord{};
    DocumentTest::TearDown();
  }

  static void ResetRipList()
  {
    ClearRipList();
    ripList().path[0] = 0;
  }

  static PaneRecord& pane()
  {
    static PaneRecord record;
    return record;
  }

  // The pane and its neighbours as far as the RipList tells them anything;
  // a selection through the pane makes the entry current as the real pane
  // does, and tracks are really removed.
  static void InstallPaneFake()
  {
    document::PanesHooks& panes = document::panesHooks();
    panes.SelectMixesPaneItem = [](int32_t entry, int32_t ripCut) {
      pane().selected.emplace_back(entry, ripCut);
      if (entry == -1) std::tie(entry, ripCut) = pane().storedSelection;
      if (!ripList().IsValid(entry)) return;
      ripList().current = entry;
      ripList().entries[entry].currentRipCut = static_cast<uint8_t>(ripCut);
    };
    panes.SetMixesPaneSelection = [](int32_t entry, int32_t ripCut) { pane().storedSelection = {entry, ripCut}; };
    panes.RememberedRipCutIndex = []() -> int32_t { return pane().rememberedRipCut; };
    panes.SetRememberedRipCutIndex = [](int32_t index) { pane().rememberedRipCut = index; };
    panes.RipListEntryRemoved = [](int32_t entry) { pane().removedEntries.push_back(entry); };
    document::scriptingHooks().NotifyScriptsRipInserted = [](int32_t entry, int32_t ripCut) {
      pane().insertedItems.emplace_back(entry, ripCut);
    };
    document::editingHooks().RemoveTrack = [](int32_t track, bool, int32_t releaseMode, bool) -> bool {
      pane().removedTracks.push_back(track);
      WVRemoveTrack(static_cast<uint32_t>(track), static_cast<uint8_t>(releaseMode));
      return true;
    };
  }

  static std::filesystem::path RipsFolder()
  {
    Text16 path[kPathCapacity];
    return Text16ToUtf8(RipsFolderPath(path, nullptr));
  }

  static std::filesystem::path RipListsFolder()
  {
    Text16 path[kPathCapacity];
    return Text16ToUtf8(RipListsFolderPath(path, nullptr));
  }

  // Appends an entry as the RipList holds it after reading a file.
  static RipListEntry& AppendEntry(const std::string& name, const std::string& path = "",
                                   uint8_t state = kRipStateRipped)
  {
    ripList().entries.emplace_back();
    InitRipListEntry(ripList().Count() - 1);
    RipListEntry& entry = ripList().entries.back();
    Text16FromUtf8(entry.name, kRipNameCapacity, name);
    Text16FromUtf8(entry.path, kRipPathCapacity, path);
    entry.state = state;
    return entry;
  }

  // Gives the entry a new track of its own (its Rip track byte the track).
  static int32_t LoadIntoNewTrack(int32_t index)
  {
    const int32_t track = WVAddTrack(static_cast<uint32_t>(FirstFreeTrackSlot()), 1, 0, 1, 0, 0);
    ripList().entries[index].track = track;
    return track;
  }

  // Adds a RipCut record whose track belongs to the entry's Rip.
  static int32_t AddLoadedRipCut(int32_t index, const std::string& name)
  {
    RipListEntry& entry = ripList().entries[index];
    const int32_t track = WVAddTrack(static_cast<uint32_t>(FirstFreeTrackSlot()), 1, 0, 1, 0, 1);
    trackStore().records[track].ripTrack = entry.track;
    entry.ripCuts.emplace_back();
    InitRipCutEntry(entry.ripCuts.back());
    entry.ripCuts.back().track = track;
    Text16FromUtf8(entry.ripCuts.back().name, kRipNameCapacity, name);
    return track;
  }

  static std::string Name(const Text16* text) { return Text16ToUtf8(text); }

  static std::string ReadFileBytes(const std::filesystem::path& path)
  {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
  {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static std::vector<std::string> RipCutNames(int32_t index)
  {
    std::vector<std::string> names;
    for (const RipCutEntry& ripCut : ripList().entries[index].ripCuts) names.push_back(Name(ripCut.name));
    return names;
  }

  static std::vector<std::string> EntryNames()
  {
    std::vector<std::string> names;
    for (const RipListEntry& entry : ripList().entries) names.push_back(Name(entry.name));
    return names;
  }
};
