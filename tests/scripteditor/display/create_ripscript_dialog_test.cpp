// The Create RipScript dialog as a person uses it, in a real Tk window: the
// templates to choose from, the name proposed for each, the row that opens
// the editor instead, and the row remembered for the next run.

#include "../ripscript_store_fixture.h"

#include "../../support/dialog_fixture.h"

#include <sstream>

#include "scripteditor/create_ripscript_dialog.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "shell/tk_host.h"

namespace {

using namespace script_test;
using dialog_test::Tk;

// The tests reach the dialog's widgets by their full Tk paths, so these must stay equal to the
// names the dialog gives them.
const std::string kDialog = ".createRipScript";
const std::string kName = ".createRipScript.ripScriptName";
const std::string kTable = ".createRipScript.tableView";
const std::string kDescription = ".createRipScript.description";

class CreateRipScriptDialogWindowTest : public RipScriptStoreTest {
protected:
    // The remembered row outlives a fixture, so it is set to -1 before and after each test;
    // otherwise the row accepted in one test would decide the starting row of the next.
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        ASSERT_TRUE(InitTkRoot());
        InstallScriptEditorHooks();
        SetCreateRipScriptDialogRow(-1);
    }
    void TearDown() override {
        SetCreateRipScriptDialogRow(-1);
        RipScriptStoreTest::TearDown();
    }
    // The description sits in the docstring at the top of run.py, after "Description: "; that is
    // the text the dialog shows for the template.
    static void AddTemplate(const std::string& folder, const std::string& description) {
        WriteFile(Resources() / "RipScript Templates" / folder / "run.py",
                  "\"\"\"\nDescription: " + description + "\n\"\"\"\n");
    }
    // Tk answers bbox as "x y width height" relative to the table, so x + 5 and half the height
    // fall inside the row. The result of the wait is dropped: a click that missed shows up in the
    // caller's next expectation.
    static void ClickRow(const std::string& row) {
        dialog_test::WaitShown(kTable);
        std::istringstream box(Tk({kTable, "bbox", row}));
        int x = 0, y = 0, width = 0, height = 0;
        box >> x >> y >> width >> height;
        dialog_test::ClickAt(kTable, x + 5, y + height / 2);
        dialog_test::UpdateUntil([&] { return Tk({kTable, "selection"}) == row; });
    }
    static std::string Entry() { return Tk({kName, "get"}); }
};

// The rows come out as "Bar Tools" (row0), "_Hello" (row1) and the existing-script row (row2). The
// name proposed for "Bar Tools" gets " (2)" because a script of that name exists, while "_Hello"
// loses its underscore.
TEST_F(CreateRipScriptDialogWindowTest, TemplatesGiveTheirDescriptionAndAFreeNameAndTheLastRowIsRemembered) {
    AddTemplate("_Hello", "Says hello.");
    AddTemplate("Bar Tools", "Works on bars.");
    AddScript("Bar Tools");
    RebuildRipScriptList(false, false);

    // Starts with a value, so that finding it empty later proves the nested call answered none.
    std::optional<NewRipScriptChoice> nested{NewRipScriptChoice{}};
    // RunCreateRipScriptDialog blocks until the dialog closes, so the steps have to be set up
    // before the call and run while it waits.
    dialog_test::WhileModal steps(kDialog, [&] {
        dialog_test::WaitShown(kTable);
        EXPECT_EQ(Tk({kTable, "children", ""}), "row0 row1 row2");
        EXPECT_EQ(Tk({kTable, "item", "row2", "-text"}), "Use existing RipScript");
        EXPECT_EQ(Tk({kTable, "selection"}), "row0") << "a user with scripts starts on a template without '_'";
        EXPECT_EQ(Tk({kDescription, "cget", "-text"}), "Works on bars.");
        EXPECT_EQ(Entry(), "Bar Tools (2)");
        nested = RunCreateRipScriptDialog(u"again");

        ClickRow("row2");
        EXPECT_EQ(Tk({kName, "cget", "-state"}), "disabled");
        EXPECT_EQ(Tk({kDescription, "cget", "-text"}),
                  "When the RipScript Editor opens, right-click on a RipScript folder and choose 'Make Copy...' from "
                  "the menu.");
        ClickRow("row1");
        EXPECT_EQ(Tk({kName, "cget", "-state"}), "normal");
        EXPECT_EQ(Entry(), "Hello");
        Tk({kName, "delete", "0", "end"});
        Tk({kName, "insert", "0", "Greeter"});
        dialog_test::FocusWindow(kDialog);
        dialog_test::TypeKey(XK_Return);
    });
    const std::optional<NewRipScriptChoice> choice = RunCreateRipScriptDialog(u"New RipScript");
    EXPECT_FALSE(nested.has_value()) << "a second dialog while one runs answers none";
    ASSERT_TRUE(choice.has_value());
    EXPECT_EQ(choice->name, u"Greeter");
    EXPECT_FALSE(choice->useExisting);
    // Row 2 was clicked on the way, but the row selected when Return accepted the dialog is the
    // one kept.
    EXPECT_EQ(CreateRipScriptDialogRow(), 1);

    // The remembered row now wins over the default, which was row0 at the first opening.
    dialog_test::WhileModal cancel(kDialog, [&] {
        dialog_test::WaitShown(kTable);
        EXPECT_EQ(Tk({kTable, "selection"}), "row1");
        dialog_test::FocusWindow(kDialog);
        dialog_test::TypeKey(XK_Escape);
    });
    EXPECT_FALSE(RunCreateRipScriptDialog(u"New RipScript").has_value());
}

// No script is added here, which is what makes the start differ: "_Hello" is chosen although it is
// the second row.
TEST_F(CreateRipScriptDialogWindowTest, ABeginnerStartsOnTheFirstUnderscoreTemplate) {
    AddTemplate("_Hello", "Says hello.");
    AddTemplate("Bar Tools", "Works on bars.");
    dialog_test::WhileModal steps(kDialog, [&] {
        dialog_test::WaitShown(kTable);
        EXPECT_EQ(Tk({kTable, "selection"}), "row1");
        EXPECT_EQ(Entry(), "Hello");
        dialog_test::FocusWindow(kDialog);
        dialog_test::TypeKey(XK_Escape);
    });
    EXPECT_FALSE(RunCreateRipScriptDialog(u"").has_value());
}

}  // namespace
