// Measuring with the take-lock flag holds the drawing mutex only while it
// measures: afterwards another thread takes it at once.
#include <gtest/gtest.h>

#include <thread>

#include "document/rip_list.h"
#include "view/text_fitting.h"

namespace {

bool OtherThreadTakesTheDrawingMutex()
{
    bool taken = false;
    std::thread other([&] {
        taken = TryLockRipListState(0) == 0;
        if (taken) UnlockRipListState();
    });
    other.join();
    return taken;
}

TEST(MeasureTextLockTest, TheDrawingMutexIsReleasedAfterMeasuring)
{
    int32_t width = 0;
    int32_t height = 0;
    // Without a font nothing is measured, but the lock is taken all the same.
    MeasureText(nullptr, u"text", &width, &height, 0, true);
    EXPECT_TRUE(OtherThreadTakesTheDrawingMutex());
}

}  // namespace
