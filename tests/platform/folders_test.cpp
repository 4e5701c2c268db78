/*
 * Runs the platform layer's folder and path functions inside a throwaway home and compares their
 * answers with what is then on disk. The Folders fixture holds the expected base folders as plain
 * paths, worked out separately from the code under test. FolderTrees builds on it with a created
 * tree and a folder outside it, whose one file must survive each deletion and copy. The umask, the
 * program spawner and the folder walk observer belong to the whole process, so a test that sets
 * one puts it back itself.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_ops.h"
#include "platform/folder_ops.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/process_spawn.h"
#include "spawn_recorder.h"
#include "temp_home.h"

namespace fs = std::filesystem;

namespace {

std::string Utf8(const Text16* text) { return Text16ToUtf8(text); }

class Folders : public testing::Test {
protected:
    // Must stay the first member: the paths below are initialised from its root, and members are
    // initialised in order of declaration.
    TempHome home_;
    const fs::path data_ = home_.Root() / "home/data/Sonabelle";
    const fs::path shared_ = data_ / "Sonabelle Shared";
    const fs::path documents_ = home_.Root() / "home/documents/Sonabelle";
    // One output buffer serves call after call, so a result is turned into a string before the
    // next call overwrites it.
    Text16 path_[kPathCapacity] = {};
};

TEST_F(Folders, AFirstStartCreatesTheWholeTree)
{
    ASSERT_FALSE(fs::exists(data_));
    // A fixed mask makes the expected permissions the same on each machine: 0777 without 022 is
    // 0755, the value checked below.
    const mode_t previousMask = umask(022);
    CreateSharedFolders(false);
    umask(previousMask);
    for (const fs::path& folder : {data_, shared_, shared_ / "Saved", shared_ / "RipWaves", documents_,
                                   documents_ / "Rips", documents_ / "RipLists", documents_ / "RipScripts"}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec)
            << folder;
    }
}

// The builders share one signature, so a table of function pointers covers them. Results are
// compared as strings, which also pins down the separators: a null name gives the folder without a
// trailing slash.
TEST_F(Folders, PathBuilders)
{
    struct Case {
        Text16* (*build)(Text16*, const Text16*);
        const Text16* name;
        fs::path expected;
    };
    const Case cases[] = {
        {SharedFolderPath, nullptr, shared_},
        {SharedFolderPath, u"Sonabelle.status", shared_ / "Sonabelle.status"},
        {SharedFilePath, u"RipperFiles.dat", shared_ / "RipperFiles.dat"},
        {RipWavesFolderPath, nullptr, shared_ / "RipWaves"},
        {RipWavesFolderPath, u"a b.wav", shared_ / "RipWaves/a b.wav"},
        {RipsFolderPath, nullptr, documents_ / "Rips"},
        {RipsFolderPath, u"song.rip", documents_ / "Rips/song.rip"},
        {RipListsFolderPath, u"list", documents_ / "RipLists/list"},
        {RipScriptsFolderPath, u"tool", documents_ / "RipScripts/tool"},
        {DocumentsFolderPath, u"x/y", documents_ / "x/y"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8(c.build(path_, c.name)), c.expected.string());
    EXPECT_EQ(Utf8(BackupFilePath(path_)), (shared_ / "_BackupFile_").string());
    EXPECT_EQ(Utf8(ProjectRipPath(path_)), (shared_ / "Project.rip").string());

    // Building a documents path creates the documents base and nothing else.
    EXPECT_TRUE(fs::is_directory(documents_));
    EXPECT_FALSE(fs::exists(documents_ / "Rips"));
    // The shared builders ran in the loop too, but they only compose text; creating that tree is
    // left to CreateSharedFolders.
    EXPECT_FALSE(fs::exists(shared_));
}

TEST_F(Folders, DefaultPlacesUnderHome)
{
    home_.SetVariable("XDG_DATA_HOME", std::nullopt);
    home_.SetVariable("XDG_DOCUMENTS_DIR", std::nullopt);
    // Runs after both variables are gone, so that the bases fall back to .local/share and
    // Documents under the home folder.
    InitBaseFolders();
    const fs::path home = home_.Root() / "home";
    EXPECT_EQ(Utf8(SharedFolderPath(path_, nullptr)), (home / ".local/share/Sonabelle/Sonabelle Shared").string());
    EXPECT_EQ(Utf8(RipsFolderPath(path_, nullptr)), (home / "Documents/Sonabelle/Rips").string());
}

TEST_F(Folders, ExecutableAndResourcePaths)
{
    // Unlike SharedFolderPath, a null name here gives a path that ends in a slash, so adding a
    // name is plain concatenation. The copy into a string is needed because path_ is written again
    // below.
    const std::string executableFolder = Utf8(ExecutableFolderPath(path_, nullptr));
    // Stops here on an empty result, since back() on an empty string is undefined.
    ASSERT_FALSE(executableFolder.empty());
    EXPECT_EQ(executableFolder.back(), '/');
    EXPECT_TRUE(fs::is_directory(executableFolder));
    EXPECT_EQ(Utf8(ExecutableFolderPath(path_, u"x")), executableFolder + "x");
    EXPECT_TRUE(fs::is_regular_file(Utf8(ResourcePath(path_, u"strings/SonabelleCommon.strings"))));
}

// Passing true empties the shared folder and then builds the tree again: files at its top and in
// its subfolders go, the subfolders come back, and the user's documents stay.
TEST_F(Folders, EmptyingFirstRemovesTheSharedFolderOnly)
{
    CreateSharedFolders(false);
    WriteFileBytes(shared_ / "Saved/state", "s");
    WriteFileBytes(shared_ / "loose", "l");
    WriteFileBytes(documents_ / "Rips/keep.rip", "k");
    CreateSharedFolders(true);
    EXPECT_TRUE(fs::is_directory(shared_ / "Saved"));
    EXPECT_TRUE(fs::is_directory(shared_ / "RipWaves"));
    EXPECT_FALSE(fs::exists(shared_ / "Saved/state"));
    EXPECT_FALSE(fs::exists(shared_ / "loose"));
    EXPECT_TRUE(fs::exists(documents_ / "Rips/keep.rip"));
}

// CreateCrashMarker looks for an old marker before it leaves its own, and PreviousRunUnfinished
// reports what that look found. Hence the first call gives false, the second finds the first one's
// marker and gives true, and the third, after a removal, gives false again.
TEST_F(Folders, CrashMarkerTellsOfAnUnfinishedRun)
{
    CreateSharedFolders(false);
    CreateCrashMarker();
    EXPECT_FALSE(PreviousRunUnfinished());
    EXPECT_TRUE(fs::is_regular_file(shared_ / "crash_check.log"));
    CreateCrashMarker();  // the next start, without a clean exit in between
    EXPECT_TRUE(PreviousRunUnfinished());
    RemoveCrashMarker();
    EXPECT_FALSE(fs::exists(shared_ / "crash_check.log"));
    CreateCrashMarker();
    EXPECT_FALSE(PreviousRunUnfinished());
}

TEST_F(Folders, LocalizedDocumentsFolders)
{
    for (const char* identifier : {"MGS_RCmyrecordedmusic", "MGS_SBmyripscripts"}) {
        Text16 name[kPathNameCapacity];
        LoadLocalizedString(nullptr, identifier, name, kPathNameCapacity);
        // A name equal to its identifier counts as a missing table entry; going on would only test
        // a folder named after the identifier.
        ASSERT_NE(Utf8(name), identifier) << "the strings table lacks " << identifier;
        ASSERT_TRUE(LocalizedDocumentsFolder(path_, identifier));
        // These folders sit directly in the user's documents, beside the program's own folder and
        // not inside it.
        const fs::path expected = home_.Root() / "home/documents" / Utf8(name);
        EXPECT_EQ(Utf8(path_), expected.string());
        EXPECT_TRUE(fs::is_directory(expected));
    }
}

// The folder part keeps its final slash and the extension keeps its dot, so the parts joined
// together give the path back. Only the last dot after the last slash counts: "/a/b.c/file" has no
// extension, and "archive.tar.gz" splits into "archive.tar" and ".gz".
TEST(PathText, SplitPath)
{
    struct Case {
        const Text16* path;
        std::u16string folder, name, extension;
    };
    const Case cases[] = {
        {u"/a/b.c/file", u"/a/b.c/", u"file", u""},
        {u"/x/song.wav", u"/x/", u"song", u".wav"},
        {u"bare", u"", u"bare", u""},
        {u"/x/archive.tar.gz", u"/x/", u"archive.tar", u".gz"},
        {u"/x/", u"/x/", u"", u""},
    };
    for (const Case& c : cases) {
        // Starts with a character in it, so the check for zero proves that the call really emptied
        // the drive part.
        Text16 drive[4] = {u'?'};
        Text16 folder[kPathCapacity];
        Text16 name[kPathNameCapacity];
        Text16 extension[kPathCapacity];
        SplitPath(c.path, drive, folder, name, extension);
        EXPECT_EQ(drive[0], 0);
        EXPECT_EQ(Text16View(folder), c.folder);
        EXPECT_EQ(Text16View(name), c.name);
        EXPECT_EQ(Text16View(extension), c.extension);
        EXPECT_EQ(Text16View(PathExtension(c.path)), c.extension);
    }
    SplitPath(u"/only/name.txt", nullptr, nullptr, nullptr, nullptr);  // every output optional
}

// The stamp is local time written as one decimal number, year first, so a later time gives a
// larger number. 4 March 2021, 05:06:07 becomes 20210304050607, and a missing file gives 0.
TEST_F(Folders, FileModificationStamp)
{
    const fs::path file = home_.Root() / "stamped";
    WriteFileBytes(file, "x");
    tm local{};
    local.tm_year = 2021 - 1900;
    // Months count from zero, so 2 is March.
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 5;
    local.tm_min = 6;
    local.tm_sec = 7;
    // Lets mktime decide whether daylight saving applies; a wrong fixed value could shift the
    // hour.
    local.tm_isdst = -1;
    const timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(FileModificationStamp(TestPath(file)), 20210304050607u);
    EXPECT_EQ(FileModificationStamp(TestPath(home_.Root() / "missing")), 0u);
}

using spawn_recorder::RecordSpawn;
using spawn_recorder::spawned;

// The path holds a space, a quote, a semicolon and a tilde. It must arrive as a single argument
// with each character intact, which shows that no shell splits or expands it. The recorder stands
// in for the real spawner, so nothing is launched.
TEST_F(Folders, OpenInDefaultAppPassesThePathAsOneArgument)
{
    spawned.clear();
    const ProgramSpawner previous = SetProgramSpawner(RecordSpawn);
    OpenInDefaultApp(u"/tmp/a folder/it's; rm -rf ~");
    // Put back before the assertions, because a failing ASSERT leaves the test at once and would
    // keep the recorder installed.
    SetProgramSpawner(previous);
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", "/tmp/a folder/it's; rm -rf ~"}));
}

// Folder trees: only inside our own folders, names taken literally, links
// never followed.
class FolderTrees : public Folders {
protected:
    void SetUp() override
    {
        // Creates the folders that scripts_ and shared_ name, which the tests then fill.
        CreateSharedFolders(false);
        fs::create_directories(outside_ / "precious");
        WriteFileBytes(outside_ / "precious/file", "keep me");
    }

    // Holds a nested file and a dot file, so a walk that doesn't descend, or that passes over
    // hidden names, leaves something behind or copies too little.
    static void MakeTree(const fs::path& folder)
    {
        fs::create_directories(folder / "sub");
        WriteFileBytes(folder / "sub/file", "f");
        WriteFileBytes(folder / ".hidden", "h");
    }

    bool OutsideIntact() const { return ReadFileBytes(outside_ / "precious/file") == "keep me"; }

    const fs::path scripts_ = documents_ / "RipScripts";
    const fs::path outside_ = home_.Root() / "outside";
};

TEST_F(FolderTrees, DeletesExactlyTheNamedFolder)
{
    // Each name would mean something else to a shell or an option parser: a pattern, a word break,
    // a quote, an option or a command.
    const std::vector<std::string> names = {"x", "x y", "x'y\"z", "x\ny", "x\ty", "*", "x*", "-rf", "$(touch boom)"};
    for (const std::string& name : names) MakeTree(scripts_ / name);
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_TRUE(DeleteFolderTree(TestPath(scripts_ / names[i]))) << names[i];
        // After step i the folders 0 to i are gone and the later ones remain. Deleting "*" at
        // index 5 must therefore leave "x*", "-rf" and "$(touch boom)" at 6 to 8.
        for (size_t j = 0; j < names.size(); ++j)
            EXPECT_EQ(fs::exists(scripts_ / names[j]), j > i) << "deleting " << names[i] << " touched " << names[j];
    }
    EXPECT_TRUE(fs::is_directory(scripts_));
    // A relative path, since a shell that ran the last name as a command would create the file in
    // the working folder.
    EXPECT_FALSE(fs::exists("boom"));
}

TEST_F(FolderTrees, RefusesEverythingOutsideOrThroughALink)
{
    fs::create_directory_symlink(outside_, scripts_ / "link out");
    fs::create_directory_symlink(outside_ / "precious", shared_ / "precious link");
    // The base folders are refused as well as places outside them: only what lies below a base may
    // be removed.
    const std::vector<fs::path> refused = {
        outside_,
        outside_ / "precious",
        scripts_ / "link out",                    // the link itself
        scripts_ / "link out/precious",           // through the link
        scripts_ / "../../../outside/precious",  // climbing out
        scripts_ / "x/../..",
        documents_,                               // our base folders themselves
        data_,
        shared_ / "precious link",
        home_.Root() / "home/documents",
        "relative/path",
        "/",
    };
    for (const fs::path& path : refused) {
        EXPECT_FALSE(DeleteFolderTree(TestPath(path))) << path;
        EXPECT_FALSE(DeleteFolderContents(TestPath(path))) << path;
        // The target is an allowed place, so it's the source that gets the copy refused.
        EXPECT_FALSE(CopyFolderTree(TestPath(path), TestPath(scripts_ / "copy"))) << path;
    }
    EXPECT_FALSE(DeleteFolderTree(nullptr));
    EXPECT_FALSE(DeleteFolderTree(u""));
    EXPECT_TRUE(OutsideIntact());
    // A refusal changes nothing, so even the link that was named is still there.
    EXPECT_TRUE(fs::is_symlink(scripts_ / "link out"));
    EXPECT_TRUE(fs::is_directory(documents_));
    EXPECT_FALSE(fs::exists(scripts_ / "copy"));
}

// One link lies in a subfolder and one at the top level, so both depths of the walk meet one.
// DeleteFolderTree removes the named folder too, while DeleteFolderContents leaves it empty.
TEST_F(FolderTrees, LinksInsideATreeAreRemovedNotFollowed)
{
    MakeTree(scripts_ / "tool");
    fs::create_directory_symlink(outside_ / "precious", scripts_ / "tool/sub/link");
    MakeTree(shared_ / "Undo");
    fs::create_directory_symlink(outside_ / "precious", shared_ / "Undo/link");

    EXPECT_TRUE(DeleteFolderTree(TestPath(scripts_ / "tool")));
    EXPECT_FALSE(fs::exists(scripts_ / "tool"));
    EXPECT_TRUE(DeleteFolderContents(TestPath(shared_ / "Undo")));
    EXPECT_TRUE(fs::is_directory(shared_ / "Undo"));
    EXPECT_TRUE(fs::is_empty(shared_ / "Undo"));
    EXPECT_TRUE(OutsideIntact());
}

TEST_F(FolderTrees, CopiesATreeWithItsLinksAsLinks)
{
    MakeTree(scripts_ / "tool one");
    fs::create_directory_symlink(outside_ / "precious", scripts_ / "tool one/link");

    // The target doesn't exist yet, so the copy takes the target's own name.
    EXPECT_TRUE(CopyFolderTree(TestPath(scripts_ / "tool one"), TestPath(scripts_ / "tool two")));
    EXPECT_EQ(ReadFileBytes(scripts_ / "tool two/sub/file"), "f");
    EXPECT_EQ(ReadFileBytes(scripts_ / "tool two/.hidden"), "h");
    // Following the link would have put a real folder here, filled with a file from outside.
    EXPECT_TRUE(fs::is_symlink(scripts_ / "tool two/link"));

    // Into an existing folder the copy goes under the source's name, as cp -R does.
    fs::create_directories(shared_ / "box");
    EXPECT_TRUE(CopyFolderTree(TestPath(scripts_ / "tool one"), TestPath(shared_ / "box")));
    EXPECT_EQ(ReadFileBytes(shared_ / "box/tool one/sub/file"), "f");

    EXPECT_FALSE(CopyFolderTree(TestPath(scripts_ / "tool one"), TestPath(shared_ / "box")));  // box/tool one exists
    // A copy placed inside its own source could keep meeting the files it had just written.
    EXPECT_FALSE(CopyFolderTree(TestPath(scripts_ / "tool one"), TestPath(scripts_ / "tool one/sub/self")));
    EXPECT_FALSE(CopyFolderTree(TestPath(scripts_ / "tool one"), TestPath(outside_ / "copy")));
    EXPECT_FALSE(fs::exists(outside_ / "copy"));
    EXPECT_TRUE(OutsideIntact());
}

// Copies come from our own folders or from the resources (RipScript
// templates); they go only into our own folders.
TEST_F(FolderTrees, CopiesFromTheResourcesIntoOurFoldersOnly)
{
    const fs::path resources = home_.Root() / "resources";
    // Points the resources at a tree the test builds itself, so the templates are known and the
    // installed ones are left alone.
    home_.SetVariable("SONABELLE_RESOURCES", resources);
    const fs::path templates = resources / "RipScript Templates";
    MakeTree(templates / "Basic");
    fs::create_directory_symlink(outside_, templates / "link out");
    struct Case {
        fs::path source;
        fs::path target;
        // Both the expected return value and whether the target exists afterwards, so a refused
        // copy may not leave a partial target.
        bool copies;
    };
    // The order matters: the third row copies the folder that the first row made.
    const Case cases[] = {
        {templates / "Basic", scripts_ / "New RipScript", true},
        {templates, scripts_ / "All templates", true},
        {scripts_ / "New RipScript", scripts_ / "Its copy", true},
        {resources, scripts_ / "Resources", false},            // the resources folder itself
        {templates / "link out", scripts_ / "Linked", false},  // a link out of it
        {templates / "link out/precious", scripts_ / "Through the link", false},
        {templates / "Basic", templates / "Copy", false},      // into the resources
        {templates / "Missing", scripts_ / "Missing", false},
        {outside_ / "precious", scripts_ / "Outside", false},
    };
    for (const Case& c : cases) {
        Text16 source[kPathCapacity];
        Text16FromUtf8(source, kPathCapacity, c.source.string());
        EXPECT_EQ(CopyFolderTree(source, TestPath(c.target)), c.copies) << c.source << " to " << c.target;
        EXPECT_EQ(fs::exists(c.target), c.copies) << c.target;
        if (c.copies) {
            // A copy of Basic has "sub" directly below it, while a copy of the whole templates
            // folder has it one level down.
            EXPECT_TRUE(fs::exists(c.target / "sub") || fs::exists(c.target / "Basic/sub")) << c.target;
        }
    }
    EXPECT_EQ(ReadFileBytes(scripts_ / "New RipScript/sub/file"), "f");
    EXPECT_EQ(Utf8(ResourcePath(path_, u"RipScript Templates/Basic")), (templates / "Basic").string());
    EXPECT_TRUE(OutsideIntact());
}

// A folder swapped for a link while the deletion walks the tree: the link
// is removed, and nothing it leads to.
fs::path gSwapFolder;
fs::path gSwapTarget;
fs::path gSwapAside;

// Called by the walk with a folder's name. On the first match it moves the real folder aside,
// which frees the name for the link. Clearing gSwapFolder makes the swap happen once and tells the
// test that it did.
void SwapFolderForLink(const char* name)
{
    if (gSwapFolder.empty() || gSwapFolder.filename() != name) return;
    fs::rename(gSwapFolder, gSwapAside);
    fs::create_directory_symlink(gSwapTarget, gSwapFolder);
    gSwapFolder.clear();
}

TEST_F(FolderTrees, AFolderSwappedForALinkDuringTheWalkIsNotFollowed)
{
    // Both ways of deleting are tried, and they differ only in whether the top folder itself
    // remains.
    for (const bool contentsOnly : {false, true}) {
        MakeTree(scripts_ / "tool");
        gSwapFolder = scripts_ / "tool/sub";
        gSwapTarget = outside_ / "precious";
        gSwapAside = outside_ / "moved";
        SetFolderWalkObserver(SwapFolderForLink);
        const bool removed = contentsOnly ? DeleteFolderContents(TestPath(scripts_ / "tool"))
                                          : DeleteFolderTree(TestPath(scripts_ / "tool"));
        SetFolderWalkObserver(nullptr);
        EXPECT_TRUE(gSwapFolder.empty()) << "the walk never reached the folder";
        EXPECT_TRUE(removed);
        EXPECT_EQ(fs::exists(scripts_ / "tool"), contentsOnly);
        EXPECT_TRUE(OutsideIntact());
        EXPECT_EQ(ReadFileBytes(outside_ / "moved/file"), "f");  // moved out of our folders: not ours to remove
        // The second round uses the same names, and the rename would fail if a filled "moved"
        // folder were still there.
        fs::remove_all(outside_ / "moved");
        fs::remove_all(scripts_ / "tool");
    }
}

}  // namespace
