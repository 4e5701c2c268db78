/*
 * Tests the preferences store both through its read and write calls and through the text file
 * behind them. Tests write store files by hand to see how they are read, and read the files back
 * to see what was written. A write is committed by renaming a finished file over the old one, at
 * once or, inside a section, when the section ends. The rename function can be replaced, which
 * lets tests make a commit fail or count the commits.
 */
#include "platform/prefs_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_home.h"

namespace {

namespace fs = std::filesystem;

class PrefsStoreTest : public ::testing::Test {
protected:
    // Keeps a test's failing or counting rename from reaching the next test.
    void TearDown() override { SetPrefsRenameFunction(nullptr); }

    static fs::path StoreFile(const char* store = kApplicationPrefsStore)
    {
        return PrefsStoreFilePath(store);
    }

    // Writes a store file by hand, as a user editing it would.
    static void WriteStore(const std::string& text, const char* store = kApplicationPrefsStore)
    {
        fs::create_directories(StoreFile(store).parent_path());
        WriteFileBytes(StoreFile(store), text);
    }

    // Names in the store's folder other than the store files themselves.
    static int StrayFiles()
    {
        // A commit that cleans up after itself leaves 0 here. The folder must exist, or the
        // iterator throws.
        int count = 0;
        for (const auto& entry : fs::directory_iterator(StoreFile().parent_path()))
            if (entry.path().extension() != ".prefs") ++count;
        return count;
    }

    TempHome home_;
};

TEST_F(PrefsStoreTest, StoresEachKeyAsItsNameWithAFullStop)
{
    EXPECT_EQ(PrefsBeginSection(u"General settings"), 1);
    PrefsWriteInt(u"Auto save period", 7);
    PrefsWriteBool(u"Splash screen", false);
    // The quotes, the backslash, the line feed and the accented letter must all survive the way to
    // the file and back.
    PrefsWriteString(u"Web Browser File", u"/opt/Wéb \"browser\"\\bin\n");
    EXPECT_EQ(PrefsBeginSection(nullptr), 1);

    const std::string file = ReadFileBytes(StoreFile());
    // The key gets a full stop and the section's name is not stored, so equal keys in two sections
    // would be one entry.
    EXPECT_NE(file.find("\"Auto save period.\" = 7\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Splash screen.\" = \"False\"\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("General settings"), std::string::npos) << file;

    EXPECT_EQ(PrefsReadInt(u"Auto save period", 5), 7);
    EXPECT_FALSE(PrefsReadBool(u"Splash screen", true));
    EXPECT_EQ(Text16View(PrefsReadString(u"Web Browser File", u"")), u"/opt/Wéb \"browser\"\\bin\n");
}

TEST_F(PrefsStoreTest, MissingOrMistypedKeysGiveTheDefaultAndReadsWriteNothing)
{
    EXPECT_EQ(PrefsReadInt(u"Auto save period", 5), 5);
    EXPECT_EQ(Text16View(PrefsReadString(u"Latest Update Check Version", u"4.0.4")), u"4.0.4");
    EXPECT_TRUE(PrefsReadBool(u"Splash screen", true));
    // Reading a missing store must not create its file.
    EXPECT_FALSE(fs::exists(StoreFile()));

    // Each line but the last breaks one rule: text where a number is read, a number where text is
    // read, 2147483648 as one more than an int32_t holds, letters after digits, no closing quote,
    // no quotes around the key, no equals sign. Such a line costs only its own key, as the last
    // one still reads.
    WriteStore("\"Auto save period.\" = \"ten\"\n"
               "\"Latest Update Check Version.\" = 5\n"
               "\"Detail width.\" = 2147483648\n"
               "\"Detail height.\" = 12abc\n"
               "\"Scan resolution.\" = \"unterminated\n"
               "Preview resolution. = 50\n"
               "\"Open Filter.\" 3\n"
               "\"Save Filter.\" = -2147483648\r\n");
    EXPECT_EQ(PrefsReadInt(u"Auto save period", 5), 5);
    EXPECT_EQ(Text16View(PrefsReadString(u"Latest Update Check Version", u"4.0.4")), u"4.0.4");
    EXPECT_EQ(PrefsReadInt(u"Detail width", 200), 200);
    EXPECT_EQ(PrefsReadInt(u"Detail height", 300), 300);
    EXPECT_EQ(PrefsReadInt(u"Scan resolution", 300), 300);
    EXPECT_EQ(PrefsReadInt(u"Preview resolution", 9), 9);
    EXPECT_EQ(PrefsReadInt(u"Open Filter", 0), 0);
    EXPECT_EQ(PrefsReadInt(u"Save Filter", 0), INT32_MIN);  // a hand-edited CRLF line still reads
}

TEST_F(PrefsStoreTest, BooleansAreTrueOnlyForTrueInAnyCaseOrWidth)
{
    struct Case {
        const char* stored;
        bool expected;
    };
    const Case cases[] = {
        {"\"True\"", true},  {"\"TRUE\"", true},     {"\"tRuE\"", true},
        {"\"\xEF\xBC\xB4\xEF\xBC\xB2\xEF\xBC\xB5\xEF\xBC\xA5\"", true},  // full-width TRUE
        {"\"False\"", false}, {"\"yes\"", false},    {"\"True \"", false},
        {"\"\"", false},
    };
    for (const Case& c : cases) {
        WriteStore(std::string("\"Splash screen.\" = ") + c.stored + "\n");
        // The default is the opposite of the expected value, so falling back to it would fail.
        // "yes" is read with the default true and must still give false: a text that is present
        // but not true counts as false.
        EXPECT_EQ(PrefsReadBool(u"Splash screen", !c.expected), c.expected) << c.stored;
    }
    // A number is no text: the key reads as missing.
    WriteStore("\"Splash screen.\" = 1\n");
    // Both defaults come back, which shows that the stored 1 is not looked at.
    EXPECT_TRUE(PrefsReadBool(u"Splash screen", true));
    EXPECT_FALSE(PrefsReadBool(u"Splash screen", false));
}

TEST_F(PrefsStoreTest, LongKeysAndStringsAreCut)
{
    // 256 units less the terminator leave room for 255 letters. The read below cuts the long name
    // in the same way and so finds the entry.
    const std::u16string longName(300, u'k');
    PrefsWriteInt(longName.c_str(), 1);
    // "%s.%s" into 256 units: 255 units of the name survive, the full stop not.
    EXPECT_NE(ReadFileBytes(StoreFile()).find("\"" + std::string(255, 'k') + "\" = 1"), std::string::npos);
    EXPECT_EQ(PrefsReadInt(longName.c_str(), 0), 1);

    const std::u16string longText(600, u'x');
    PrefsWriteString(u"Recent file 0", longText.c_str());
    // 511 units come back of the 600, as many as fit into 512 with a terminator.
    EXPECT_EQ(Text16View(PrefsReadString(u"Recent file 0", u"")), longText.substr(0, 511));
}

TEST_F(PrefsStoreTest, SuiteKeysAreSeenWhereTheApplicationStoreHasNone)
{
    WriteStore("\"Use Lumiscan Keypad.\" = \"False\"\n\"Scan resolution.\" = 600\n", kSiblingPrefsSuite);
    PrefsWriteInt(u"Scan resolution", 300);
    PrefsAddSuite(kSiblingPrefsSuite);
    // Adding a suite a second time must change nothing.
    PrefsAddSuite(kSiblingPrefsSuite);

    EXPECT_FALSE(PrefsReadBool(u"Use Lumiscan Keypad", true));
    // The application's own 300 wins over the suite's 600.
    EXPECT_EQ(PrefsReadInt(u"Scan resolution", 0), 300);

    PrefsWriteBool(u"Use Lumiscan Keypad", true);
    EXPECT_TRUE(PrefsReadBool(u"Use Lumiscan Keypad", false));
    // The write went to the application's store, which now hides the suite's "False"; the suite's
    // file is left as it was.
    EXPECT_EQ(ReadFileBytes(StoreFile(kSiblingPrefsSuite)).find("True"), std::string::npos);
}

TEST_F(PrefsStoreTest, AnyUserScopeUsesTheSharedConfigFolder)
{
    home_.SetVariable("XDG_CONFIG_DIRS", home_.Root() / "etc-xdg");
    PrefsWriteInt(u"Scan resolution", 72, PrefsScope::AnyUser);
    EXPECT_EQ(PrefsReadInt(u"Scan resolution", 0, PrefsScope::AnyUser), 72);
    // The two scopes are separate stores, so the value for any user is not seen here and the
    // default comes back.
    EXPECT_EQ(PrefsReadInt(u"Scan resolution", 0), 0);
    EXPECT_EQ(fs::path(PrefsStoreFilePath(kApplicationPrefsStore, PrefsScope::AnyUser)).parent_path(),
              home_.Root() / "etc-xdg/Sonabelle");
}

TEST_F(PrefsStoreTest, AWriteStoppedBeforeTheRenameLeavesThePreviousFileWhole)
{
    PrefsWriteInt(u"Auto save period", 7);
    PrefsWriteString(u"Open Directory", u"/music");
    const std::string before = ReadFileBytes(StoreFile());

    // Fails as a disk error would, after the new contents are prepared but before they replace the
    // old file.
    SetPrefsRenameFunction([](const char*, const char*) {
        errno = EIO;
        return -1;
    });
    PrefsWriteInt(u"Auto save period", 9);
    PrefsWriteString(u"Save Directory", u"/elsewhere");

    EXPECT_EQ(ReadFileBytes(StoreFile()), before);
    EXPECT_EQ(StrayFiles(), 0);
    // The failed write must not linger in memory either, so 7 is read and not 9.
    EXPECT_EQ(PrefsReadInt(u"Auto save period", 5), 7);
}

TEST_F(PrefsStoreTest, ADirectoryInPlaceOfTheStoreReadsAsEmptyAndIsLeftAlone)
{
    // A directory under the store's own name can be neither read as a file nor replaced by a
    // rename.
    fs::create_directories(StoreFile());
    EXPECT_EQ(PrefsReadInt(u"Auto save period", 5), 5);
    PrefsWriteInt(u"Auto save period", 9);
    EXPECT_TRUE(fs::is_directory(StoreFile()));
    EXPECT_EQ(StrayFiles(), 0);
}

TEST_F(PrefsStoreTest, AnotherReaderSeesOnlyWholeFiles)
{
    // A writer keeps rewriting a store of 40 keys; every snapshot a reader
    // takes meanwhile must hold all 40 keys, never a part of a file.
    constexpr int kKeys = 40;
    for (int k = 0; k < kKeys; ++k) {
        std::u16string key = u"Key ";
        // The 40 keys run from 'A' to 'h', and the signs between the two alphabets include a
        // backslash, which has to be escaped to keep one line per key.
        key += static_cast<char16_t>(u'A' + k);
        PrefsWriteInt(key.c_str(), 0);
    }

    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int round = 1; round <= 30; ++round) PrefsWriteInt(u"Key A", round);
        done = true;
    });
    int snapshots = 0;
    // The second condition makes sure of at least one snapshot, even when the writer finishes
    // before the first.
    while (!done || snapshots == 0) {
        const std::string file = ReadFileBytes(StoreFile());
        size_t lines = 0;
        for (const char c : file) lines += c == '\n';
        EXPECT_EQ(lines, kKeys + 1u) << file;  // the header and one line per key
        ++snapshots;
    }
    writer.join();
    EXPECT_EQ(PrefsReadInt(u"Key A", 0), 30);
}

int gRewrites = 0;

int CountRewrite(const char* from, const char* to)
{
    ++gRewrites;
    // Does the real rename too, so the commits it counts take effect.
    return std::rename(from, to);
}

TEST_F(PrefsStoreTest, ASectionsWritesAreCommittedOnceWhenItEnds)
{
    SetPrefsRenameFunction(CountRewrite);
    gRewrites = 0;
    PrefsWriteInt(u"Scan resolution", 72);  // outside a section: at once
    EXPECT_EQ(gRewrites, 1);

    PrefsBeginSection(u"Global settings");
    // The last round writes 100 + 29 = 129. These 30 writes and the string after them make a
    // single commit, which takes gRewrites from 1 to 2.
    for (int i = 0; i < 30; ++i) PrefsWriteInt(u"Scan resolution", 100 + i);
    PrefsWriteString(u"Open Directory", u"/music");
    EXPECT_EQ(gRewrites, 1);
    EXPECT_EQ(PrefsReadInt(u"Scan resolution", 0), 129);  // reads see the writes before the commit
    // Until the section ends, the new values are in memory only.
    EXPECT_EQ(ReadFileBytes(StoreFile()).find("Open Directory"), std::string::npos);
    PrefsBeginSection(nullptr);

    EXPECT_EQ(gRewrites, 2);
    const std::string file = ReadFileBytes(StoreFile());
    EXPECT_NE(file.find("\"Scan resolution.\" = 129\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\"Open Directory.\" = \"/music\"\n"), std::string::npos) << file;
    EXPECT_EQ(StrayFiles(), 0);
}

// The store is kept in memory, yet a file another program changed is read
// again, even an edit in place that keeps the size, and a commit keeps the
// other program's keys.
TEST_F(PrefsStoreTest, StoresChangedByAnotherProgramAreSeen)
{
    PrefsWriteInt(u"Scan resolution", 72);
    EXPECT_EQ(PrefsReadInt(u"Scan resolution", 0), 72);
    std::string file = ReadFileBytes(StoreFile());
    // Both texts are four bytes long, so the file's size does not give the change away.
    file.replace(file.find("= 72"), 4, "= 96");
    WriteFileBytes(StoreFile(), file);  // in place: same file, same size
    EXPECT_EQ(PrefsReadInt(u"Scan resolution", 0), 96);

    PrefsAddSuite(kSiblingPrefsSuite);
    WriteStore("\"Use Lumiscan Keypad.\" = \"False\"\n", kSiblingPrefsSuite);
    EXPECT_FALSE(PrefsReadBool(u"Use Lumiscan Keypad", true));
    // "TRUE!" is as long as "False", so again the size stays the same. It is not the word true, so
    // it reads as false and not as the default.
    WriteStore("\"Use Lumiscan Keypad.\" = \"TRUE!\"\n", kSiblingPrefsSuite);
    EXPECT_FALSE(PrefsReadBool(u"Use Lumiscan Keypad", true));
    WriteStore("\"Use Lumiscan Keypad.\" = \"TRUE\"\n", kSiblingPrefsSuite);
    EXPECT_TRUE(PrefsReadBool(u"Use Lumiscan Keypad", false));

    // The line is added behind the program's back before the section starts. The commit must write
    // it out again next to the new 300, not replace the file with what was remembered earlier.
    WriteStore(file + "\"Preview resolution.\" = 50\n");
    PrefsBeginSection(u"Global settings");
    PrefsWriteInt(u"Scan resolution", 300);
    PrefsBeginSection(nullptr);
    EXPECT_EQ(PrefsReadInt(u"Preview resolution", 0), 50);
    EXPECT_NE(ReadFileBytes(StoreFile()).find("\"Preview resolution.\" = 50\n"), std::string::npos);
    EXPECT_EQ(PrefsReadInt(u"Scan resolution", 0), 300);
}

}  // namespace
