// The fixture of the Ripper queue, dropped-file and Ripper driver tests: the
// document fixture's temporary home with the Rips and RipWaves folders, an
// empty RipList, default shell, view and script-editor hooks, key state all
// up, and quick lock retries (a test that holds the lock sets its own).
#pragma once

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/dropped_files.h"
#include "document/rip_list.h"
#include "document/ripper_queue.h"
#include "document/ripper_queue_file.h"
#include "document/ripper_queue_owner.h"
#include "document/scripteditor_hooks.h"
#include "document/shell_hooks.h"
#include "document/view_hooks.h"
#include "document_fixture.h"
#include "platform/folders.h"
#include "platform/key_state.h"
#include "platform/settings.h"
#include "platform/text16.h"

class RipperQueueTest : public DocumentTest {
 protected:
  void SetUp() override
  {
    DocumentTest::SetUp();
    SetRipperQueueRetryRule({500, 0, 3});
    Text16 folder[kPathCapacity];
    std::filesystem::create_directories(Text16ToUtf8(RipsFolderPath(folder, nullptr)));
    std::filesystem::create_directories(Text16ToUtf8(RipWavesFolderPath(folder, nullptr)));
    ResetQueueState();
  }

  void TearDown() override
  {
    ResetQueueState();
    SetRipperQueueRetryRule({});
    SetRipperExecutablePath("");
    DocumentTest::TearDown();
  }

  void ResetQueueState()
  {
    ClearRipList();
    ripList().path[0] = 0;  // else later tests save into this test's deleted home
    ClearPendingFiles();
    PendingFiles.multiFile = false;
    document::shellHooks() = {};
    document::viewHooks() = {};
    document::scriptEditorHooks() = {};
    SetKeyStateSource(nullptr);
    SequentialRipping = false;
    RipTimeRangeStart = -1.0f;
    RipTimeRangeEnd = -1.0f;
    RipperDownmixToMono = false;
    RipperMaxNotesChoice = 0;
    RecentFileCount = 0;
  }

 public:
  static std::string RipsFolder()
  {
    Text16 folder[kPathCapacity];
    return Text16ToUtf8(RipsFolderPath(folder, nullptr));
  }

  static std::string RipWavesFolder()
  {
    Text16 folder[kPathCapacity];
    return Text16ToUtf8(RipWavesFolderPath(folder, nullptr));
  }

  static std::string QueueFile()
  {
    Text16 path[kPathCapacity];
    return Text16ToUtf8(RipperQueuePath(path));
  }

  // The running test program: owners that run it count as Rippers once
  // the Ripper executable is pointed at it.
  static std::string OwnExecutable()
  {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
  }

  // A file with some bytes in it, folders included; answers its path.
  std::string MakeFile(const std::string& relative, const std::string& bytes = "RIFF") const
  {
    const std::filesystem::path path = SharedFile("files") / relative;
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path, bytes);
    return path.string();
  }

  static void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
  {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  static RipperEntry Entry(const std::string& audio, const std::string& rip, uint8_t state = kRipStatePending,
                           uint8_t flags = 0, int32_t owner = 0, float start = -1.0f, float end = -1.0f)
  {
    RipperEntry entry;
    Text16FromUtf8(entry.audioPath, kPathCapacity, audio);
    Text16FromUtf8(entry.ripPath, kPathCapacity, rip);
    entry.state = state;
    entry.flags = flags;
    entry.owner = owner;
    entry.start = start;
    entry.end = end;
    return entry;
  }

  static std::string RipPath(const std::string& name) { return RipsFolder() + "/" + name + ".rip"; }

  static void WriteQueue(std::vector<RipperEntry> entries)
  {
    RipperQueue queue;
    queue.entries = std::move(entries);
    ASSERT_TRUE(WriteRipperQueue(queue, nullptr, RipperHeartbeatWrite::Stamp));
  }

  static RipperQueue ReadQueue()
  {
    RipperQueue queue;
    EXPECT_TRUE(ReadRipperQueue(queue));
    return queue;
  }

  static std::string Utf8(const Text16* text) { return Text16ToUtf8(text); }
};
