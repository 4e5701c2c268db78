/*
 * Checks that cursor and panel calls reach the shell through its replaceable hooks. Each test
 * saves the hook table, installs lambdas that only record their arguments, compares the records
 * and puts the table back.
 */
#include "platform/panel_cursor.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// At namespace scope, so that the recording lambdas need no captures.
std::vector<SystemCursor> systemShown;
std::vector<CursorHandle> imageShown;

}  // namespace

TEST(Cursors, PlaceholdersSetTheSystemCursors)
{
    const CursorHooks saved = cursorHooks();
    cursorHooks().ShowSystemCursor = [](SystemCursor c) { systemShown.push_back(c); };
    cursorHooks().ShowImageCursor = [](CursorHandle c) { imageShown.push_back(c); };

    SetStandardCursor(kIBeamCursor);
    SetStandardCursor(kResizeUpDownCursor);
    // Values from kFirstImageCursor on go to the image hook with the number unchanged; the other
    // three calls end at the system hook.
    SetStandardCursor(kFirstImageCursor + 2);
    SetArrowCursor();

    EXPECT_EQ(systemShown, (std::vector<SystemCursor>{SystemCursor::IBeam, SystemCursor::ResizeUpDown,
                                                      SystemCursor::Arrow}));
    EXPECT_EQ(imageShown, (std::vector<CursorHandle>{kFirstImageCursor + 2}));
    cursorHooks() = saved;
}

namespace {

struct SavePanelRun {
    int32_t kind;
    int32_t track;
    bool exporting;
    int32_t scriptId;
    std::u16string name;

    friend bool operator==(const SavePanelRun&, const SavePanelRun&) = default;
};

std::vector<SavePanelRun> savePanelRuns;

}  // namespace

TEST(Panels, SavePanelsReachTheShellWithTheirDefaultName)
{
    const PanelHooks saved = panelHooks();
    panelHooks().RunSavePanel = [](int32_t kind, int32_t track, bool exporting, int32_t scriptId,
                                   const Text16* name) {
        savePanelRuns.push_back({kind, track, exporting, scriptId, name != nullptr ? name : u"<none>"});
    };

    RunSaveAsPanel(25305, 3, true, u"Chorus [Song].mp3");
    RunScriptSavePanel(17);

    // The script panel passes -1 for kind and track and carries its script id, while the save-as
    // panel passes kNoRipScriptId.
    EXPECT_EQ(savePanelRuns, (std::vector<SavePanelRun>{{25305, 3, true, kNoRipScriptId, u"Chorus [Song].mp3"},
                                                         {-1, -1, true, 17, u"<none>"}}));
    panelHooks() = saved;
}
