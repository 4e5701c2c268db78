/*
 * Checks the table of event handlers: registering, refusing when full, and dispatching. The
 * handlers append numbers to a shared list, which shows who ran and in what order. The fixture
 * empties the table and the list beforehand and catches alerts in a scripted backend.
 */
#include "platform/event_handlers.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/alerts.h"
#include "platform/text16.h"

namespace {

std::vector<int32_t> calls;

void HandlerA(uint64_t, int32_t, bool) { calls.push_back(1); }
// Writes 20 when a handler ran before it in the same dispatch and 2 when it was the first.
void HandlerB(uint64_t, int32_t, bool earlierRan) { calls.push_back(earlierRan ? 20 : 2); }
void HandlerC(uint64_t, int32_t, bool) { calls.push_back(3); }

class EventHandlersTest : public testing::Test {
protected:
    void SetUp() override
    {
        ResetEventHandlers();
        calls.clear();
        InstallAlertBackend(&alerts_);
    }
    void TearDown() override
    {
        InstallAlertBackend(nullptr);
        // The table outlives the test, so entries left here would reach the next one.
        ResetEventHandlers();
    }
    ScriptedAlertBackend alerts_;
};

}  // namespace

TEST_F(EventHandlersTest, RegisteringTwiceKeepsOneEntry)
{
    EXPECT_TRUE(RegisterEventHandler(0, DefaultEventTarget(), DefaultEventCode(), HandlerA));
    EXPECT_TRUE(RegisterEventHandler(0, DefaultEventTarget(), DefaultEventCode(), HandlerA));
    EXPECT_EQ(EventHandlerCount(), 1);
    EXPECT_TRUE(UnregisterEventHandler(0, DefaultEventTarget(), DefaultEventCode(), HandlerA));
    // One removal was enough, so the second registration added no entry.
    EXPECT_FALSE(UnregisterEventHandler(0, DefaultEventTarget(), DefaultEventCode(), HandlerA));
}

TEST_F(EventHandlersTest, FullTableShowsMaxEventsAndRefuses)
{
    for (int32_t code = 0; code < kMaxEventHandlers; ++code) {
        // Only the code differs, which is enough to make a separate entry.
        ASSERT_TRUE(RegisterEventHandler(0, 1, code, HandlerA));
    }
    EXPECT_FALSE(RegisterEventHandler(0, 1, 1000, HandlerA));
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    EXPECT_NE(alerts_.Requests()[0].message.find(u"1000"), std::u16string::npos);
    EXPECT_EQ(EventHandlerCount(), kMaxEventHandlers);

    // An entry already present registers again even in a full table.
    EXPECT_TRUE(RegisterEventHandler(0, 1, 5, HandlerA));
    EXPECT_EQ(alerts_.Requests().size(), 1u);
}

TEST_F(EventHandlersTest, DispatchFollowsRegistrationOrderAndDefaults)
{
    RegisterEventHandler(0, 7, 1, HandlerA);
    RegisterEventHandler(0, DefaultEventTarget(), DefaultEventCode(), HandlerB);
    RegisterEventHandler(0, 8, 1, HandlerC);   // another target
    RegisterEventHandler(1, 7, 1, HandlerC);   // another kind
    EXPECT_TRUE(DispatchEventHandlers(7, 1));
    // HandlerA matches 7 and 1 exactly, HandlerB matches through the defaults and sees that A ran.
    // HandlerC stays out, as target 8 and kind 1 do not match.
    EXPECT_EQ(calls, (std::vector<int32_t>{1, 20}));

    calls.clear();
    UnregisterEventHandler(0, 7, 1, HandlerA);
    EXPECT_TRUE(DispatchEventHandlers(7, 1));
    EXPECT_EQ(calls, (std::vector<int32_t>{2}));
}
