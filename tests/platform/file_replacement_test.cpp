// Whole-file saves through a temporary file: what a killed writer left at
// the temporary name, and saves that must leave the previous file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/file_replacement.h"
#include "temp_home.h"

namespace fs = std::filesystem;

namespace {

// A set of bare names makes the comparison independent of directory order, and a temporary file
// left behind shows up as an extra element.
std::set<std::string> NamesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Runs one whole save and passes back its error, null for success. A null stream ends it early, so
// nothing is written to or committed from a file that never opened.
FileErrorPtr SaveText(const fs::path& path, const std::string& text, const FileReplacement::CopyCheck& check = nullptr)
{
    FileReplacement out(TestPath(path), false);
    if (out.Stream() == nullptr) return MakeFileError();
    FileWrite(out.Stream(), text.data(), text.size());
    return out.Commit(check);
}

struct Leftover {
    const char* what;
    // Puts the leftover at the temporary name; the outside file is there for the case that links
    // to it.
    std::function<void(const fs::path& temporary, const fs::path& outside)> make;
    std::set<std::string> namesAfter;  // in the folder after the save
};

TEST(FileReplacement, ASaveReplacesTheFileWhateverAKilledWriterLeftBehind)
{
    const std::vector<Leftover> leftovers = {
        {"nothing", [](const fs::path&, const fs::path&) {}, {"data"}},
        {"a half-written file", [](const fs::path& temporary, const fs::path&) { WriteFileBytes(temporary, "ha"); },
         {"data"}},
        {"a link to another file",
         [](const fs::path& temporary, const fs::path& outside) { fs::create_symlink(outside, temporary); }, {"data"}},
        {"a folder", [](const fs::path& temporary, const fs::path&) { fs::create_directory(temporary); },
         {"data", "data.tmp"}},
    };
    for (const Leftover& leftover : leftovers) {
        SCOPED_TRACE(leftover.what);
        TempHome home;
        const fs::path folder = home.Root() / "saves";
        const fs::path outside = home.Root() / "outside";
        fs::create_directories(folder);
        WriteFileBytes(folder / "data", "old");
        WriteFileBytes(outside, "not ours");
        // The name has to be the one the writer uses for its temporary, or the leftover would
        // never be in its way.
        leftover.make(folder / "data.tmp", outside);

        ASSERT_EQ(SaveText(folder / "data", "new"), nullptr);
        EXPECT_EQ(ReadFileBytes(folder / "data"), "new");
        // Opening the temporary name through the link would have overwritten this file with "new".
        EXPECT_EQ(ReadFileBytes(outside), "not ours");
        // A leftover folder stays where it is, yet the save beside it must still succeed and add
        // no third name.
        EXPECT_EQ(NamesIn(folder), leftover.namesAfter);
    }
}

TEST(FileReplacement, ARefusedCopyOrAnAbandonedSaveLeavesThePreviousFileAlone)
{
    TempHome home;
    const fs::path path = home.Root() / "data";
    WriteFileBytes(path, "old");

    // Commit hands the check the temporary's path before the replacement. The text must be
    // readable there by then, and a non-null result stops the save.
    const FileErrorPtr refused =
        SaveText(path, "new", [](const Text16* temporary) -> FileErrorPtr {
            EXPECT_EQ(ReadFileBytes(Text16ToUtf8(temporary)), "new") << "the copy is checked complete";
            return MakeFileError("ER_nobytesstored");
        });
    EXPECT_NE(refused, nullptr);
    EXPECT_EQ(ReadFileBytes(path), "old");

    {
        // The inner block ends this object's life without a Commit, so its destructor has to drop
        // the half-made copy.
        FileReplacement abandoned(TestPath(path), false);
        ASSERT_NE(abandoned.Stream(), nullptr);
        FileWrite(abandoned.Stream(), "new", 3);
    }
    EXPECT_EQ(ReadFileBytes(path), "old");
    // Neither the refused nor the abandoned save may leave a temporary; "home" is the test home's
    // own folder.
    EXPECT_EQ(NamesIn(home.Root()), (std::set<std::string>{"data", "home"}));

    // A file in a folder that has gone cannot be saved, and says so.
    EXPECT_NE(SaveText(home.Root() / "gone" / "data", "new"), nullptr);
}

}  // namespace
