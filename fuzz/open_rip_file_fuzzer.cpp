// Feeds arbitrary bytes to the Rip file reader as a file, in its load,
// snapshot and info modes; with the sanitizers any read out of bounds,
// overflow, leak or runaway allocation is a finding. A file that opens is
// unloaded again, and one that is refused must leave the track store empty.
// The file lives in memory (memfd) and is named through /proc; the shared
// folder that the reader checks for space is a temporary folder.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "document/rip_file.h"
#include "document/track_store.h"
#include "platform/alerts.h"
#include "platform/folders.h"
#include "platform/text16.h"
#include "memory_file.h"

namespace {

// Declines every question and keeps nothing, so that millions of runs stay
// quiet and small.
class SilentAlerts : public AlertBackend {
public:
    int RunModal(const AlertRequest& request) override { return static_cast<int>(request.buttons.size()) - 1; }
    void Bell() override {}
    void BringApplicationToFront() override {}
};

// A home of its own whose shared folder exists.
void PrepareFolders() {
    char pattern[] = "/tmp/sonabelle-rip-fuzz-XXXXXX";
    const char* root = mkdtemp(pattern);
    if (root == nullptr) std::abort();
    const std::string home(root);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (home + "/documents").c_str(), 1);
    InitBaseFolders();
    Text16 shared[kPathCapacity];
    SharedFolderPath(shared, nullptr);
    std::filesystem::create_directories(Text16ToUtf8(shared));
    static SilentAlerts alerts;
    InstallAlertBackend(&alerts);
}

void ExpectEmptyStoreAfterFailure(int32_t result) {
    if (result < 0 && trackStore().count != 0) std::abort();
    WVRemoveAllTracks(0, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = (PrepareFolders(), true);
    static const MemoryFile file("rip");
    (void)prepared;
    file.Fill(data, size);
    ExpectEmptyStoreAfterFailure(OpenRipFile(file.path, false, false, false, true, -1, -1, true));
    ExpectEmptyStoreAfterFailure(OpenRipFile(file.path, false, false, false, false, -1, -1, false));
    OpenRipFile(file.path, false, false, false, false, 0, -1, false);
    return 0;
}
