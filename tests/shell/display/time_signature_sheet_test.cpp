// The time-signature sheet over a Rip built in memory: what it shows for the
// Rip's signature, and what its OK and Cancel change, undo steps included.
#include "../../support/dialog_fixture.h"

#include "../../document/undo_fixture.h"

#include <string>
#include <vector>

#include "document/undo_restore.h"
#include "shell/time_signature_sheet.h"

namespace {

using namespace dialog_test;

const std::string kSheet = ".timeSignature";

// The tests set a signature in the track record, work the sheet's widgets through Tk and read the
// record back. BeginSheet returns while the sheet is still open, so the clicks simply follow it.
class TimeSignatureSheetTest : public UndoTest {
protected:
    void SetUp() override {
        UndoTest::SetUp();
        tk_.SetUp();
    }
    void TearDown() override {
        // Taken down in the reverse of SetUp, so Tk goes before the document side it was set up
        // after.
        tk_.TearDown();
        UndoTest::TearDown();
    }

    // Writes the record directly, without an undo step, so that a later CanUndo() speaks only for
    // what the sheet did.
    void SetSignature(uint16_t numerator, uint16_t denominator, uint8_t type) {
        TrackRecord& track = trackStore().records[track_];
        track.timeSignatureNumerator = numerator;
        track.timeSignatureDenominator = denominator;
        track.timeSignatureType = type;
    }
    std::vector<int> Signature() const {
        const TrackRecord& track = trackStore().records[track_];
        return {track.timeSignatureNumerator, track.timeSignatureDenominator, track.timeSignatureType};
    }
    // The radios share one Tcl variable, which holds the name of the chosen widget, such as
    // radio34.
    static std::string Chosen() { return Tk({"set", "::sonabelle_timeSignature_choice"}); }
    // Gives the state the two pop-ups share, or mixed when they differ, so one comparison covers
    // both.
    static std::string PopUpState() {
        const std::string top = Tk({kSheet + ".sigTop", "cget", "-state"});
        return top == Tk({kSheet + ".sigBottom", "cget", "-state"}) ? top : "mixed";
    }
    static void Click(const std::string& widget) { Tk({kSheet + "." + widget, "invoke"}); }

    DialogTk tk_;
};

TEST_F(TimeSignatureSheetTest, OpensOnTheRadioOfTheRipsSignature) {
    struct Case {
        uint16_t numerator, denominator;
        uint8_t type;
        std::string radio, popUps, top, bottom;
    };
    // The type tells apart signatures with equal numbers: 2/2 selects radio22 with type 0 and
    // radioC22 with type 1. A signature without a radio of its own, such as 9/8, falls to
    // radioCustom, and in these cases the pop-ups are enabled only there.
    const std::vector<Case> cases = {
        {3, 4, 0, "radio34", "disabled", "3", "4"},
        {5, 4, 0, "radioCustom", "normal", "2", "4"},  // no item for 5: the first one shows
        {9, 8, 0, "radioCustom", "normal", "9", "8"},
        {4, 4, 1, "radioC44", "disabled", "4", "4"},
        {2, 2, 1, "radioC22", "disabled", "2", "2"},
        {2, 2, 0, "radio22", "disabled", "2", "2"},
    };
    for (const Case& c : cases) {
        SetSignature(c.numerator, c.denominator, c.type);
        TimeSigDialogWindowController sheet;
        sheet.BeginSheet();
        const std::string label = std::to_string(c.numerator) + "/" + std::to_string(c.denominator);
        EXPECT_EQ(Chosen(), c.radio) << label;
        EXPECT_EQ(PopUpState(), c.popUps) << label;
        EXPECT_EQ(Tk({"set", "::sonabelle_timeSignature_sigTop"}), c.top) << label;
        EXPECT_EQ(Tk({"set", "::sonabelle_timeSignature_sigBottom"}), c.bottom) << label;
        EXPECT_EQ(Tk({kSheet + ".invisibleSig", "cget", "-state"}), "disabled");
        EXPECT_EQ(Tk({"winfo", "ismapped", kSheet + ".invisibleSig"}), "0");
    }
}

TEST_F(TimeSignatureSheetTest, SheetLiesOverTheTopOfTheMainWindowAndTakesTheGrab) {
    Tk({"toplevel", ".main", "-width", "600", "-height", "400"});
    Tk({"wm", "geometry", ".main", "+100+80"});
    WaitShown(".main");
    // The parent has to be set before BeginSheet. It is put back to the root window straight
    // afterwards, and the sheet must still name .main as its master.
    SetDialogParentWindow(".main");
    TimeSigDialogWindowController sheet;
    sheet.BeginSheet();
    SetDialogParentWindow(".");
    WaitShown(kSheet);
    EXPECT_EQ(Tk({"wm", "transient", kSheet}), ".main");
    EXPECT_EQ(Tk({"grab", "current"}), kSheet);
    EXPECT_EQ(Tk({"winfo", "rooty", kSheet}), Tk({"winfo", "rooty", ".main"}));
    // The main window is 600 wide, so its centre lies 300 from its left edge. Halving whole
    // numbers can lose a pixel: a sheet 301 wide starts 149 in and counts 150 to its middle,
    // giving 299, hence the tolerance of 1.
    const int centre = std::stoi(Tk({"winfo", "rootx", kSheet})) + std::stoi(Tk({"winfo", "width", kSheet})) / 2;
    EXPECT_NEAR(centre, std::stoi(Tk({"winfo", "rootx", ".main"})) + 300, 1);
    Click("buttons.cancel");
    EXPECT_EQ(Tk({"grab", "current"}), "");
}

TEST_F(TimeSignatureSheetTest, CustomSignatureIsAppliedWithOneUndoStep) {
    SetSignature(3, 4, 0);
    ASSERT_FALSE(CanUndo());
    // Starts as saved, so that the check after OK can see the flag turn false.
    DocumentSavedFlag = true;
    TimeSigDialogWindowController sheet;
    sheet.BeginSheet();
    EXPECT_EQ(ScriptWindowCalls(), std::vector<bool>{false});
    Click("radioCustom");
    EXPECT_EQ(PopUpState(), "normal");
    Tk({"set", "::sonabelle_timeSignature_sigTop", "9"});
    Tk({"set", "::sonabelle_timeSignature_sigBottom", "8"});
    Click("buttons.ok");

    EXPECT_EQ(Signature(), (std::vector<int>{9, 8, 0}));
    EXPECT_FALSE(sheet.window().IsOpen());
    EXPECT_EQ(sheet.window().EndCode(), ModalWindow::kConfirmed);
    EXPECT_FALSE(DocumentSavedFlag);  // marked modified
    EXPECT_EQ(ScriptWindowCalls(), (std::vector<bool>{false, true}));
    // One Undo takes the change back, and nothing is left to undo.
    Undo(false);
    EXPECT_EQ(Signature(), (std::vector<int>{3, 4, 0}));
    EXPECT_FALSE(CanUndo());
}

TEST_F(TimeSignatureSheetTest, CustomValueOutsideTheListsOnlyBeeps) {
    SetSignature(3, 4, 0);
    TimeSigDialogWindowController sheet;
    sheet.BeginSheet();
    Click("radioCustom");
    // Each number is wrong in turn: 5/4 fails on the top alone and 4/16 on the bottom alone.
    // Bells() is a running total, hence 1 and then 2.
    Tk({"set", "::sonabelle_timeSignature_sigTop", "5"});
    Click("buttons.ok");
    EXPECT_EQ(alerts_.Bells(), 1);
    Tk({"set", "::sonabelle_timeSignature_sigTop", "4"});
    Tk({"set", "::sonabelle_timeSignature_sigBottom", "16"});
    Click("buttons.ok");
    EXPECT_EQ(alerts_.Bells(), 2);
    EXPECT_TRUE(sheet.window().IsOpen());
    EXPECT_EQ(Signature(), (std::vector<int>{3, 4, 0}));
    EXPECT_FALSE(CanUndo());
}

TEST_F(TimeSignatureSheetTest, CancelChangesNothing) {
    SetSignature(3, 4, 0);
    DocumentSavedFlag = true;
    TimeSigDialogWindowController sheet;
    sheet.BeginSheet();
    // Picks another signature first, so that Cancel has a pending choice to discard; 6/8 must not
    // reach the record.
    Click("radio68");
    EXPECT_EQ(PopUpState(), "disabled");
    Click("buttons.cancel");
    EXPECT_FALSE(sheet.window().IsOpen());
    EXPECT_EQ(sheet.window().EndCode(), ModalWindow::kCancelled);
    EXPECT_EQ(Signature(), (std::vector<int>{3, 4, 0}));
    EXPECT_FALSE(CanUndo());
    EXPECT_TRUE(DocumentSavedFlag);
    EXPECT_EQ(ScriptWindowCalls(), (std::vector<bool>{false, true}));
}

TEST_F(TimeSignatureSheetTest, SymbolsApplyWithTheSymbolByte) {
    struct Case {
        std::string radio;
        std::vector<int> signature;
    };
    const std::vector<Case> cases = {
        {"radioC44", {4, 4, 1}},
        {"radioC22", {2, 2, 1}},
        {"radio44", {4, 4, 0}},
        {"radio68", {6, 8, 0}},
    };
    for (const Case& c : cases) {
        // Each case starts from 3/4, which none of them expects, so a signature left over from the
        // pass before cannot satisfy the check.
        SetSignature(3, 4, 0);
        TimeSigDialogWindowController sheet;
        sheet.BeginSheet();
        Click(c.radio);
        Click("buttons.ok");
        EXPECT_EQ(Signature(), c.signature) << c.radio;
    }
}

}  // namespace
