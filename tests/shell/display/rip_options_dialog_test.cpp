// The Rip options dialog as a person uses it: rows and the mono box take
// effect at once, the time range only on an OK that passes its check.
#include "../../support/dialog_fixture.h"

#include <sstream>
#include <string>
#include <vector>

#include "document/ripper_queue.h"
#include "engine/engine_params.h"
#include "platform/alerts.h"
#include "platform/settings.h"
#include "platform/system_info.h"
#include "shell/rip_options_dialog.h"

namespace {

using namespace dialog_test;

const std::string kTable = ".ripOptions.table";
const std::string kDescription = ".ripOptions.description";
const std::string kMono = ".ripOptions.mono";
const std::string kOk = ".ripOptions.buttons.ok";
const std::string kCancel = ".ripOptions.buttons.cancel";
// Order matters: FillTimes pairs these with its texts by index, so {"1", "30", "1", "31"} means
// from 1:30 to 1:31.
const std::vector<std::string> kTimeFields = {".ripOptions.range.fromM", ".ripOptions.range.fromS",
                                              ".ripOptions.range.toM", ".ripOptions.range.toS"};

// Each test starts from the same global options and scripted alerts. The steps given to WhileModal
// drive the open dialog through Tk while RunModal blocks, and the globals are checked once it
// returns.
class RipOptionsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        tk_.SetUp();
        InstallAlertBackend(&alerts_);
        LogicalProcessorCount = 4;
        ProcessorFrequencyMHz = 2500;
        SequentialRipping = false;
        RipperMaxNotesChoice = 0;
        RipperDownmixToMono = false;
        MaxNotesRipOption = 1;
        // A range of 10 to 20 matches neither the -1 of blank fields nor any time typed by the
        // tests, so a stored range can't be mistaken for an untouched one.
        RipTimeRangeStart = 10.0f;
        RipTimeRangeEnd = 20.0f;
    }
    void TearDown() override {
        // The backend pointer refers to a member of this fixture, so it is withdrawn before that
        // member is destroyed.
        InstallAlertBackend(nullptr);
        SequentialRipping = false;
        LogicalProcessorCount = 1;
        tk_.TearDown();
    }

    static bool EndsWith(const std::string& text, const std::string& end) {
        // The size check comes first because the unsigned subtraction would wrap for a text
        // shorter than the ending.
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    // Clicks a row of the table (twice for a double click).
    static void ClickRow(int row, int clicks = 1) {
        // Tk gives an empty bbox for a row that isn't visible, which would leave the four numbers
        // at 0 and put the click in the wrong place.
        WaitShown(kTable);
        std::istringstream box(Tk({kTable, "bbox", std::to_string(row)}));
        int x = 0, y = 0, width = 0, height = 0;
        box >> x >> y >> width >> height;
        ClickAt(kTable, x + 5, y + height / 2, clicks);
    }
    static void FillTimes(const std::vector<std::string>& texts) {
        for (size_t i = 0; i < kTimeFields.size(); ++i) {
            // Clearing first lets a test fill the fields a second time without the new digits
            // joining the old ones. The caller must pass at least four texts.
            Tk({kTimeFields[i], "delete", "0", "end"});
            Tk({kTimeFields[i], "insert", "0", texts[i]});
        }
    }
    std::vector<std::u16string> Messages() const {
        std::vector<std::u16string> texts;
        for (const AlertRequest& request : alerts_.Requests()) texts.push_back(request.message);
        return texts;
    }

    DialogTk tk_;
    ScriptedAlertBackend alerts_;
};

TEST_F(RipOptionsDialogTest, RowAndMonoTakeEffectAtOnceAndCancelKeepsTheTimeRange) {
    RipOptionsDialogWindowController dialog;
    // The steps must be set up before RunModal, which doesn't return until one of them closes the
    // dialog.
    WhileModal steps(".ripOptions", [&] {
        EXPECT_EQ(ScriptWindowCalls(), std::vector<bool>{false});  // hidden while the dialog is up
        EXPECT_EQ(Tk({kTable, "curselection"}), "0");
        EXPECT_EQ(Tk({kTable, "size"}), "4");
        WaitShown(".ripOptions");
        EXPECT_EQ(Tk({"grab", "current"}), ".ripOptions");  // modal for the application
        EXPECT_TRUE(EndsWith(Tk({kDescription, "cget", "-text"}), " 100 secs"));
        EXPECT_EQ(Tk({".ripOptions.timeDescription", "cget", "-text"}), "(Leave blank for full track)");
        for (const std::string& field : kTimeFields) EXPECT_EQ(Tk({field, "cget", "-state"}), "normal") << field;

        ClickRow(1);
        // The click arrives as an event, so the selection is awaited before anything that depends
        // on it is read.
        ASSERT_TRUE(UpdateUntil([] { return Tk({kTable, "curselection"}) == "1"; }));
        EXPECT_TRUE(EndsWith(Tk({kDescription, "cget", "-text"}), " 200 secs"));
        EXPECT_EQ(RipperMaxNotesChoice, 1);
        EXPECT_EQ(MaxNotesRipOption, 8);

        // A real click near the left edge, halfway down the box, instead of a Tk invoke, so the
        // pointer path is exercised too.
        ClickAt(kMono, 8, std::stoi(Tk({"winfo", "height", kMono})) / 2);
        ASSERT_TRUE(UpdateUntil([] { return RipperDownmixToMono; }));
        // Still on row 1: mono brings its 200 secs down to 150.
        EXPECT_TRUE(EndsWith(Tk({kDescription, "cget", "-text"}), " 150 secs"));

        // Valid times, 60 to 120 seconds if they were stored, so only the cancel can explain the
        // range staying at 10 to 20.
        FillTimes({"1", "0", "2", "0"});
        Tk({kCancel, "invoke"});
    });
    EXPECT_EQ(dialog.RunModal(), ModalWindow::kCancelled);
    EXPECT_EQ(RipTimeRangeStart, 10.0f);
    EXPECT_EQ(RipTimeRangeEnd, 20.0f);
    EXPECT_EQ(RipperMaxNotesChoice, 1);
    EXPECT_EQ(MaxNotesRipOption, 8);
    EXPECT_TRUE(RipperDownmixToMono);
    // The second call, true, shows the script window again after the dialog has closed.
    EXPECT_EQ(ScriptWindowCalls(), (std::vector<bool>{false, true}));
    // Every handler ran in the interface's frame.
    const std::vector<std::string>& frames = Recorded().uiFrames;
    ASSERT_FALSE(frames.empty());
    // Strict alternation also proves that no frame was opened inside another.
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i], i % 2 == 0 ? "begin" : "end");
}

TEST_F(RipOptionsDialogTest, DoubleClickOnARowIsOk) {
    RipOptionsDialogWindowController dialog;
    // No button is pressed here: the double click both selects row 2 and closes the dialog as
    // confirmed.
    WhileModal steps(".ripOptions", [] { ClickRow(2, 2); });
    EXPECT_EQ(dialog.RunModal(), ModalWindow::kConfirmed);
    EXPECT_EQ(RipperMaxNotesChoice, 2);
    EXPECT_EQ(MaxNotesRipOption, 0);
    EXPECT_EQ(RipTimeRangeStart, -1.0f);  // empty fields: the whole track
    EXPECT_EQ(RipTimeRangeEnd, -1.0f);
    EXPECT_FALSE(dialog.window().IsOpen());
}

TEST_F(RipOptionsDialogTest, RefusedRangeKeepsTheDialogOpenAndStoresNothing) {
    const std::u16string refusal = u"Time range to rip must be at least 1 second.";
    {
        // Refused, then cancelled: the range in force stays.
        RipOptionsDialogWindowController dialog;
        WhileModal steps(".ripOptions", [] {
            // Both ends are 1:30, or 90 seconds, so the length is 0 and falls short of the 1
            // second minimum.
            FillTimes({"1", "30", "1", "30"});
            Tk({kOk, "invoke"});
            EXPECT_EQ(Tk({"winfo", "exists", ".ripOptions"}), "1");
            Tk({kCancel, "invoke"});
        });
        EXPECT_EQ(dialog.RunModal(), ModalWindow::kCancelled);
        EXPECT_EQ(Messages(), std::vector<std::u16string>{refusal});
        EXPECT_EQ(RipTimeRangeStart, 10.0f);
        EXPECT_EQ(RipTimeRangeEnd, 20.0f);
    }
    {
        // Refused, mended and confirmed with Return.
        RipOptionsDialogWindowController dialog;
        WhileModal steps(".ripOptions", [] {
            FillTimes({"1", "30", "1", "30"});
            Tk({kOk, "invoke"});
            // 90 to 91 seconds is exactly 1 second long, the shortest range that passes.
            FillTimes({"1", "30", "1", "31"});
            // The key goes to whatever holds the focus, so the dialog must have it before Return
            // is typed.
            FocusWindow(".ripOptions");
            TypeKey(XK_Return);
        });
        EXPECT_EQ(dialog.RunModal(), ModalWindow::kConfirmed);
        // The alert backend lasts for the whole test: one refusal comes from each block, and the
        // mended range adds none.
        EXPECT_EQ(Messages(), (std::vector<std::u16string>{refusal, refusal}));
        EXPECT_EQ(RipTimeRangeStart, 90.0f);
        EXPECT_EQ(RipTimeRangeEnd, 91.0f);
    }
}

TEST_F(RipOptionsDialogTest, SequentialRippingTakesNoTimeRange) {
    SequentialRipping = true;
    RipOptionsDialogWindowController dialog;
    WhileModal steps(".ripOptions", [] {
        for (const std::string& field : kTimeFields) EXPECT_EQ(Tk({field, "cget", "-state"}), "disabled") << field;
        EXPECT_EQ(Tk({".ripOptions.timeDescription", "cget", "-text"}), "(Not for sequential ripping)");
        // Two Rippers side by side: the divisor is 2.
        EXPECT_TRUE(EndsWith(Tk({kDescription, "cget", "-text"}), " 200 secs"));
        Tk({kOk, "invoke"});
    });
    EXPECT_EQ(dialog.RunModal(), ModalWindow::kConfirmed);
    // Confirming replaces the 10 to 20 from SetUp with -1, the same values that blank fields give.
    EXPECT_EQ(RipTimeRangeStart, -1.0f);
    EXPECT_EQ(RipTimeRangeEnd, -1.0f);
}

}  // namespace
