// The scan of the RipScripts folder into records, the metadata of run
// files, and shortcuts.

#include "ripscript_store_fixture.h"

#include <algorithm>
#include <set>

#include "scripteditor/ripscript_creation.h"
#include "scripteditor/ripscript_metadata.h"
#include "scripteditor/ripscript_shortcuts.h"
#include "scripting/script_shortcuts.h"

namespace {

using namespace script_test;

// The names go into a set because the folder scan has no fixed order, so a test can compare the
// whole list with one expected value.
std::set<std::u16string> ListedFolders() {
    std::set<std::u16string> folders;
    for (const auto& record : RipScriptList()) folders.insert(std::u16string(Text16View(record->folderName)));
    return folders;
}

// The id is unsigned in the record but signed in the outline notices and editor errors, so it is
// converted here before any comparison.
int32_t IdOf(const SBRipScript* record) { return static_cast<int32_t>(record->id); }

// The scan is run twice over the same folder, once from an empty list and once after a rename, so
// the second half depends on the records and ids which the first half left.
TEST_F(RipScriptStoreTest, ScanFindsFoldersWithRunFilesExactlyAndFollowsRenames) {
    AddScript("Alpha");
    AddScript("Foo");
    // This folder differs from the one before only in case. Both must be listed as records of
    // their own, which needs a file system that tells upper from lower case.
    AddScript("foo");
    AddScript(".hidden");
    // The two long names stand on either side of the length limit: a name of 127 characters is
    // left out, one of 126 is listed.
    AddScript(std::string(127, 'n'));
    AddScript(std::string(126, 'k'));
    // A folder without run.py and a file lying directly in the RipScripts folder are both no
    // RipScripts.
    WriteFile(RipScriptsFolder() / "NoRun" / "other.py", "");
    WriteFile(RipScriptsFolder() / "loose.py", "");
    // A package of the same name in the resources locks the user's folder. Only "Foo" matches it,
    // so "foo" must stay unlocked.
    WriteFile(Resources() / "RipScripts" / "Foo.ripscript", "");

    RebuildRipScriptList(false, true);
    EXPECT_EQ(ListedFolders(), (std::set<std::u16string>{u"Alpha", u"Foo", u"foo", std::u16string(126, u'k')}));
    EXPECT_NE(Script(u"Foo")->flags & kRipScriptLocked, 0);
    EXPECT_EQ(Script(u"foo")->flags & kRipScriptLocked, 0) << "the package lock is exact too";
    EXPECT_NE(Script(u"Alpha")->runFileTime, 0u);
    ASSERT_EQ(editor_.outline.size(), 4u);
    EXPECT_TRUE(std::all_of(editor_.outline.begin(), editor_.outline.end(), [](auto notice) { return notice.first == '+'; }));

    // The ids are copied out now because the rename makes the next scan drop Alpha's record, after
    // which its id can't be asked for.
    const int32_t alpha = IdOf(Script(u"Alpha"));
    const int32_t foo = IdOf(Script(u"Foo"));
    // The four insert notices of the first scan are cleared so that the counts below cover the
    // second scan alone.
    editor_.outline.clear();
    fs::rename(RipScriptsFolder() / "Alpha", RipScriptsFolder() / "Beta");
    RebuildRipScriptList(false, true);

    EXPECT_EQ(Script(u"Alpha"), nullptr);
    ASSERT_NE(Script(u"Beta"), nullptr);
    EXPECT_GT(IdOf(Script(u"Beta")), alpha) << "a renamed folder is a new RipScript with a new id";
    EXPECT_EQ(IdOf(Script(u"Foo")), foo);
    EXPECT_EQ(RipScriptList().back()->folderName, std::u16string_view(u"Beta")) << "new records are appended";
    // Removals first, then one notice per folder found: kept ones updated,
    // the new one inserted.
    ASSERT_EQ(editor_.outline.size(), 5u);
    // The five notices are one removal for Alpha, three updates for Foo, foo and the long name,
    // and one insertion for Beta.
    EXPECT_EQ(editor_.outline.front(), std::make_pair('-', alpha));
    EXPECT_EQ(std::count(editor_.outline.begin(), editor_.outline.end(), std::make_pair('=', foo)), 1);
    EXPECT_EQ(std::count(editor_.outline.begin(), editor_.outline.end(), std::make_pair('+', IdOf(Script(u"Beta")))), 1);
}

TEST_F(RipScriptStoreTest, TemplatesDrawNoIdsAndTheLastCommandIsNeverPassed) {
    WriteFile(Resources() / "RipScript Templates" / "Sample" / "run.py", "\"\"\"Description: a sample\"\"\"\n");
    const uint32_t before = RipScriptIdCounter();
    // Each load replaces the template records instead of adding to them, so one template is left
    // after 9000 rounds. The id counter must not move either, or opening the dialog often would
    // use up the menu commands.
    for (int opening = 0; opening < 9000; ++opening) EXPECT_TRUE(LoadRipScriptTemplates());
    ASSERT_EQ(RipScriptTemplateList().size(), 1u);
    EXPECT_EQ(RipScriptTemplateList()[0]->description, u"a sample");
    EXPECT_EQ(RipScriptIdCounter(), before);
    EXPECT_TRUE(editor_.outline.empty()) << "templates are not in the outline";

    AddScript("one");
    AddScript("two");
    // An id is the counter after it has been raised by one. Starting one below the span between
    // first and last command, the first script gets exactly the last command and the second finds
    // none left.
    RipScriptIdCounter() = static_cast<uint32_t>(kLastRipScriptCommandId - kFirstRipScriptCommandId - 1);
    RebuildRipScriptList(false, false);
    EXPECT_EQ(RipScriptList().size(), 1u) << "the silent scan stops at the last command too";
    // With the second argument false the scan reports nothing, even when it had to leave a script
    // out.
    EXPECT_TRUE(alerts_.Requests().empty());

    // The records are freed and the counter set back so that the reporting scan meets the same
    // shortage again, with both folders new to it.
    FreeRipScriptRecords();
    RipScriptIdCounter() = static_cast<uint32_t>(kLastRipScriptCommandId - kFirstRipScriptCommandId - 1);
    RebuildRipScriptList(false, true);
    ASSERT_EQ(RipScriptList().size(), 1u);
    EXPECT_EQ(kFirstRipScriptCommandId + IdOf(RipScriptList()[0].get()), kLastRipScriptCommandId);
    ASSERT_EQ(alerts_.Requests().size(), 1u);
    // A search backwards from position 0 can only match at the start, so this checks how the text
    // begins and leaves its end open.
    EXPECT_EQ(Shown(0).rfind(u"Out of RipScript identifiers.\n\nPlease restart Sonabelle", 0), 0u);
}

struct MetadataCase {
    const char* runFile;
    const char16_t* description;
    const char16_t* category;
    const char16_t* level;
    const char16_t* version;
};

// Keys are matched without regard to case, leading blanks or blanks before the colon, and
// "descriptions" is accepted while "Desc" is not. A key with nothing after it gives an empty text,
// and lines after the closing quotes are not read.
TEST_F(RipScriptStoreTest, MetadataComesFromTheFirstDocstringWithAnyLineEnds) {
    const std::string longText(40, 'x');
    const std::u16string cut(31, u'x');
    const MetadataCase cases[] = {
        {"\"\"\"\nDescription: Plays\nCategory: Tools\nLevel: Beginner\nVersion: 1.2\n\"\"\"\n", u"Plays", u"Tools",
         u"Programming Level: Beginner", u"1.2"},
        {"\"\"\"\r\nDescription: Plays\r\nCategory: Tools\r\nLevel: Beginner\r\nVersion: 1.2\r\n\"\"\"\r\n", u"Plays",
         u"Tools", u"Programming Level: Beginner", u"1.2"},
        {"\"\"\"\rDescription: Plays\rCategory: Tools\rLevel: Beginner\rVersion: 1.2\r\"\"\"\r", u"Plays", u"Tools",
         u"Programming Level: Beginner", u"1.2"},
        {"import sonabelle\n\n\"\"\"descriptions :\t Mid file\n  CATEGORY:Deep\n\"\"\"\n", u"Mid file", u"Deep", u"",
         u""},
        {"\"\"\"Desc: short key\nDescription:\nVersion: 3\"\"\"\nDescription: after the end\n", u"", u"", u"", u"3"},
        {"# no docstring\nDescription: not read\n", u"", u"", u"", u""},
    };
    for (const MetadataCase& row : cases) {
        SCOPED_TRACE(row.runFile);
        // Each row overwrites the run file of the same folder, which is why the records are freed
        // at the end of the loop: the next row then starts from a new record with no values of
        // this one.
        AddScript("meta", row.runFile);
        RebuildRipScriptList(false, false);
        const SBRipScript* record = Script(u"meta");
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->description, row.description);
        EXPECT_EQ(record->category, row.category);
        EXPECT_EQ(record->levelText, row.level);
        EXPECT_EQ(Text16View(record->version), row.version);
        FreeRipScriptRecords();
    }

    AddScript("long", "\"\"\"\nCategory: " + longText + "\nVersion: " + longText + "\n\"\"\"\n");
    RebuildRipScriptList(false, false);
    // Category and version are both cut to 31 characters, here from 40.
    EXPECT_EQ(Script(u"long")->category, cut);
    EXPECT_EQ(Text16View(Script(u"long")->version), cut);

    // A run file that can no longer be read keeps what was read before.
    fs::remove(RipScriptsFolder() / "long" / "run.py");
    ReadScriptMetadata(*Script(u"long"), false);
    EXPECT_EQ(Script(u"long")->category, cut);
}

// In "v1.2.3" the digits start after the letter and end at the second dot, giving 1.2. A dot
// before the first digit does not count, so ".5" is 5, and a text without digits is 0.
TEST(RipScriptVersionTest, TheVersionNumberIsTheFirstRunOfDigitsWithOneDot) {
    const std::pair<const char16_t*, float> cases[] = {
        {u"v1.2.3", 1.2f}, {u"2.", 2.0f}, {u".5", 5.0f}, {u"", 0.0f}, {u"beta", 0.0f}, {u"10.25 final", 10.25f},
    };
    for (const auto& [text, number] : cases) EXPECT_FLOAT_EQ(ParseVersionNumber(text), number) << U16ToUtf8(text);
}

TEST_F(RipScriptStoreTest, ShortcutClashesAreReportedOnceAndReservedKeysNameTheProgram) {
    AddScript("a first", "# header\n\"\"\"\nDescription: x\nShortcut: ctrl shift p\n\"\"\"\n");
    // "cmd" and "ctrl" are read as the same modifier, so this shortcut equals the one of "a first"
    // although the words differ.
    AddScript("clash", "# header\n\"\"\"\nDescription: x\nShortcut: cmd shift p\n\"\"\"\n");
    AddScript("save", "\"\"\"\nShortcut: ctrl s\n\"\"\"\n");
    AddScript("redo", "\"\"\"\nShortcut: ctrl shift z\n\"\"\"\n");
    AddScript("f5", "\"\"\"\nShortcut: ctrl f5\n\"\"\"\n");
    RebuildRipScriptList(false, true);
    // The scan order is the folder's: the clash is with whichever came first.
    const auto listed = std::find_if(RipScriptList().begin(), RipScriptList().end(), [](const auto& record) {
        return Text16View(record->folderName) == u"a first" || Text16View(record->folderName) == u"clash";
    });
    const SBRipScript* first = listed->get();
    const SBRipScript* second = first == Script(u"clash") ? Script(u"a first") : Script(u"clash");
    EXPECT_EQ(first->shortcut.key, 'P');
    // Ctrl counts 2 and shift 4, so ctrl with shift is 6.
    EXPECT_EQ(first->shortcut.modifiers, 6);
    // The script that loses the clash has its key cleared to 0, so it can't be started by the
    // shortcut.
    EXPECT_EQ(second->shortcut.key, 0);
    EXPECT_NE(second->flags & kRipScriptClashReported, 0);

    std::vector<std::u16string> messages;
    for (const auto& call : editor_.editorErrors) messages.push_back(call.message);
    // One error comes from the two scripts sharing a shortcut and two from "save" and "redo",
    // whose keys belong to the program. The "f5" script causes none.
    ASSERT_EQ(messages.size(), 3u);
    const std::u16string firstName(Text16View(first->folderName));
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         u"The shortcut " + FormatScriptShortcut(ParseScriptShortcut(u"ctrl shift p"), true) +
                             u" is already used by '" + firstName + u"' and will be ignored."),
              1);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                            [](const std::u16string& text) {
                                return text.find(u"already used by 'Sonabelle'") != std::u16string::npos;
                            }),
              2);
    for (const auto& call : editor_.editorErrors) {
        EXPECT_EQ(call.column, -1);
        if (call.scriptId == IdOf(second)) {
            // Lines are counted from 0: the header comment is 0, the opening quotes 1, the
            // description 2 and the shortcut 3.
            EXPECT_EQ(call.line, 3) << "the Shortcut line of the file";
        }
    }
    EXPECT_EQ(Script(u"save")->shortcut.key, 0);
    // F1 is key 112, so F5 is 112 + 4 = 116.
    EXPECT_EQ(Script(u"f5")->shortcut.key, 116);

    RebuildRipScriptList(false, true);
    EXPECT_EQ(editor_.editorErrors.size(), 3u) << "each clash is reported once while its record lives";

    // The result has three meanings: -1 for a key the program keeps for itself, 0 for no script,
    // and otherwise the script's id. With the last argument true a reserved key gives 0 instead of
    // -1.
    EXPECT_EQ(FindRipScriptByShortcut('S', 2, false), -1);
    EXPECT_EQ(FindRipScriptByShortcut('c', 2, false), -1) << "letters are folded to capitals";
    EXPECT_EQ(FindRipScriptByShortcut('S', 2, true), 0);
    EXPECT_EQ(FindRipScriptByShortcut('Z', 6, false), -1);
    EXPECT_EQ(FindRipScriptByShortcut('P', 6, false), IdOf(first));
    // The modifiers must match exactly; ctrl alone does not find a script on ctrl with shift.
    EXPECT_EQ(FindRipScriptByShortcut('P', 2, false), 0);
    EXPECT_EQ(FindRipScriptByShortcut('p', 6, false), 0) << "112 is F1, never folded to 'P'";
    // Scripts without a usable shortcut hold key 0, so a look-up of key 0 must not match one of
    // them.
    EXPECT_EQ(FindRipScriptByShortcut(0, 0, false), 0);

    // Run on a script that is not idle stops it.
    Script(u"f5")->state = RipScriptRunState::Running;
    EXPECT_EQ(FindRipScriptByShortcut(116, 2, true), IdOf(Script(u"f5")));
    EXPECT_EQ(Script(u"f5")->state, RipScriptRunState::Idle);
}

}  // namespace
