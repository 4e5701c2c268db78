#pragma once
// What the update check's tests share: a temporary home for the settings,
// the alerts scripted and recorded, the opener recorded instead of started,
// and a Tcl loop that carries the request's result to the main thread.

#include <string>
#include <vector>

#include "../os/tcl_loop_fixture.h"
#include "../platform/temp_home.h"
#include "os/http_post.h"
#include "os/main_thread_posts.h"
#include "platform/alerts.h"
#include "platform/messages.h"
#include "platform/process_spawn.h"
#include "platform/settings.h"
#include "shell/update_check.h"

namespace update_check_test {

inline std::vector<std::vector<std::string>> spawned;

inline pid_t RecordSpawn(const std::vector<std::string>& argv) {
    spawned.push_back(argv);
    return 4242;
}

// A reply as the server sends it: UTF-16 little-endian units.
inline std::string Utf16Le(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

inline std::u16string MessageText(const char* identifier) {
    Text16 text[kText16Medium];
    LoadMessageText(identifier, text, kText16Medium);
    return std::u16string(Text16View(text));
}

class UpdateCheckTest : public TclLoopTest {
protected:
    void SetUp() override {
        TclLoopTest::SetUp();
        ASSERT_TRUE(InitHttpPosts());
        BindMainThreadPosts();
        spawned.clear();
        previousSpawner_ = SetProgramSpawner(RecordSpawn);
        InstallAlertBackend(&alerts_);
        SetStoredVersion(u"4.0.4");
    }
    void TearDown() override {
        CancelUpdateCheck();
        SetUpdateEndpoint(DefaultUpdateEndpoint());
        InstallAlertBackend(nullptr);
        SetProgramSpawner(previousSpawner_);
        TclLoopTest::TearDown();
    }

    static void SetStoredVersion(const char16_t* version) {
        Text16Copy(LatestUpdateCheckVersion, kUpdateVersionUnits, version);
    }
    static std::u16string StoredVersion() { return std::u16string(Text16View(LatestUpdateCheckVersion)); }

    // The messages of the boxes shown so far.
    std::vector<std::u16string> Shown() const {
        std::vector<std::u16string> messages;
        for (const AlertRequest& request : alerts_.Requests()) messages.push_back(request.message);
        return messages;
    }

    TempHome home_;
    ScriptedAlertBackend alerts_;

private:
    ProgramSpawner previousSpawner_ = nullptr;
};

}  // namespace update_check_test
