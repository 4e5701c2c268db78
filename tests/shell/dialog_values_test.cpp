// What the dialogs compute without a window: the Rip options' time
// estimate and time range, and the text prompt's copy into a fixed buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/ripper_queue.h"
#include "platform/system_info.h"
#include "shell/rip_options_dialog.h"
#include "shell/text_prompt.h"

namespace {

// EstimateRipSeconds takes the processor count, the clock and the sequential flag from globals, so
// the tests write those directly. TearDown puts back fixed values (1 processor, 2500 MHz, no
// sequential ripping) and not the ones found at the start.
class EstimateRipSecondsTest : public ::testing::Test {
protected:
    void TearDown() override {
        LogicalProcessorCount = 1;
        ProcessorFrequencyMHz = 2500;
        SequentialRipping = false;
    }
};

TEST_F(EstimateRipSecondsTest, ScalesTheBaseByClockAndProcessors) {
    struct Case {
        int32_t value, channels, processors;
        uint32_t mhz;
        bool sequential;
        int32_t seconds;
    };
    // One channel takes three quarters of the base: 1152 becomes 864 and 2592 becomes 1944. A half
    // is added before the fraction is cut, so 2500 x 180 / 4 / 3600 = 31.25 gives 31, while 337.5
    // gives 338.
    const std::vector<Case> cases = {
        {8, 2, 4, 2500, false, 200},   // 2500 x 1152 / 4 / 3600
        {8, 1, 4, 2500, false, 150},   // mono: 864
        {8, 2, 4, 2500, true, 400},    // side by side: divisor 2
        {8, 2, 1, 2500, true, 800},    // one processor divides by 1 whatever
        {8, 2, 0, 2500, false, 800},   // an unread count counts as 1
        {0, 2, 4, 2500, false, 31},    // 180: 31.25 + 0.5
        {1, 2, 4, 2500, false, 100},   // 576
        {2, 2, 4, 2500, false, 200},   // 2..8 share 1152
        {9, 2, 4, 2500, false, 450},   // 9 and more: 2592
        {12, 1, 4, 2500, false, 338},  // 1944: 337.5 + 0.5
        {0, 1, 64, 100, false, 1},     // below one second: at least 1
    };
    for (const Case& c : cases) {
        // All three globals are set on each turn, so no case leans on the one before it.
        LogicalProcessorCount = c.processors;
        ProcessorFrequencyMHz = c.mhz;
        SequentialRipping = c.sequential;
        EXPECT_EQ(EstimateRipSeconds(c.value, c.channels), c.seconds)
            << "value " << c.value << ", channels " << c.channels << ", processors " << c.processors;
    }
}

TEST(RipTimeRangeTest, ReadsMinutesAndSecondsAndRefusesBadRanges) {
    const char* tooShort = "MGS_Ripper_TimeRangeTooShort";
    const char* invalid = "MGS_Ripper_TimeFieldInvalid";
    struct Case {
        // The texts stand in the order of the arguments. The times are in seconds, with -1 for a
        // side whose two fields are both blank, and the refusal is null when the range is
        // accepted.
        std::u16string fromM, fromS, toM, toS;
        float start, end;
        const char* refusal;
    };
    // One blank field of a pair counts as 0, so "1" and "30" give 90 and "" and "45" give 45. An
    // unset start counts as 0 when the length is judged: an end of 1 passes, an end of 0 is too
    // short.
    const std::vector<Case> cases = {
        {u"", u"", u"", u"", -1, -1, nullptr},
        {u"1", u"30", u"1", u"31", 90, 91, nullptr},
        {u"1", u"30", u"1", u"30", 90, 90, tooShort},
        {u"", u"45", u"", u"", 45, -1, nullptr},
        {u"", u"", u"2", u"", -1, 120, nullptr},
        {u"", u"12abc", u"", u"", 12, -1, nullptr},  // the number the text begins with
        {u"abc", u"5", u"", u"", 5, -1, nullptr},    // no number reads 0
        {u" 2", u"", u"", u"", 120, -1, nullptr},
        {u"", u"", u"", u"0", -1, 0, tooShort},      // an empty range from the track's start
        {u"", u"", u"", u"1", -1, 1, nullptr},
        {u"", u"-5", u"", u"", -1, -1, invalid},     // a negative start is not "unset"
        {u"", u"", u"-1", u"30", -1, -1, invalid},
        {u"", u"-0", u"", u"", 0, -1, nullptr},
        {u"", u"12345678901234567890", u"", u"", -1, -1, invalid},
        {u"", u"", u"", u"999999", -1, 999999, nullptr},
        {u"", u"", u"", u"1000000", -1, -1, invalid},
    };
    for (const Case& c : cases) {
        const RipTimeRangeReading range = ReadRipTimeRange(c.fromM, c.fromS, c.toM, c.toS);
        // The index comes from the element's address, which works because c is a reference into
        // the vector. A copy would give a meaningless number.
        const std::string fields = std::string("fields ") + std::to_string(&c - cases.data());
        EXPECT_EQ(range.refusal == nullptr ? std::string() : range.refusal,
                  c.refusal == nullptr ? std::string() : c.refusal)
            << fields;
        // This compares pointers, which holds because the table stores this very variable. The
        // times of an invalid case are fillers and go unchecked, but a range that is too short
        // must still report both of its times.
        if (c.refusal != invalid) {
            EXPECT_EQ(range.start, c.start) << fields;
            EXPECT_EQ(range.end, c.end) << fields;
        }
    }
}

TEST(CopyPromptAnswerTest, KeepsWhatFitsWithoutSplittingAPair) {
    // One character that takes two UTF-16 units. A cut between them would leave half a character.
    const std::u16string smile = u"\U0001F600";
    struct Case {
        std::u16string answer;
        int32_t capacity;
        std::u16string kept;
    };
    // The capacity counts the ending zero, so 256 keeps at most 255 units. With 254 letters and a
    // pair only one unit is left, and the whole pair goes. A capacity of 2 has the same single
    // unit, which leaves an empty text.
    const std::vector<Case> cases = {
        {std::u16string(300, u'a'), 256, std::u16string(255, u'a')},
        {std::u16string(254, u'a') + smile, 256, std::u16string(254, u'a')},           // pair at the cut
        {std::u16string(253, u'a') + smile, 256, std::u16string(253, u'a') + smile},  // pair just fits
        {u"name", 256, u"name"},
        {u"", 256, u""},
        {smile, 2, u""},
    };
    for (const Case& c : cases) {
        // One unit more than the capacity told to the copy, all filled with a mark, so a write
        // past the end shows in the last unit.
        std::vector<Text16> buffer(static_cast<size_t>(c.capacity) + 1, u'#');
        CopyPromptAnswer(c.answer, buffer.data(), c.capacity);
        EXPECT_EQ(std::u16string(buffer.data()), c.kept) << "case " << (&c - cases.data());
        EXPECT_EQ(buffer[static_cast<size_t>(c.capacity)], u'#');  // nothing past the capacity
    }
    // With a capacity of 0 there is no room even for the ending zero, so the buffer must stay as
    // it was.
    Text16 untouched[2] = {u'x', 0};
    CopyPromptAnswer(u"abc", untouched, 0);
    EXPECT_EQ(untouched[0], u'x');
}

}  // namespace
