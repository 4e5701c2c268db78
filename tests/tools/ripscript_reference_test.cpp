// The shipped reference table and object tree: a fresh run of the tool
// gives the committed table byte for byte, every member it walks is found
// in the committed table, and the object tree is a PDF naming every object
// that enables the Help menu's item.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "interaction/menu_item_state.h"
#include "scripteditor/script_reference.h"

namespace {

namespace fs = std::filesystem;

const fs::path kResources = SONABELLE_RESOURCES;
constexpr const char* kTable = "RipScript Reference.csv";
constexpr const char* kTree = "Sonabelle RipScript Object Tree.pdf";

// A file that cannot be opened gives an empty string. Binary mode keeps the carriage returns that
// the table test looks for.
std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tool runs once for the whole suite, and the tests share its folder, exit status and error
// text through the static members.
class ShippedReference : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "sonabelle-reference-XXXXXX").string();
        // A failure here leaves the function early with status still at -1, so the check in SetUp
        // fails as well.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        fresh = pattern;
        // The tool's error stream goes into the fresh folder, so that SetUp can show it when the
        // exit status is not 0.
        const std::string command = std::string("'") + SONABELLE_REFERENCE_TOOL + "' --out '" + fresh.string() +
                                    "' 2>'" + (fresh / "errors.txt").string() + "'";
        status = std::system(command.c_str());
        errors = ReadWhole(fresh / "errors.txt");
    }

    static void TearDownTestSuite() { fs::remove_all(fresh); }

    void SetUp() override {
        ASSERT_EQ(status, 0) << errors;
        // The variable is set before the cached reference is dropped, so the next lookup reads the
        // committed table. TearDown drops it again to keep that table out of later tests.
        setenv("SONABELLE_RESOURCES", kResources.c_str(), 1);
        ForgetScriptReference();
    }

    void TearDown() override {
        ForgetScriptReference();
        unsetenv("SONABELLE_RESOURCES");
    }

    static inline fs::path fresh;
    static inline int status = -1;
    static inline std::string errors;
};

TEST_F(ShippedReference, TableIsTheToolsOutputWithShortLines) {
    const std::string shipped = ReadWhole(kResources / kTable);
    EXPECT_EQ(shipped, ReadWhole(fresh / kTable)) << "run `make ripscript-reference` and commit the result";
    std::istringstream lines(shipped);
    std::string line;
    while (std::getline(lines, line, '\n')) {
        // getline removes the line feed but leaves the carriage return, which the extra 1 allows
        // for.
        EXPECT_LE(line.size(), kScriptReferenceLineLimit + 1) << line.substr(0, 60);
        EXPECT_TRUE(line.ends_with('\r')) << line.substr(0, 60);
    }
}

TEST_F(ShippedReference, EveryWalkedMemberIsFoundInTheShippedTable) {
    const ScriptReferenceTable walked = ParseScriptReference(ReadWhole(fresh / kTable));
    // Without a lower bound, an empty table would pass the loop below unnoticed.
    ASSERT_GT(walked.size(), 100u);
    // The absent keys are gathered in one string, so a single failure lists them all.
    std::string absent;
    for (const ScriptReferenceEntry& entry : walked) {
        bool found = false;
        std::string signature;
        // The keys come from the fresh table while the lookup uses the committed one, so a member
        // added without updating the committed file is caught here.
        std::optional<std::string> remarks = ScriptReferenceText(entry.key, &found, &signature);
        if (!found || !remarks || remarks->empty()) absent += entry.key + "\n";
    }
    EXPECT_EQ(absent, "");
    bool found = false;
    std::string signature;
    EXPECT_TRUE(ScriptReferenceText("sonabelle.Sonabelle.pop_up", &found, &signature));
    // The signature omits the class name that the key contains: "Sonabelle" appears in the key,
    // but not in the call as a script writes it.
    EXPECT_EQ(signature, "sonabelle.pop_up(message, duration)");
    EXPECT_TRUE(ScriptReferenceText("sonabelle.Sonabelle", &found, nullptr));
    EXPECT_TRUE(found);
}

TEST_F(ShippedReference, ObjectTreeIsAPdfNamingEveryObjectAndEnablesItsMenuItem) {
    const std::string pdf = ReadWhole(fresh / kTree);
    ASSERT_TRUE(pdf.starts_with("%PDF-"));
    EXPECT_NE(pdf.find("/Type /Page"), std::string::npos);
    for (const ScriptReferenceEntry& entry : ParseScriptReference(ReadWhole(fresh / kTable))) {
        // The prefix "sonabelle." is 10 characters long, so the search starts behind its dot.
        // "sonabelle.Sonabelle" has no further dot and is an object; "sonabelle.Sonabelle.pop_up"
        // has one at index 19 and is skipped.
        if (entry.key.find('.', 10) != std::string::npos) continue;  // members
        // The title is the signature after its first dot. Without a dot, npos + 1 wraps to 0 and
        // the whole signature is kept.
        std::string object = entry.signature.substr(entry.signature.find('.') + 1);
        if (entry.key == "sonabelle.Sonabelle") object = "sonabelle";
        // The titles are searched as plain text, so the tool must write them uncompressed into the
        // PDF.
        EXPECT_NE(pdf.find("/Title (" + object + ")"), std::string::npos) << object;
    }
    EXPECT_TRUE(fs::exists(kResources / kTree));
    EXPECT_EQ(MenuItemState(159), kMenuItemEnabled);
}

}  // namespace
