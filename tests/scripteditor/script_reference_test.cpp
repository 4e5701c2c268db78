// The reference table's reader, its loading from the resources folder and
// the look-up of a completion detail.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scripteditor/completion.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/script_reference.h"

namespace {

using Entries = std::vector<ScriptReferenceEntry>;

// Entries are taken from the rows after this one. It has six columns, of which the fifth has no
// name and the sixth holds the remarks.
constexpr const char* kHeader = "Object,Kind,Member,Result,,Remarks\r\n";
// Five commas make six empty fields, which is what ends the block of one object.
constexpr const char* kSeparator = ",,,,,\r\n";

struct ReaderCase {
    const char* name;
    std::string table;
    Entries expected;
};

// The name becomes part of the test's name, so GoogleTest accepts letters, digits and underscores
// in it but no blanks.
std::string PrintCase(const ::testing::TestParamInfo<ReaderCase>& info) { return info.param.name; }

class ReaderCases : public ::testing::TestWithParam<ReaderCase> {};

// The vectors are compared element by element, so a missing entry, an extra one or a different
// order fails as well as a wrong text.
TEST_P(ReaderCases, GiveTheEntriesInFileOrder) {
    EXPECT_EQ(ParseScriptReference(GetParam().table), GetParam().expected);
}

// An expected entry is key, signature and remarks. The key ends before the bracket:
// "new_ripcut(start, end)" in a Rip block gives the key sonabelle.Rip.new_ripcut and keeps its
// parameters in the signature. The quotes around it keep its comma from splitting the field. The
// first row of a block names the object for all rows up to the separator, even if that row has no
// remarks and gives no entry itself. Rows with fewer than six fields or with empty remarks are
// dropped without ending the block.
INSTANTIATE_TEST_SUITE_P(
    Tables, ReaderCases,
    ::testing::Values(
        ReaderCase{"RowsBeforeTheHeaderIgnored",
                   std::string("Rip,class,,,,before the header\r\n") + kHeader + "Rip,class,,,,A ripped track\r\n",
                   {{"sonabelle.Rip", "sonabelle.Rip", "A ripped track"}}},
        ReaderCase{"ShortRowsAndEmptyRemarksGiveNothingAndKeepTheBlock",
                   std::string(kHeader) + "Rip,class,,,,A ripped track\r\n" + ",method,lost,,\r\n" +
                       ",method,silent(),,,\r\n" + ",method,play(),None,,Plays it\r\n",
                   {{"sonabelle.Rip", "sonabelle.Rip", "A ripped track"},
                    {"sonabelle.Rip.play", "sonabelle.Rip.play()", "Plays it"}}},
        ReaderCase{"FirstRowWithoutRemarksStillNamesTheObject",
                   std::string(kHeader) + "Note,class,,,,\r\n" + ",attribute,pitch,float,,The pitch\r\n",
                   {{"sonabelle.Note.pitch", "sonabelle.Note.pitch", "The pitch"}}},
        ReaderCase{"QuotesRemovedDoubledOnesToo",
                   std::string(kHeader) + "Rip,class,,,,\"Say \"\"hello\"\", then go\"\r\n",
                   {{"sonabelle.Rip", "sonabelle.Rip", "Say hello, then go"}}},
        ReaderCase{"MemberWithParametersGivesKeyAndSignature",
                   std::string(kHeader) + "Rip,class,,,,A ripped track\r\n" +
                       ",method,\"new_ripcut(start, end)\",sonabelle.RipCut,,Cuts a part\r\n",
                   {{"sonabelle.Rip", "sonabelle.Rip", "A ripped track"},
                    {"sonabelle.Rip.new_ripcut", "sonabelle.Rip.new_ripcut(start, end)", "Cuts a part"}}},
        ReaderCase{"ModuleRowsDescribeTheHostType",
                   std::string(kHeader) + "sonabelle,module,,,,The program\r\n" +
                       ",method,run_ripscript(name),None,,Runs one\r\n" + ",method,_private(),None,,Inner\r\n",
                   {{"sonabelle.Sonabelle", "sonabelle", "The program"},
                    {"sonabelle.Sonabelle.run_ripscript", "sonabelle.run_ripscript(name)", "Runs one"},
                    {"sonabelle.Sonabelle._private", "sonabelle._private()", "Inner"}}},
        ReaderCase{"SeparatorRowStartsAnotherObject",
                   std::string(kHeader) + "Rip,class,,,,R\r\n" + ",method,play(),,,P\r\n" + kSeparator +
                       "Note,class,,,,N\r\n" + ",method,play(),,,Q\r\n",
                   {{"sonabelle.Rip", "sonabelle.Rip", "R"},
                    {"sonabelle.Rip.play", "sonabelle.Rip.play()", "P"},
                    {"sonabelle.Note", "sonabelle.Note", "N"},
                    {"sonabelle.Note.play", "sonabelle.Note.play()", "Q"}}},
        ReaderCase{"WithoutSeparatorTheRowsStayWithTheFirstObject",
                   std::string(kHeader) + "Rip,class,,,,R\r\n" + "Note,class,,,,N\r\n" + ",method,play(),,,Q\r\n",
                   {{"sonabelle.Rip", "sonabelle.Rip", "R"},
                    {"sonabelle.Rip", "sonabelle.Rip", "N"},
                    {"sonabelle.Rip.play", "sonabelle.Rip.play()", "Q"}}},
        ReaderCase{"SixteenthFieldKeepsTheRestAndFieldsOverSixAreIgnored",
                   std::string(kHeader) + "Rip,class,,,,R,a,b,c,d,e,f,g,h,i,j,k,l\r\n",
                   {{"sonabelle.Rip", "sonabelle.Rip", "R"}}},
        ReaderCase{"ZeroByteEndsALine",
                   std::string(kHeader) + "Rip,class,,,,R" + std::string(1, '\0') + ",method,play(),,,P",
                   {{"sonabelle.Rip", "sonabelle.Rip", "R"}, {"sonabelle.Rip.play", "sonabelle.Rip.play()", "P"}}}),
    PrintCase);

TEST(ScriptReferenceReader, LineEndsOfEveryKindGiveTheSameEntries) {
    const std::vector<std::string> rows = {"Object,Kind,Member,Result,,Remarks", "Rip,class,,,,R",
                                           ",method,play(),None,,Plays", ",,,,,", "Note,class,,,,N",
                                           ",attribute,pitch,float,,The pitch"};
    // The line end follows every row, the last one included, so the three tables differ in nothing
    // else.
    auto joined = [&](const char* end) {
        std::string text;
        for (const std::string& row : rows) text += row + end;
        return text;
    };
    Entries crlf = ParseScriptReference(joined("\r\n"));
    // Six rows give four entries, as the header and the separator give none.
    ASSERT_EQ(crlf.size(), 4u);
    // The key names Note and not Rip, which shows that the separator was recognised. The two
    // comparisons below carry this over to the other line ends.
    EXPECT_EQ(crlf[3].key, "sonabelle.Note.pitch");
    EXPECT_EQ(ParseScriptReference(joined("\n")), crlf);
    EXPECT_EQ(ParseScriptReference(joined("\r")), crlf);
}

// The reader takes a line in pieces of limited length and treats what is left over as a line of
// its own, so nothing of a long line is lost.
TEST(ScriptReferenceReader, LongLineRestIsReadAsTheNextLine) {
    // 5,000 bytes: the first 4,095 are a row of the Rip block; the rest,
    // itself a whole row, follows as the next line.
    std::string rest = ",method,stop(),None,,Stops";
    std::string first = ",method,play(),None,,";
    // The row is filled up to exactly the limit, so the cut falls between the two rows and not
    // inside one of them.
    first += std::string(kScriptReferenceLineLimit - first.size(), 'x');
    // The rest has 26 bytes, so 5000 - 4095 - 26 = 879 blanks are added.
    std::string line = first + rest + std::string(5000 - first.size() - rest.size(), ' ');
    ASSERT_EQ(line.size(), 5000u);
    Entries entries = ParseScriptReference(std::string(kHeader) + "Rip,class,,,,R\r\n" + line + "\r\n");
    ASSERT_EQ(entries.size(), 3u);
    // The fields before the remarks take 21 bytes, commas included, which leaves 4095 - 21 = 4074
    // for the remarks.
    EXPECT_EQ(entries[1].remarks.size(), kScriptReferenceLineLimit - 21);
    EXPECT_EQ(entries[2].key, "sonabelle.Rip.stop");
    // Only the first five characters are compared, so the test does not depend on what becomes of
    // the blanks behind them.
    EXPECT_EQ(entries[2].remarks.substr(0, 5), "Stops");
}

// A resources folder of the test's own, named by SONABELLE_RESOURCES.
class ReferenceFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // The value is copied before the variable is changed, since the pointer from getenv may
        // not survive setenv. The optional also tells a variable that was not set from one that
        // was empty.
        if (const char* previous = std::getenv("SONABELLE_RESOURCES")) previous_ = previous;
        // mkdtemp replaces the six X in place, so the string must be writable and holds the real
        // folder name only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "sonabelle-reference-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("SONABELLE_RESOURCES", folder_.c_str(), 1);
        // A table loaded by an earlier test would otherwise still answer the look-ups, whatever
        // this folder contains.
        ForgetScriptReference();
        TheEditorState().completionDetails.clear();
    }

    // The table and the editor state are global and outlive the fixture, so both are cleared. The
    // variable is restored to its old value, or removed if there was none, before the folder it
    // named is deleted.
    void TearDown() override {
        ForgetScriptReference();
        TheEditorState().completionList.clear();
        TheEditorState().completionDetails.clear();
        if (previous_) {
            setenv("SONABELLE_RESOURCES", previous_->c_str(), 1);
        } else {
            unsetenv("SONABELLE_RESOURCES");
        }
        std::filesystem::remove_all(folder_);
    }

    // Binary mode keeps the line ends as they are given. The stream is a temporary, so the file is
    // closed and complete when the call returns; pass the append mode to add to an existing table.
    void Write(const std::string& text, std::ios::openmode mode = std::ios::trunc) {
        std::ofstream(folder_ / "RipScript Reference.csv", std::ios::binary | std::ios::out | mode) << text;
    }

    // The given detail replaces the whole list, which makes 0 the right index for it.
    std::optional<std::string> Lookup(std::string detail, bool* found = nullptr, std::string* signature = nullptr) {
        TheEditorState().completionDetails = {std::move(detail)};
        return LookupScriptReference(0, found, signature);
    }

    std::filesystem::path folder_;

private:
    std::optional<std::string> previous_;
};

TEST_F(ReferenceFolder, GrowingFileIsReadWholeAtEachLoad) {
    Write(std::string(kHeader) + "Rip,class,,,,R\r\n");
    ASSERT_TRUE(LoadScriptReference());
    EXPECT_EQ(LoadedScriptReference()->size(), 1u);
    std::string more;
    // The added rows have no object name and no separator before them, so they continue the Rip
    // block of the first write. They are understood only if the file is read again from its start.
    for (int i = 0; i < 200; ++i) more += ",method,m" + std::to_string(i) + "(),None,,Member " + std::to_string(i) + "\r\n";
    Write(more, std::ios::app);
    ASSERT_TRUE(LoadScriptReference());
    // One entry for the class and 200 for m0 to m199.
    ASSERT_EQ(LoadedScriptReference()->size(), 201u);
    EXPECT_EQ(LoadedScriptReference()->back().key, "sonabelle.Rip.m199");
}

TEST_F(ReferenceFolder, MissingTableIsRetriedAtTheNextLookup) {
    // The flag starts as true so that the check below fails if the look-up leaves it untouched.
    bool found = true;
    EXPECT_EQ(Lookup("sonabelle.Rip.play", &found), std::nullopt);
    EXPECT_FALSE(found);
    EXPECT_EQ(LoadedScriptReference(), nullptr);
    // The table is written without any call to load or forget it, so the next look-up has to try
    // the file again by itself.
    Write(std::string(kHeader) + "Rip,class,,,,R\r\n,method,play(),None,,Plays\r\n");
    std::string signature;
    EXPECT_EQ(Lookup("sonabelle.Rip.play", &found, &signature), "Plays");
    EXPECT_TRUE(found);
    EXPECT_EQ(signature, "sonabelle.Rip.play()");
}

TEST_F(ReferenceFolder, LookupOfDetails) {
    // Window is the only object in the table. The details naming PanedWindow, Frame and LabelFrame
    // must therefore be answered from its entry.
    Write(std::string(kHeader) + "Window,class,,,,W\r\n,method,pack(),None,,Places it\r\n");
    struct Case {
        std::string detail;
        std::optional<std::string> text;
        bool found;
    };
    // A detail that is itself a definition comes back as the text but does not count as found. A
    // short or empty detail gives neither.
    const Case cases[] = {
        {"sonabelle.PanedWindow.pack", "Places it", true},
        {"sonabelle.Frame.pack", "Places it", true},
        {"sonabelle.LabelFrame.pack", "Places it", true},
        {"sonabelle.Window.pack", "Places it", true},
        {"sonabelle.Window.grid", std::nullopt, false},
        {"def append(object)", "def append(object)", false},
        {"x", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of what is expected, so each row also proves that the
        // look-up sets it.
        bool found = !c.found;
        EXPECT_EQ(Lookup(c.detail, &found), c.text) << c.detail;
        EXPECT_EQ(found, c.found) << c.detail;
    }
    TheEditorState().completionDetails = {"sonabelle.Window.pack"};
    // With one detail in the list, 1 is just past the end and -1 before the start. Both give no
    // text, and null may be passed for the results a caller does not want.
    EXPECT_EQ(LookupScriptReference(1, nullptr, nullptr), std::nullopt);
    EXPECT_EQ(LookupScriptReference(-1, nullptr, nullptr), std::nullopt);
}

}  // namespace
