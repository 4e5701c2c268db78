// The Create RipScript dialog's table: its rows and the row it selects.

#include "ripscript_store_fixture.h"

#include "scripteditor/create_ripscript_dialog.h"
#include "scripteditor/ripscript_creation.h"

namespace {

using namespace script_test;

// The remembered row outlives a test, so it is set to -1, meaning none chosen, on both sides of
// each one. The store fixture is set up first and torn down last.
class CreateRipScriptDialogTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        SetCreateRipScriptDialogRow(-1);
    }
    void TearDown() override {
        SetCreateRipScriptDialogRow(-1);
        RipScriptStoreTest::TearDown();
    }
    // The folder name is what the table shows; the script holds only a docstring with a
    // description.
    static void AddTemplate(const std::string& folder) {
        WriteFile(Resources() / "RipScript Templates" / folder / "run.py", "\"\"\"\nDescription: d\n\"\"\"\n");
    }
    static std::vector<std::u16string> Names(const std::vector<CreateRipScriptDialogTableRow>& rows) {
        std::vector<std::u16string> names;
        for (const CreateRipScriptDialogTableRow& row : rows) names.push_back(row.name);
        return names;
    }
};

// The order is by character code, so capitals precede "louder". The underscore is dropped before
// sorting: its code lies between capitals and small letters, and "_Hello" would otherwise follow
// "Use existing RipScript".
TEST_F(CreateRipScriptDialogTest, RowsAreSortedWithoutTheirUnderscoreAndOfferTheExistingScripts) {
    AddTemplate("_Hello");
    AddTemplate("Bar Tools");
    AddTemplate("louder");
    LoadRipScriptTemplates();
    const std::vector<CreateRipScriptDialogTableRow> rows = CreateRipScriptDialogRows(RipScriptTemplateList());
    EXPECT_EQ(Names(rows), (std::vector<std::u16string>{u"Bar Tools", u"Hello", u"Use existing RipScript", u"louder"}));
    // A null script marks the row for existing scripts. Template rows keep the real folder name,
    // underscore included.
    EXPECT_EQ(rows[2].ripScript, nullptr);
    ASSERT_NE(rows[1].ripScript, nullptr);
    EXPECT_EQ(Text16View(rows[1].ripScript->folderName), u"_Hello");
}

// The rows are 0 "Bar Tools", 1 "Hello" and 2 "Use existing RipScript". A remembered 2 is kept,
// while 99 and -7 fall outside and give the default, 1 without own scripts and 0 with them.
TEST_F(CreateRipScriptDialogTest, TheSelectedRowIsTheRememberedOneOrTheDefaultForThisUser) {
    AddTemplate("_Hello");
    AddTemplate("Bar Tools");
    struct Case {
        const char* what;
        int32_t remembered;  // as the status file gave it
        bool ownScript;
        int32_t selected;
    };
    const Case cases[] = {
        {"a beginner gets the '_' template", -1, false, 1},
        {"a user with scripts gets another", -1, true, 0},
        {"the row chosen last", 2, true, 2},
        {"a row outside the table from an old status file", 99, false, 1},
        {"a negative row", -7, true, 0},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        if (row.ownScript) AddScript("Mine");
        // Rebuilt after the script folder changes and before the templates load, whose result says
        // whether the user has scripts.
        RebuildRipScriptList(false, false);
        const bool userHasNoScripts = LoadRipScriptTemplates();
        EXPECT_EQ(userHasNoScripts, !row.ownScript);
        SetCreateRipScriptDialogRow(row.remembered);
        const auto rows = CreateRipScriptDialogRows(RipScriptTemplateList());
        EXPECT_EQ(ChooseCreateRipScriptDialogRow(rows, RipScriptTemplateList(), userHasNoScripts), row.selected);
        EXPECT_EQ(CreateRipScriptDialogRow(), row.selected) << "the row is remembered for the status file";
        // Leaves no script behind, since the next case may need a user without any.
        EmptyFolder(RipScriptsFolder());
    }

    // With no templates there is no '_' row to prefer, so even a user without scripts gets row 0,
    // the only one.
    EmptyFolder(Resources() / "RipScript Templates");
    LoadRipScriptTemplates();
    SetCreateRipScriptDialogRow(-1);
    const auto onlyExisting = CreateRipScriptDialogRows(RipScriptTemplateList());
    EXPECT_EQ(ChooseCreateRipScriptDialogRow(onlyExisting, RipScriptTemplateList(), true), 0);
}

}  // namespace
