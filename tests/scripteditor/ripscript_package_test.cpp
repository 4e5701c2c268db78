// RipScript packages: what the export writes, what the import installs, and
// that no package, however damaged or hostile, writes outside the RipScripts
// folder or costs the user the installed script or its settings.

#include "ripscript_store_fixture.h"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "document/dropped_files.h"
#include "interaction/view_menus.h"
#include "os/main_thread_posts.h"
#include "platform/key_state.h"
#include "platform/panel_cursor.h"
#include "platform/settings.h"
#include "scripteditor/install_scripteditor_hooks.h"
#include "scripteditor/ripscript_export.h"
#include "scripteditor/ripscript_import.h"
#include "scripteditor/ripscript_package.h"
#include "scripteditor/ripscript_restart.h"
#include "shell/file_panels.h"
#include "shell/scripteditor_hooks.h"
#include "view/text_fitting.h"

namespace {

using namespace script_test;

// A package assembled field by field.
class PackageBytes {
public:
    // Appends each UTF-16 unit and then one zero unit, with no length in front, so "Tool" takes 10
    // bytes and an empty text just the two zero bytes.
    PackageBytes& Text(std::u16string_view text) {
        for (const char16_t unit : text) Unit(unit);
        Unit(0);
        return *this;
    }
    // The numeric methods copy the value as it lies in memory, so the byte order is the machine's
    // own. The byte-for-byte test expects the low byte first, as in 01 00 for format 1.
    PackageBytes& UInt16(uint16_t value) { return Raw(&value, 2); }
    PackageBytes& Float(float value) { return Raw(&value, 4); }
    PackageBytes& Int32(int32_t value) { return Raw(&value, 4); }
    PackageBytes& Bytes(const std::string& bytes) { return Raw(bytes.data(), bytes.size()); }
    // The size comes first and counts only the content bytes, not the name. Entry with empty
    // content would begin with the same four zero bytes as Int32(0), which the tests write as the
    // end marker.
    PackageBytes& Entry(std::u16string_view name, const std::string& content) {
        return Int32(static_cast<int32_t>(content.size())).Text(name).Bytes(content);
    }
    // Header, format, API version, Version and folder name.
    static PackageBytes Head(std::u16string_view version, std::u16string_view folder, uint16_t format = 1,
                             float api = 1.01f, std::u16string_view header = u"Sonabelle RipScript") {
        PackageBytes package;
        package.Text(header).UInt16(format).Float(api).Text(version).Text(folder);
        return package;
    }
    // The reference points into this object, so it is valid only while the package lives and is
    // not appended to.
    const std::string& Data() const { return bytes_; }

private:
    PackageBytes& Unit(char16_t unit) { return Raw(&unit, 2); }
    PackageBytes& Raw(const void* data, size_t size) {
        bytes_.append(static_cast<const char*>(data), size);
        return *this;
    }
    std::string bytes_;
};

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// must tell the two apart has to check for existence as well.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every path under the folder with its kind and content (links not followed).
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        // The status of the link itself is taken, so a link is recorded by its target text and the
        // file it points to is never read.
        const fs::file_status status = it->symlink_status();
        const std::string key = fs::relative(it->path(), folder).string();
        if (fs::is_symlink(status)) {
            tree[key] = "link:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_regular_file(status)) {
            // Only regular files are opened. Opening a pipe here would block until something wrote
            // to it.
            tree[key] = "file:" + ReadAll(it->path());
        } else {
            // Whatever is neither link nor regular file lands here, and empty folders get a key
            // too, so a comparison of two trees also notices a folder left behind.
            tree[key] = "folder";
        }
    }
    return tree;
}

// The tree with each content as a hash, for trees too big to print.
std::map<std::string, size_t> Digest(const std::map<std::string, std::string>& tree) {
    std::map<std::string, size_t> digest;
    // The hashes are compared only with others made in the same process, which is as far as
    // std::hash promises equal results for equal content.
    for (const auto& [path, content] : tree) digest[path] = std::hash<std::string>()(content);
    return digest;
}

std::string Version(const std::string& version) { return "\"\"\"\nVersion: " + version + "\n\"\"\"\n"; }

// Looks only at the direct children of the RipScripts folder, where an unfinished import keeps its
// files under a name starting with ".import-".
bool HasStagingFolder() {
    for (const auto& entry : fs::directory_iterator(RipScriptsFolder())) {
        if (entry.path().filename().string().starts_with(".import-")) return true;
    }
    return false;
}

// The editor's calls that the import makes, recorded.
struct EditorRecord {
    std::vector<int32_t> saved;
    std::vector<int32_t> closed;
    bool windowVisible = false;
};
// The hooks set in SetUp capture nothing, so they reach the record through this static. It
// outlives a single test, which is why SetUp clears it.
EditorRecord& Editor() {
    static EditorRecord record;
    return record;
}

class HeldKeys : public KeyStateSource {
public:
    bool IsVirtualKeyDown(int32_t key) const override { return key == held; }
    bool IsFrontProcess() const override { return true; }
    // One key at most is down at a time, and -1 stands for no key held.
    int32_t held = -1;
};

class RipScriptPackageTest : public RipScriptStoreTest {
protected:
    void SetUp() override {
        RipScriptStoreTest::SetUp();
        InstallAlertBackend(&answers_);
        // The hooks are installed before the assignments below, which replace single entries; in
        // the other order the installation could overwrite the recording ones.
        InstallScriptEditorHooksKeepingEditorCalls();
        Editor() = {};
        ScriptingEditorHooks& hooks = scriptingEditorHooks();
        hooks.SaveRipScriptEditorFiles = [](int32_t id) { Editor().saved.push_back(id); };
        hooks.CloseRipScriptDocuments = [](int32_t id, const Text16*) {
            Editor().closed.push_back(id);
            return true;
        };
        hooks.EditorWindowIsVisible = [] { return Editor().windowVisible; };
        SetKeyStateSource(&keys_);
        fs::remove_all(Outside());
        fs::create_directories(Outside());
        // This file and the one in Rips lie outside the RipScripts folder but inside Home(), so a
        // snapshot of Home() shows whether an import changed or removed them.
        WriteFile(Outside() / "sentinel", "keep");
        WriteFile(RipScriptsFolder() / ".." / "Rips" / "sentinel.rip", "rip");
    }
    // The key source, the alert backend and the two replaceable system calls outlive the fixture,
    // while keys_ and answers_ are its members. They are unhooked here, before the members are
    // destroyed, and a test that ends early still leaves the real calls in place for the next one.
    void TearDown() override {
        SetKeyStateSource(nullptr);
        RipScriptExtractWriteCall() = savedWrite_;
        RipScriptStagedMoveCall() = savedMove_;
        InstallAlertBackend(nullptr);
        ViewMenus = {};
        fs::remove_all(Outside());
        fs::remove(PackagePath());
        RipScriptStoreTest::TearDown();
    }

    static fs::path Outside() { return Home() / "outside"; }
    static fs::path PackagePath() { return Home() / "package.ripscript"; }
    static fs::path Folder(const std::string& name) { return RipScriptsFolder() / name; }

    // The package goes through a real file, so each call overwrites PackagePath(). A test that
    // imports a path of its own has to write that file after its last use of this helper.
    bool Import(const PackageBytes& package, bool silent) {
        WriteFile(PackagePath(), package.Data());
        const std::u16string path = Utf8ToU16(PackagePath().string());
        return ImportRipScript(path.c_str(), silent);
    }

    bool Export(const std::string& folder, const fs::path& to) {
        // The tests change the folders on disk directly, so the list is rebuilt first to give the
        // script a record and an id.
        RebuildRipScriptList(false, false);
        const SBRipScript* record = Script(Utf8ToU16(folder));
        // False can also mean that the script was not in the list and no export was tried, so a
        // test of a failed export should check the message too.
        if (record == nullptr) return false;
        const std::u16string path = Utf8ToU16(to.string());
        return ExportRipScript(path.c_str(), static_cast<int32_t>(record->id));
    }

    // The texts shown so far, as RunAlert split them joined again.
    std::vector<std::u16string> Shown() const {
        std::vector<std::u16string> texts;
        for (const AlertRequest& request : answers_.Requests()) {
            texts.push_back(request.informativeText.empty() ? request.message
                                                            : request.message + u"\n\n" + request.informativeText);
        }
        return texts;
    }

    // The installed "Tool" at the version with a second file, and the list
    // rebuilt.
    void InstallTool(const std::string& version, const std::string& extra = "old helper") {
        AddScript("Tool", Version(version));
        WriteFile(Folder("Tool") / "helper.py", extra);
        RebuildRipScriptList(false, false);
    }

    // Holds the same two file names that InstallTool writes, but with "new helper" in place of
    // "old helper", so the content of helper.py tells which of the two is in the folder.
    static PackageBytes ToolPackage(const std::u16string& version) {
        PackageBytes package = PackageBytes::Head(version, u"Tool");
        package.Entry(u"run.py", Version(U16ToUtf8(version))).Entry(u"helper.py", "new helper").Int32(0);
        return package;
    }

    ScriptedAlertBackend answers_;
    HeldKeys keys_;
    // Both calls are read while the fixture is constructed, before a test body can replace them,
    // so TearDown puts back what was there at the start.
    const ExtractWriteCall savedWrite_ = RipScriptExtractWriteCall();
    const StagedMoveCall savedMove_ = RipScriptStagedMoveCall();
};

// Files directly in a folder in the order the folder lists them.
std::vector<std::string> ListedFiles(const fs::path& folder) {
    std::vector<std::string> names;
    DIR* handle = opendir(folder.c_str());
    while (const dirent* entry = readdir(handle)) {
        // Skips "." and ".." along with hidden files, which the export does not carry either.
        if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    }
    closedir(handle);
    return names;
}

TEST_F(RipScriptPackageTest, TheExportWritesTheFormatByteForByteAndTheImportGivesTheFilesBack) {
    const std::string run = Version("1.5") + "def ripscript():\n    pass\n";
    AddScript("Tool", run);
    WriteFile(Folder("Tool") / "notes.txt", "two\nlines\n");
    const std::map<std::string, std::string> contents = {{"run.py", run}, {"notes.txt", "two\nlines\n"}};

    PackageBytes golden;
    // The length is given because the literal is full of zero bytes and would otherwise end after
    // the "S". The header has 19 characters and a terminator, so 20 units of 2 bytes make 40.
    golden.Bytes(std::string("S\0o\0n\0a\0b\0e\0l\0l\0e\0 \0R\0i\0p\0S\0c\0r\0i\0p\0t\0\0\0", 40));
    // Format 1, then the API version 1.01 as a float: its bits are 3F8147AE, stored low byte
    // first. Spelling the bytes out keeps the check independent of the numeric methods of
    // PackageBytes.
    golden.Bytes(std::string("\x01\x00", 2)).Bytes(std::string("\xAE\x47\x81\x3F", 4)).Text(u"1.5").Text(u"Tool");
    // The entries must follow the order in which the folder lists its files, which is neither
    // sorted nor fixed, so the expected package is built from the same listing.
    for (const std::string& name : ListedFiles(Folder("Tool"))) golden.Entry(Utf8ToU16(name), contents.at(name));
    golden.Int32(0);

    ASSERT_TRUE(Export("Tool", PackagePath()));
    EXPECT_EQ(ReadAll(PackagePath()), golden.Data());
    // The export asks the editor once to save this script's files, so that unsaved edits can reach
    // the package.
    EXPECT_EQ(Editor().saved, std::vector<int32_t>{static_cast<int32_t>(Script(u"Tool")->id)});
    EXPECT_TRUE(Shown().empty());

    // With the folder and the records gone, the silent import finds no installed version that
    // could make it refuse.
    fs::remove_all(Folder("Tool"));
    FreeRipScriptRecords();
    ASSERT_TRUE(Import(golden, true));
    EXPECT_EQ(Tree(Folder("Tool")), (std::map<std::string, std::string>{{"notes.txt", "file:two\nlines\n"},
                                                                         {"run.py", "file:" + run}}));
}

TEST_F(RipScriptPackageTest, TheExportCarriesOnlyTheScriptsOwnNonEmptyRegularFiles) {
    AddScript("Tool");
    WriteFile(Folder("Tool") / "other.txt", "other");
    // The settings belong to the user and stay out of the package. The mixed case shows that the
    // name is matched without regard to case.
    WriteFile(Folder("Tool") / "Settings.JSON", "{}");
    WriteFile(Folder("Tool") / "__pycache__" / "x.pyc", "compiled");
    WriteFile(Folder("Tool") / ".hidden", "hidden");
    // An entry for an empty file would start with size 0 and so read as the end of the package,
    // hiding the entries after it.
    WriteFile(Folder("Tool") / "empty.txt", "");
    // Opening a pipe that nobody writes to blocks, so an export that did not check the kind of
    // file first would hang here.
    ASSERT_EQ(mkfifo((Folder("Tool") / "pipe").c_str(), 0600), 0);
    fs::create_symlink(Outside() / "sentinel", Folder("Tool") / "link.txt");

    ASSERT_TRUE(Export("Tool", PackagePath()));
    // The package is examined by installing it into an empty place: whatever the export carried
    // shows up in the tree, and nothing else can.
    fs::remove_all(Folder("Tool"));
    FreeRipScriptRecords();
    const std::u16string path = Utf8ToU16(PackagePath().string());
    ASSERT_TRUE(ImportRipScript(path.c_str(), true));
    EXPECT_EQ(Tree(Folder("Tool")), (std::map<std::string, std::string>{
                                        {"other.txt", "file:other"},
                                        {"run.py", "file:def ripscript():\n    pass\n"}}));
}

TEST_F(RipScriptPackageTest, AFailedExportSaysSoAndLeavesTheFileThatWasThere) {
    AddScript("Tool");
    // A name that is not UTF-8 cannot be carried to another computer.
    WriteFile(Folder("Tool") / "bad\xff.txt", "bytes");
    WriteFile(PackagePath(), "previous package");
    EXPECT_FALSE(Export("Tool", PackagePath()));
    EXPECT_EQ(ReadAll(PackagePath()), "previous package");
    EXPECT_EQ(Shown(), std::vector<std::u16string>{
                           u"RipScript could not be exported as one of the files could not be accessed."});

    // The badly named file is still in the folder, yet the message is about the destination, so an
    // unusable destination is reported ahead of an unusable file. The missing parent folder is not
    // created.
    EXPECT_FALSE(Export("Tool", Outside() / "missing" / "x.ripscript"));
    EXPECT_FALSE(fs::exists(Outside() / "missing"));
    EXPECT_EQ(Shown().back(), u"The RipScript could not be exported to '" +
                                  Utf8ToU16((Outside() / "missing" / "x.ripscript").string()) + u"'.");
}

TEST_F(RipScriptPackageTest, AnExportCutShortByTheFileSizeLimitKeepsTheOldPackage) {
    AddScript("Tool");
    WriteFile(Folder("Tool") / "big.bin", std::string(200000, 'x'));
    const std::string previous(1000, 'p');
    WriteFile(PackagePath(), previous);
    // The list and the id are prepared before the fork, so the child has only the export itself to
    // do under the size limit.
    RebuildRipScriptList(false, false);
    const int32_t id = static_cast<int32_t>(Script(u"Tool")->id);
    const fs::path reports = Home() / "child-stderr";
    // The limit is set in a child because it holds for the whole process and, with the hard limit
    // lowered too, an ordinary process could not raise it again.
    const pid_t child = fork();
    if (child == 0) {
        // A forked child is no main thread: its messages go to standard error.
        if (freopen(reports.c_str(), "w", stderr) == nullptr) _exit(2);
        // By default this signal ends the process when a file grows past the limit. Ignored, it
        // lets the write fail with an error that the export has to handle.
        signal(SIGXFSZ, SIG_IGN);
        // The script's big.bin has 200000 bytes, so the package passes 4096 bytes long before it
        // is complete.
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::u16string path = Utf8ToU16(PackagePath().string());
        const bool exported = ExportRipScript(path.c_str(), id);
        // _exit does not flush the standard streams, so the message is pushed out by hand. _exit
        // is used so that the child does not run the exit handlers it inherited from the test
        // program.
        fflush(stderr);
        _exit(exported ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Status 0 means that the export returned false, 1 that it claimed success and 2 that the
    // report file could not be opened. A child ended by a signal fails the check as well.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The 1000 old bytes are still whole, so the new package is not written over the old file in
    // place.
    EXPECT_EQ(ReadAll(PackagePath()), previous);
    EXPECT_NE(ReadAll(reports).find("The RipScript could not be exported to '" + PackagePath().string() + "'."),
              std::string::npos);
    fs::remove(reports);
}

// A case gives only the head of the package; the loop adds the same two entries to each. The value
// "incomplete" in installed is no version but asks for a folder without run.py.
struct ReaderCase {
    const char* what;
    PackageBytes head;
    bool silent;
    const char* installed;  // the installed Tool's Version, null for none
    // Button numbers in the order the boxes appear: 0 agrees to the overwrite, 1 declines it.
    std::vector<int> answers;
    bool installs;
    std::vector<std::u16string> shown;
};

TEST_F(RipScriptPackageTest, TheReaderAcceptsWhatItKnowsAndAsksBeforeReplacing) {
    const std::u16string older = u"An older version (v1.00) of this RipScript (v2.00) already exists.\n\n"
                                 u"Would you like to overwrite it?";
    const std::u16string same = u"This RipScript already exists.\n\nWould you like to overwrite it?";
    const std::u16string newer = u"A newer version (v3.00) of this RipScript (v2.00) already exists.\n\n"
                                 u"Are you sure you would like to overwrite it?";
    const std::u16string incomplete = u"The incomplete folder for this RipScript already exists.\n\n"
                                      u"Would you like to overwrite it?";
    const std::u16string api = u"This RipScript was saved from a version of Sonabelle uisng a newer RipScript API "
                               u"(v1.02) than this one (v1.01) and may not run correctly.";
    // A silent import shows nothing and decides by itself: it installs over an older version or an
    // incomplete folder, and refuses when the same or a newer version is installed or the package
    // has a newer API version.
    const ReaderCase cases[] = {
        {"header in other case", PackageBytes::Head(u"2", u"Tool", 1, 1.01f, u"SONABELLE ripscript"), true, nullptr,
         {}, true, {}},
        {"format 0", PackageBytes::Head(u"2", u"Tool", 0), true, nullptr, {}, true, {}},
        {"format 2", PackageBytes::Head(u"2", u"Tool", 2), false, nullptr, {}, false,
         {u"This RipScript is too new for this version of Sonabelle."}},
        {"other header", PackageBytes::Head(u"2", u"Tool", 1, 1.01f, u"Sonabelle Rip"), false, nullptr, {}, false,
         {u"This file is not recognized or is corrupted and cannot be opened."}},
        {"api 1.02 warns", PackageBytes::Head(u"2", u"Tool", 1, 1.02f), false, nullptr, {0}, true, {api}},
        {"api 1.02 silent", PackageBytes::Head(u"2", u"Tool", 1, 1.02f), true, nullptr, {}, false, {}},
        {"older installed, yes", PackageBytes::Head(u"2", u"Tool"), false, "1", {0}, true, {older}},
        {"older installed, no", PackageBytes::Head(u"2", u"Tool"), false, "1", {1}, false, {older}},
        {"same installed, yes", PackageBytes::Head(u"2", u"Tool"), false, "2", {0}, true, {same}},
        {"same installed, no", PackageBytes::Head(u"2", u"Tool"), false, "2", {1}, false, {same}},
        {"newer installed, yes", PackageBytes::Head(u"2", u"Tool"), false, "3", {0}, true, {newer}},
        {"newer installed, no", PackageBytes::Head(u"2", u"Tool"), false, "3", {1}, false, {newer}},
        {"incomplete folder, yes", PackageBytes::Head(u"2", u"Tool"), false, "incomplete", {0}, true, {incomplete}},
        {"incomplete folder, no", PackageBytes::Head(u"2", u"Tool"), false, "incomplete", {1}, false, {incomplete}},
        {"silent over incomplete", PackageBytes::Head(u"2", u"Tool"), true, "incomplete", {}, true, {}},
        {"silent over older", PackageBytes::Head(u"2", u"Tool"), true, "1", {}, true, {}},
        {"silent over same", PackageBytes::Head(u"2", u"Tool"), true, "2", {}, false, {}},
        {"silent over newer", PackageBytes::Head(u"2", u"Tool"), true, "3", {}, false, {}},
    };
    for (const ReaderCase& test : cases) {
        SCOPED_TRACE(test.what);
        // The object is assigned in place, so its address stays the same and the backend
        // registered in SetUp remains valid.
        answers_ = ScriptedAlertBackend();
        FreeRipScriptRecords();
        EmptyFolder(RipScriptsFolder());
        if (test.installed != nullptr && std::string(test.installed) == "incomplete") {
            WriteFile(Folder("Tool") / "helper.py", "no run file");
        } else if (test.installed != nullptr) {
            // The helper's text differs from both "old helper" and "new helper", so an overwrite
            // cannot be mistaken for the user's file being kept.
            InstallTool(test.installed, "edited by the user");
        }
        // Taken once the case's folder is installed and before the import, so a refusal can be
        // checked against exactly what the user had.
        const std::map<std::string, std::string> before = Tree(RipScriptsFolder());
        for (const int answer : test.answers) answers_.ScriptAnswer(answer);
        PackageBytes package = test.head;
        package.Entry(u"run.py", Version("2")).Entry(u"helper.py", "new helper").Int32(0);

        EXPECT_EQ(Import(package, test.silent), test.installs);
        EXPECT_EQ(Shown(), test.shown);
        if (test.installs) {
            EXPECT_EQ(ReadAll(Folder("Tool") / "helper.py"), "new helper");
        } else {
            EXPECT_EQ(Tree(RipScriptsFolder()), before);
        }
        EXPECT_FALSE(HasStagingFolder());
    }
}

TEST_F(RipScriptPackageTest, ALockedNewerScriptIsNeverOverwrittenAndTheEditorLetsGoOfAReplacedOne) {
    InstallTool("3");
    // The lock is set on the record in memory; nothing on disk says that the script is locked.
    Script(u"Tool")->flags |= kRipScriptLocked;
    const std::map<std::string, std::string> before = Tree(RipScriptsFolder());
    EXPECT_FALSE(Import(ToolPackage(u"2"), false));
    EXPECT_EQ(Shown(), std::vector<std::u16string>{
                           u"A newer, locked version of this RipScript already exists, and cannot be overwritten."});
    EXPECT_EQ(Tree(RipScriptsFolder()), before);
    const int32_t id = static_cast<int32_t>(Script(u"Tool")->id);
    // Even the refused import had the editor save its files, but it closed no documents. Documents
    // are closed only when the script is really replaced, as the import of version 4 below does.
    EXPECT_EQ(Editor().saved, std::vector<int32_t>{id});
    EXPECT_TRUE(Editor().closed.empty());

    EXPECT_TRUE(Import(ToolPackage(u"4"), false));
    EXPECT_EQ(Editor().closed, std::vector<int32_t>{id});
}

// There is no field for the result, since each case must be refused. The texts are those of the
// import that may ask; the silent one after it must add none.
struct HostileCase {
    const char* what;
    PackageBytes package;
    std::vector<std::u16string> shown;
};

PackageBytes WithEntries(std::u16string_view folder, const std::vector<std::pair<std::u16string, std::string>>& files) {
    // Version 9 is above the "1" that the tests install, so a package built here always counts as
    // newer than that Tool.
    PackageBytes package = PackageBytes::Head(u"9", folder);
    for (const auto& [name, content] : files) package.Entry(name, content);
    package.Int32(0);
    return package;
}

std::u16string OlderToolQuestion() {
    // The version quoted for the package comes from its head, not from run.py: packages whose
    // run.py says 2 are still announced as v9.00.
    return u"An older version (v1.00) of this RipScript (v9.00) already exists.\n\nWould you like to overwrite it?";
}

// The message names the script's folder even when it is a file name inside the package that was
// refused.
std::u16string NameRefused(std::u16string_view name) {
    return u"This RipScript cannot be installed because its name '" + std::u16string(name) +
           u"' or the name of one of its files is not allowed.";
}

TEST_F(RipScriptPackageTest, AHostilePackageIsRefusedAndTouchesNothing) {
    // Code 2 covers content that ends early or cannot be written, code 1 a name that occurs twice.
    const std::u16string truncated = u"There was a problem extracting the RipScript contents (2).";
    const std::u16string repeated = u"There was a problem extracting the RipScript contents (1).";
    const std::pair<std::u16string, std::string> run = {u"run.py", "print('x')\n"};
    // Half of a surrogate pair is a valid UTF-16 unit but has no UTF-8 form, so it cannot become a
    // file name.
    const std::u16string lone(1, u'\xD800');
    std::vector<HostileCase> cases;
    // Besides the empty, hidden and path-like names, json is the name of a module in Python's
    // standard library, which a script folder must not share.
    for (const std::u16string& folder : std::vector<std::u16string>{u"", u".", u"..", u".x", u"a/b", u"json", u"sonabelle_additions", lone}) {
        cases.push_back({"folder name", WithEntries(folder, {run}), {NameRefused(folder)}});
    }
    // The bad name sits in the second entry, after a good run.py, and no question appears although
    // Tool is installed. The names of the whole package are thus checked before anything is asked
    // or extracted. The name of 256 units is one longer than the usual limit of 255 bytes.
    for (const std::u16string& file : std::vector<std::u16string>{u"", u".", u"..", u"../x", u"a/../../x", u"/abs/x", u".bashrc",
                                      std::u16string(256, u'a'), lone}) {
        cases.push_back({"file name", WithEntries(u"Tool", {run, {file, "evil"}}), {NameRefused(u"Tool")}});
    }
    // Well formed up to the extraction: the question comes first.
    cases.push_back({"repeated name", WithEntries(u"Tool", {run, run}), {OlderToolQuestion(), repeated}});
    PackageBytes negative = PackageBytes::Head(u"9", u"Tool");
    // Unlike the repeated name, the faulty sizes below are reported without the overwrite
    // question, so the sizes are also checked before the user is asked.
    negative.Int32(-1).Text(u"run.py").Bytes("abc").Int32(0);
    cases.push_back({"negative size", negative, {truncated}});
    PackageBytes pastEnd = PackageBytes::Head(u"9", u"Tool");
    // The entry claims 100 bytes, but only 10 bytes of text and the 4 of the end marker follow.
    pastEnd.Int32(100).Text(u"run.py").Bytes("only a few").Int32(0);
    cases.push_back({"size past the end", pastEnd, {truncated}});
    PackageBytes largest = PackageBytes::Head(u"9", u"Tool");
    // The largest 32-bit size, with 10 bytes behind it. Adding it to a 32-bit position would
    // overflow, so the check has to compare it with what is left in the file.
    largest.Int32(INT32_MAX).Text(u"run.py").Bytes("ten bytes!");
    cases.push_back({"largest size", largest, {truncated}});
    PackageBytes noEnd = PackageBytes::Head(u"9", u"Tool");
    // The entry itself is complete, but the file ends where the next size or the end marker should
    // be.
    noEnd.Entry(u"run.py", "print('x')\n");
    cases.push_back({"no end marker", noEnd, {truncated}});

    InstallTool("1");
    // The snapshot covers the whole of Home(), including the two sentinel files, so a file written
    // outside the RipScripts folder is noticed as well.
    const std::map<std::string, std::string> before = Tree(Home());
    for (const HostileCase& test : cases) {
        // Many cases share a description, so the index in the vector is added to tell which one
        // failed.
        SCOPED_TRACE(std::string(test.what) + " " + std::to_string(&test - cases.data()));
        answers_ = ScriptedAlertBackend();
        // The asking import runs first and the requests are not cleared in between, so the same
        // expected list also proves that the silent import showed nothing.
        for (const bool silent : {false, true}) {
            EXPECT_FALSE(Import(test.package, silent));
            EXPECT_EQ(Shown(), test.shown);
            // The package lies in Home() but was not there when the snapshot was taken, so it has
            // to go before the trees are compared.
            fs::remove(PackagePath());
            EXPECT_EQ(Tree(Home()), before);
        }
    }
}

TEST_F(RipScriptPackageTest, AnImportStoppedAtAnyEntryLeavesTheInstalledScriptAsItWas) {
    InstallTool("1");
    const std::map<std::string, std::string> before = Tree(Folder("Tool"));
    PackageBytes package = WithEntries(u"Tool", {{u"run.py", Version("2")}, {u"a.py", "a"}, {u"b.py", "b"}});
    // The lambda below captures nothing, so the counter it uses has to be static.
    static int writesLeft = 0;
    RipScriptExtractWriteCall() = [](int file, const void* bytes, size_t count) -> ssize_t {
        // The counter is tested before it is lowered: with failing at 1 the first write sees 1 and
        // succeeds, and the second sees 0 and fails as if the disk were full. The values 0 to 2
        // thus stop the import at different points of the three-entry package.
        if (writesLeft-- == 0) {
            errno = ENOSPC;
            return -1;
        }
        return write(file, bytes, count);
    };
    for (int failing = 0; failing < 3; ++failing) {
        answers_ = ScriptedAlertBackend();
        writesLeft = failing;
        EXPECT_FALSE(Import(package, false)) << failing;
        // No answer is scripted, yet the extraction error follows the question, so the unanswered
        // box counted as a yes.
        EXPECT_EQ(Shown(), (std::vector<std::u16string>{
                               OlderToolQuestion(), u"There was a problem extracting the RipScript contents (2)."}));
        EXPECT_EQ(Tree(Folder("Tool")), before) << failing;
        EXPECT_FALSE(HasStagingFolder());
    }
}

TEST_F(RipScriptPackageTest, AnImportKilledAnywhereLeavesTheOldScriptOrTheNewOneAndTheNextClearsItsLeftovers) {
    InstallTool("1");
    const std::map<std::string, size_t> oldTree = Digest(Tree(Folder("Tool")));
    std::vector<std::pair<std::u16string, std::string>> files = {{u"run.py", Version("2")}};
    // Eight files of 300000 bytes, from 'a' to 'h', make about 2.4 MB, which gives the extraction
    // enough work for a kill to land in the middle. They are also why digests are compared instead
    // of contents.
    for (int i = 0; i < 8; ++i) files.push_back({u"part" + Utf8ToU16(std::to_string(i)), std::string(300000, 'a' + i)});
    WriteFile(PackagePath(), WithEntries(u"Tool", files).Data());
    std::map<std::string, std::string> newFiles;
    for (const auto& [name, content] : files) newFiles[U16ToUtf8(name)] = "file:" + content;
    const std::map<std::string, size_t> newTree = Digest(newFiles);

    // The fixed seed repeats the same delays in each run of the test, though where a kill lands
    // still depends on scheduling.
    std::mt19937 random(442);
    int sawOld = 0;
    int sawNew = 0;
    for (int run = 0; run < 50; ++run) {
        const pid_t child = fork();
        if (child == 0) {
            const std::u16string path = Utf8ToU16(PackagePath().string());
            _exit(ImportRipScript(path.c_str(), true) ? 0 : 1);
        }
        // Waits between 0 and 40 milliseconds, so that some children are stopped early and others
        // late or after they have finished.
        usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(random));
        // SIGKILL cannot be caught, so the child gets no chance to clean up. If it has already
        // exited, its process id stays reserved until waitpid, and the signal cannot hit another
        // process.
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        const std::map<std::string, size_t> now = Digest(Tree(Folder("Tool")));
        // Only the script's own folder must be whole, old or new. Staging folders left by killed
        // children are allowed here and are checked after the loop.
        ASSERT_TRUE(now == oldTree || now == newTree) << "run " << run;
        (now == oldTree ? sawOld : sawNew) += 1;
        if (now == newTree) {
            // After a completed import the old script is put back with exactly the contents
            // InstallTool gave it; otherwise the next run would not match oldTree.
            fs::remove_all(Folder("Tool"));
            WriteFile(Folder("Tool") / "run.py", Version("1"));
            WriteFile(Folder("Tool") / "helper.py", "old helper");
        }
    }
    EXPECT_GT(sawOld + sawNew, 0);
    // The leftover holds a subfolder with a file, so clearing it takes a recursive removal and not
    // just that of an empty folder.
    fs::create_directories(RipScriptsFolder() / ".import-stale" / "sub");
    WriteFile(RipScriptsFolder() / ".import-stale" / "sub" / "x", "left");
    const std::u16string path = Utf8ToU16(PackagePath().string());
    EXPECT_TRUE(ImportRipScript(path.c_str(), true));
    EXPECT_EQ(Digest(Tree(Folder("Tool"))), newTree);
    EXPECT_FALSE(HasStagingFolder());

    // The start-up restore clears them too.
    fs::create_directories(RipScriptsFolder() / ".import-killed");
    RestoreRipScripts({});
    EXPECT_FALSE(HasStagingFolder());
}

TEST_F(RipScriptPackageTest, WithoutOneStepRenamesTheScriptIsStillReplacedWholeOrLeftAlone) {
    RipScriptStagedMoveCall() = [](const char*, const char*, unsigned int) {
        // With EINVAL the import takes it that the one-step move is not available and puts the
        // folder in place another way, both over an installed script and for a new one.
        errno = EINVAL;
        return -1;
    };
    InstallTool("1");
    EXPECT_TRUE(Import(ToolPackage(u"2"), true));
    EXPECT_EQ(Tree(Folder("Tool")), (std::map<std::string, std::string>{{"helper.py", "file:new helper"},
                                                                         {"run.py", "file:" + Version("2")}}));
    EXPECT_TRUE(Import(WithEntries(u"Fresh", {{u"run.py", "print(1)\n"}}), true));
    EXPECT_EQ(ReadAll(Folder("Fresh") / "run.py"), "print(1)\n");
    EXPECT_FALSE(HasStagingFolder());

    // Any other refusal of the move leaves the installed script as it was.
    RipScriptStagedMoveCall() = [](const char*, const char*, unsigned int) {
        // EACCES does not mean that the move is unavailable, so the import does not try the other
        // way but reports the failure and removes its staging folder.
        errno = EACCES;
        return -1;
    };
    // Version 2 is installed by now, so the list is rebuilt before version 3 is offered.
    RebuildRipScriptList(false, false);
    EXPECT_FALSE(Import(ToolPackage(u"3"), false));
    EXPECT_EQ(Shown().back(), u"The existing RipScript could not be removed.");
    EXPECT_EQ(ReadAll(Folder("Tool") / "run.py"), Version("2"));
    EXPECT_FALSE(HasStagingFolder());
}

TEST_F(RipScriptPackageTest, TheUsersSettingsSurviveANewerPackage) {
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent);
        FreeRipScriptRecords();
        EmptyFolder(RipScriptsFolder());
        InstallTool("1");
        // The package has no settings.json, so the file survives only if the import carries it
        // over from the old folder. The new helper.py shows that the rest was really replaced.
        WriteFile(Folder("Tool") / "settings.json", "{\"volume\": 3}");
        EXPECT_TRUE(Import(ToolPackage(u"2"), silent));
        EXPECT_EQ(ReadAll(Folder("Tool") / "settings.json"), "{\"volume\": 3}");
        EXPECT_EQ(ReadAll(Folder("Tool") / "helper.py"), "new helper");
    }
}

TEST_F(RipScriptPackageTest, AnOpenedImportShowsTheNewScriptInTheMenuAndTheEditor) {
    AddScript("Other");
    WriteFile(Folder("Grouped") / "run.py", "\"\"\"\nCategory: Tools\n\"\"\"\n");
    // Holding Command during an import that is not silent makes it open the new script in the
    // editor, even though the editor window is not visible.
    keys_.held = kKeyCommand;
    class MeasuringProbe : public ScriptedAlertBackend {
    public:
        int RunModal(const AlertRequest& request) override {
            // Reads the flag at the moment the box is up; after the import it is already back to
            // false and would prove nothing.
            suspended.push_back(TextMeasuringSuspended);
            return ScriptedAlertBackend::RunModal(request);
        }
        std::vector<bool> suspended;
    } probe;
    // The probe lives on the stack, so the fixture's backend is registered again before the test
    // ends. Until then the boxes go to the probe and Shown() sees none of them.
    InstallAlertBackend(&probe);
    WriteFile(PackagePath(), WithEntries(u"Fresh", {{u"run.py", "print(1)\n"}}).Data());
    const std::u16string path = Utf8ToU16(PackagePath().string());
    ASSERT_TRUE(ImportRipScript(path.c_str(), false));
    ViewMenu& menu = ViewMenus[kRipScriptsMenu];
    int32_t fresh = -1;
    for (int32_t item = 1; item < menu.count; ++item) {
        if (Text16View(menu.items[item].title) == u"Fresh") fresh = item;
    }
    ASSERT_GE(fresh, 0);
    EXPECT_NE(menu.items[fresh].flags & kMenuItemBold, 0);
    const SBRipScript* record = Script(u"Fresh");
    ASSERT_NE(record, nullptr);
    // The fixture records here what the editor was asked to show, so one entry with the script's
    // id and the path of run.py proves that it was opened.
    ASSERT_EQ(editor_.editorErrors.size(), 1u);
    EXPECT_EQ(editor_.editorErrors[0].scriptId, static_cast<int32_t>(record->id));
    EXPECT_EQ(editor_.editorErrors[0].file, Utf8ToU16(Folder("Fresh").string()) + u"/run.py");
    EXPECT_FALSE(TextMeasuringSuspended);

    // Inside a category: the owning item bold too and its submenu opened;
    // the question box comes up with measuring suspended.
    keys_.held = -1;
    // Grouped is already installed, so this import asks before it overwrites.
    probe.ScriptAnswer(0);
    WriteFile(PackagePath(), WithEntries(u"Grouped", {{u"run.py", "\"\"\"\nCategory: Tools\n\"\"\"\n"}}).Data());
    ASSERT_TRUE(ImportRipScript(path.c_str(), false));
    // Exactly one value: the first import, of a script that was not there, showed no box.
    EXPECT_EQ(probe.suspended, std::vector<bool>{true});
    EXPECT_FALSE(TextMeasuringSuspended);
    // Without the key and with the editor window hidden, the second import does not open the
    // script, so the count stays at 1.
    EXPECT_EQ(editor_.editorErrors.size(), 1u);
    ViewMenuItem* owner = nullptr;
    for (int32_t item = 1; item < menu.count; ++item) {
        // Tools is the one category the test creates, so the item with a submenu is its owner.
        if (menu.items[item].submenu != nullptr) owner = &menu.items[item];
    }
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(owner->flags & kMenuItemBold, 0);
    EXPECT_EQ(OpenSubmenuMenu, owner->submenu);
    bool grouped = false;
    for (int32_t item = 1; item < owner->submenu->count; ++item) {
        const ViewMenuItem& inner = owner->submenu->items[item];
        if (Text16View(inner.title) == u"Grouped") grouped = (inner.flags & kMenuItemBold) != 0;
    }
    EXPECT_TRUE(grouped);
    InstallAlertBackend(&answers_);
}

TEST_F(RipScriptPackageTest, AnInstalledFolderWithoutRunFileCannotBeOpenedInTheEditor) {
    // A visible editor window also makes the import open the script in the editor, without a key
    // held.
    Editor().windowVisible = true;
    // False does not mean that nothing was installed: the files are in place, and only the opening
    // in the editor failed for want of a run.py.
    EXPECT_FALSE(Import(WithEntries(u"Parts", {{u"helper.py", "x = 1\n"}}), false));
    EXPECT_EQ(ReadAll(Folder("Parts") / "helper.py"), "x = 1\n");
    EXPECT_EQ(Shown(), std::vector<std::u16string>{u"Cannot find RipScript to edit."});
    EXPECT_TRUE(editor_.editorErrors.empty());
}

TEST_F(RipScriptPackageTest, ADroppedPackageIsInstalledThroughTheOpenerOfPendingFiles) {
    WriteFile(PackagePath(), WithEntries(u"Dropped", {{u"run.py", "print(1)\n"}}).Data());
    const std::u16string path = Utf8ToU16(PackagePath().string());
    // The list of pending files is shared by the whole process, so it is emptied before the test
    // and again at its end.
    ClearPendingFiles();
    // Option held: dropped audio would open without the Ripper's queue.
    keys_.held = kKeyOption;
    bool added = false;
    bool full = false;
    AddPendingFile(path.c_str(), &added, &full);
    ASSERT_TRUE(added);
    OpenPendingFilesRipListsFirst();
    EXPECT_EQ(ReadAll(Folder("Dropped") / "run.py"), "print(1)\n");
    ClearPendingFiles();
}

// Static for the same reason as Editor(): the dialog function that fills it captures nothing.
std::string& OfferedFile() {
    static std::string offered;
    return offered;
}

TEST_F(RipScriptPackageTest, TheExportPanelOffersTheScriptsNameAndWritesThePackageWhereTheUserChose) {
    AddScript("My.Tool");
    WriteFile(Folder("My.Tool") / "data.txt", "data");
    RebuildRipScriptList(false, false);
    const FilePanelCalls saved = filePanelCalls();
    filePanelCalls().RunDialog = [](const FileDialogRequest& request) {
        OfferedFile() = request.initialFile;
        // The chosen name has no extension. The package is expected at "Shared.ripscript", so the
        // extension is added on the way from the panel to the export.
        return FileDialogAnswer{{(Home() / "outside" / "Shared").string()}, 0};
    };
    panelHooks().RunSavePanel = RunSavePanel;
    EXPECT_TRUE(ExportRipScriptWithPanel(*Script(u"My.Tool")));
    // Work posted to the main thread is run by hand here, before the results are looked at.
    RunPostedWork();
    // The panel calls are put back before the checks, because a failed ASSERT leaves the test at
    // once and would skip the restore.
    filePanelCalls() = saved;
    panelHooks() = {};
    EXPECT_EQ(OfferedFile(), "My.Tool.ripscript");
    ASSERT_TRUE(fs::exists(Outside() / "Shared.ripscript"));
    EXPECT_TRUE(Shown().empty());

    fs::remove_all(Folder("My.Tool"));
    FreeRipScriptRecords();
    const std::u16string path = Utf8ToU16((Outside() / "Shared.ripscript").string());
    // A '.' in the name keeps the package from being installed as a module.
    EXPECT_FALSE(ImportRipScript(path.c_str(), true));
}

}  // namespace
