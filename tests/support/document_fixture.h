// The fixture of the document tests: a temporary home whose shared folder
// holds the working files, an empty track store, fresh analysis timing,
// default hook tables and a scripted alert backend that records messages.
#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "document/audio_hooks.h"
#include "document/editing_hooks.h"
#include "document/interaction_hooks.h"
#include "document/notes_hooks.h"
#include "document/panes_hooks.h"
#include "document/scripting_hooks.h"
#include "document/track_store.h"
#include "document/track_timing.h"
#include "platform/alerts.h"
#include "platform/folders.h"
#include "platform/locks.h"
#include "platform/text16.h"

// True when the calling thread holds the DocumentLock: another thread
// cannot take it then.
inline bool DocumentLockHeldHere()
{
  uint32_t answer = 0;
  std::thread([&] {
    answer = LockMutexTimed(&DocumentLock, 0);
    if (answer == 0) UnlockMutex(&DocumentLock);
  }).join();
  return answer == kLockTimedOut;
}

// Limits the size of files this process writes while it lives: writes
// beyond it fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit()
  {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-document-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    SetVariable("HOME", root_ / "home");
    SetVariable("XDG_CONFIG_HOME", root_ / "home/config");
    SetVariable("XDG_DATA_HOME", root_ / "home/data");
    SetVariable("XDG_DOCUMENTS_DIR", root_ / "home/documents");
    InitBaseFolders();
    Text16 shared[kPathCapacity];
    SharedFolderPath(shared, nullptr);
    shared_ = Text16ToUtf8(shared);
    std::filesystem::create_directories(shared_);
    InstallAlertBackend(&alerts_);
    ResetDocument();
  }

  void TearDown() override
  {
    ResetDocument();
    InstallAlertBackend(nullptr);
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // Empties the store and restores every global the tests change.
  static void ResetDocument()
  {
    WVRemoveAllTracks(1, 0);  // before the hooks go: a test's notes may need its own hooks to go
    document::scriptingHooks() = {};
    document::editingHooks() = {};
    document::panesHooks() = {};
    document::interactionHooks() = {};
    document::notesHooks() = {};
    document::audioHooks() = {};
    trackStore().current = -1;
    trackStore().defaultTrackName[0] = 0;
    AnalysisTiming = {};
    DocumentSavedFlag = false;
  }

  ScriptedAlertBackend alerts_;

 public:
  // The texts of the messages shown so far.
  std::vector<std::u16string> Messages() const
  {
    std::vector<std::u16string> texts;
    for (const AlertRequest& request : alerts_.Requests()) texts.push_back(request.message);
    return texts;
  }

  std::filesystem::path SharedFile(const std::string& name) const { return shared_ / name; }

  void WriteSharedFile(const std::string& name, const std::string& contents) const
  {
    std::ofstream(SharedFile(name), std::ios::binary) << contents;
  }

  std::optional<std::string> ReadSharedFile(const std::string& name) const
  {
    std::ifstream in(SharedFile(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Appends count tracks (one note array each) and checks that each lands
  // where expected.
  static void AppendTracks(int32_t count)
  {
    for (int32_t i = 0; i < count; ++i) {
      const int32_t position = trackStore().count;
      ASSERT_EQ(WVAddTrack(static_cast<uint32_t>(position), 1, 0, 1, 1, 0), position);
    }
  }


 private:
  void SetVariable(const std::string& name, const std::filesystem::path& value)
  {
    if (!saved_.count(name)) {
      const char* old = getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }

  std::filesystem::path root_;
  std::filesystem::path shared_;
  std::map<std::string, std::optional<std::string>> saved_;
};
