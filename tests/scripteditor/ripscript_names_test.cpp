// RipScript names: the rules, the prompts that ask again, and new
// RipScripts from templates and copies.

#include "ripscript_store_fixture.h"

#include "scripteditor/ripscript_creation.h"
#include "scripteditor/ripscript_names.h"

namespace {

using namespace script_test;

// Tests three separate verdicts for each name: usable as a RipScript name, usable as the stem of a
// script file, and runnable. A name can pass one and fail another.
TEST_F(RipScriptStoreTest, NamesFollowTheRulesOfTheirMode) {
    // Prepares the "jedi" row, which expects that name to be valid but not runnable.
    fs::create_directories(Resources() / "completion" / "jedi");
    const std::u16string longest(63, u'a');
    struct Case {
        std::u16string name;
        bool scriptName;
        bool fileStem;
        bool runnable;
    };
    // The limit is 63 characters: the 64th makes a name invalid in both modes but does not stop it
    // from being runnable. "a.b" is a fine RipScript name yet neither a file stem nor runnable,
    // and "json" is refused for running while "Json" is not, so case counts there.
    const Case cases[] = {
        {u"My Script", true, false, true},  {u"", false, false, false},     {longest, true, true, true},
        {longest + u"a", false, false, true}, {u"a.b", true, false, false},  {u".hidden", true, false, false},
        {u"json", true, true, false},       {u"jedi", true, true, false},   {u"Json", true, false, true},
        {u"tool_2", true, true, true},      {u"2tool", true, false, true},  {u"sonabelle_additions", true, true, false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(U16ToUtf8(row.name));
        EXPECT_EQ(IsValidRipScriptName(row.name.c_str(), false), row.scriptName);
        EXPECT_EQ(IsValidRipScriptName(row.name.c_str(), true), row.fileStem);
        // The empty name gets no runnable check, so the last value in its row is not used.
        if (!row.name.empty()) {
            EXPECT_EQ(IsRunnableRipScriptName(row.name.c_str()), row.runnable);
        }
    }
    for (const char16_t forbidden : std::u16string_view(u"\\/?%*:|\"<>")) {
        // The leading "a" is valid by itself, so a refusal can come only from the added character.
        const std::u16string name = std::u16string(u"a") + forbidden;
        EXPECT_FALSE(IsValidRipScriptName(name.c_str(), false)) << U16ToUtf8(name);
    }
}

TEST_F(RipScriptStoreTest, PromptsProposeFreeNamesAndAskAgainUntilOneIsUsable) {
    AddScript("Tool");
    AddScript("Tool - Copy");
    AddScript("Tool - Copy (1)");
    AddScript("Other");
    RebuildRipScriptList(false, false);

    // The first two answers bring the same message, one for a forbidden character and one for a
    // name that cannot run; the third is taken by another RipScript and the fourth is accepted.
    ScriptedPrompts prompts({u"bad:name", u"json", u"Other", u"Fresh"});
    EXPECT_EQ(AskRipScriptName(*Script(u"Tool"), true), u"Fresh");
    // "Tool - Copy" and "Tool - Copy (1)" exist, so (2) is the first free one. It is proposed
    // afresh at each of the four prompts, not the rejected answer.
    EXPECT_EQ(prompts.proposed, std::vector<std::u16string>(4, u"Tool - Copy (2)"));
    ASSERT_EQ(alerts_.Requests().size(), 3u);
    EXPECT_EQ(Shown(0), RipScriptNameMessage());
    EXPECT_EQ(Shown(1), RipScriptNameMessage());
    EXPECT_EQ(Shown(2), u"That name is already in use.");

    ScriptedPrompts rename({u"Tool"});
    EXPECT_EQ(AskRipScriptName(*Script(u"Tool"), false), u"Tool") << "its own name is not taken";
    ScriptedPrompts cancel({nullptr});
    EXPECT_EQ(AskRipScriptName(*Script(u"Tool"), false), std::nullopt);

    // No scan follows, so this name is taken on disk without having a record, and "Tool" must
    // still skip to (3).
    AddScript("Tool (2)");
    const std::pair<std::u16string, std::u16string> unique[] = {
        {u"Free", u"Free"}, {u"Tool", u"Tool (3)"}, {u"Other", u"Other (2)"}};
    // Taken by value, because the call changes the name in place and the table is const.
    for (auto [name, expected] : unique) {
        MakeUniqueRipScriptName(name);
        EXPECT_EQ(name, expected);
    }
}

// Follows a copy from the prompt to the opened run file, then installs from a template folder, and
// last from a folder that does not exist, which must give id 0, an alert and no record.
TEST_F(RipScriptStoreTest, CopiesAreInstalledAndOpenedInTheEditor) {
    AddScript("Tool", "\"\"\"\nDescription: tools\n\"\"\"\n");
    RebuildRipScriptList(false, false);
    ScriptedPrompts prompts({u"Tool Two"});
    const int32_t id = DuplicateRipScript(*Script(u"Tool"));
    ASSERT_NE(Script(u"Tool Two"), nullptr);
    EXPECT_EQ(id, static_cast<int32_t>(Script(u"Tool Two")->id));
    EXPECT_EQ(Script(u"Tool Two")->description, u"tools");
    ASSERT_EQ(editor_.editorErrors.size(), 1u);
    EXPECT_EQ(editor_.editorErrors[0].scriptId, id);
    EXPECT_EQ(editor_.editorErrors[0].file, Utf8ToU16((RipScriptsFolder() / "Tool Two" / "run.py").string()));

    WriteFile(Resources() / "RipScript Templates" / "Blank" / "run.py", "\"\"\"\nDescription: blank\n\"\"\"\n");
    LoadRipScriptTemplates();
    ASSERT_EQ(RipScriptTemplateList().size(), 1u);
    Text16 templates[kPathCapacity];
    const std::u16string blank = std::u16string(Text16View(ResourcePath(templates, u"RipScript Templates"))) + u"/Blank";
    const int32_t made = InstallRipScriptCopy(blank.c_str(), u"From Template");
    ASSERT_NE(made, 0);
    EXPECT_EQ(Script(u"From Template")->description, u"blank");
    EXPECT_EQ(editor_.editorErrors.back().scriptId, made);

    EXPECT_EQ(InstallRipScriptCopy(u"/no/such/folder", u"Lost"), 0);
    EXPECT_EQ(Shown(alerts_.Requests().size() - 1), u"Cannot find RipScript duplicate to edit.");
    EXPECT_EQ(Script(u"Lost"), nullptr);
    EXPECT_FALSE(CreateRipScript()) << "the dialog of this build answers as a cancel";
}

}  // namespace
