// The RipScript templates the program ships: each is a RipScript the store
// finds, with the metadata the Create RipScript dialog shows, and a run file
// the interpreter accepts.

#include "ripscript_store_fixture.h"

namespace {

using namespace script_test;

TEST_F(RipScriptStoreTest, EveryShippedTemplateIsARipScriptWithItsMetadataAndARunFileThatCompiles) {
    // The templates are read from the source tree, not from the temporary home that the fixture
    // empties.
    const fs::path shipped = fs::path(SONABELLE_SOURCE_DIR) / "resources" / "RipScript Templates";
    size_t folders = 0, beginners = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(shipped)) {
        // Every entry of the directory is counted, so the size check below holds only while each
        // one is a folder with a run file.
        ++folders;
        if (entry.path().filename().string().starts_with("_")) ++beginners;
    }
    EXPECT_GE(beginners, 2u);
    EXPECT_GE(folders - beginners, 2u);

    // The scan fills a list of the test's own. The fixture's TearDown frees just the two global
    // lists, so this one is freed at the end of the test.
    RipScriptRecords templates;
    const std::u16string folder = Utf8ToU16(shipped.string());
    RebuildRipScriptList(false, false, folder.c_str(), &templates);
    EXPECT_EQ(templates.size(), folders) << "every folder is found as a RipScript";
    for (const std::unique_ptr<SBRipScript>& record : templates) {
        const std::string name = Text16ToUtf8(record->folderName);
        SCOPED_TRACE(name);
        EXPECT_FALSE(record->description.empty());
        EXPECT_FALSE(record->category.empty());
        EXPECT_FALSE(record->levelText.empty());
        EXPECT_NE(record->version[0], u'\0');
        const fs::path runFile = shipped / name / "run.py";
        // The source is compiled but not run, so a syntax error shows up without starting the
        // template.
        EXPECT_EQ(RunPython("source = open(r'''" + runFile.string() + "''').read()\n"
                            "code = compile(source, 'run.py', 'exec')\n"
                            "result = 'def ripscript' in source"),
                  "True");
    }
    FreeRipScriptRecords(templates);
}

}  // namespace
