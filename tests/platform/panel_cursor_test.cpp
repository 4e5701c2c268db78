#include "platform/panel_cursor.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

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
    SetStandardCursor(kFirstImageCursor + 2);
    SetArrowCursor();

    EXPECT_EQ(systemShown, (std::vector<SystemCursor>{SystemCursor::IBeam, SystemCursor::ResizeUpDown,
                                                      SystemCursor::Arrow}));
    EXPECT_EQ(imageShown, (std::vector<CursorHandle>{kFirstImageCursor + 2}));
    cursorHooks() = saved;
}
