// The cleaning of dropped names: local paths only, and names that tkdnd
// decoded byte by byte repaired.
#include "os/tk_file_drops.h"

#include <gtest/gtest.h>

namespace {

TEST(TkFileDropsTest, OnlyLocalFilePathsPass)
{
    struct Case {
        const char* entry;
        const char* path;  // null: refused
    };
    // A host is accepted only as localhost, which is stripped up to the slash that starts the
    // path; a bare localhost has no path left.
    const Case cases[] = {
        {"/home/me/take.wav", "/home/me/take.wav"},
        {"localhost/home/me/take.wav", "/home/me/take.wav"},
        {"otherhost/home/me/take.wav", nullptr},
        {"http://example.org/take.wav", nullptr},
        {"take.wav", nullptr},
        {"localhost", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        const auto path = LocalPathOfDroppedEntry(c.entry);
        // Stops on a mismatch, so c.path is not null when the path is compared below.
        ASSERT_EQ(path.has_value(), c.path != nullptr);
        if (path) {
            EXPECT_EQ(*path, c.path);
        }
    }
}

TEST(TkFileDropsTest, NamesGarbledByteByByteAreRepaired)
{
    struct Case {
        const char* what;
        std::string arrived;
        std::string kept;
    };
    // In the first case é, the bytes C3 A9, was taken as two characters and encoded again as C3 83
    // C2 A9. Repair turns each character back into one byte and keeps the result only if it is
    // UTF-8: a lone é would give E9, which is not. The euro sign has no such byte, so that whole
    // name stays as it came, garbled part included.
    const Case cases[] = {
        {"UTF-8 read as Latin-1", "/m/caf\xC3\x83\xC2\xA9.wav", "/m/caf\xC3\xA9.wav"},
        {"plain ASCII", "/m/take.wav", "/m/take.wav"},
        {"a character above U+00FF", "/m/\xE2\x82\xAC caf\xC3\x83\xC2\xA9.wav", "/m/\xE2\x82\xAC caf\xC3\x83\xC2\xA9.wav"},
        {"Latin-1 bytes that are not UTF-8", "/m/caf\xC3\xA9.wav", "/m/caf\xC3\xA9.wav"},
        {"not UTF-8 at all", "/m/caf\xE9.wav", "/m/caf\xE9.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RepairDroppedName(c.arrived), c.kept);
    }
}

TEST(TkFileDropsTest, DropKeepsTheLocalPathsInOrder)
{
    // The third entry needs both steps, the host stripped and the name repaired; the second and
    // fourth are left out without disturbing the order.
    const std::vector<std::string> entries = {"/a/one.wav", "http://x/two.wav", "localhost/a/caf\xC3\x83\xC2\xA9.rip",
                                              "far/three.wav"};
    EXPECT_EQ(LocalPathsOfDrop(entries), (std::vector<std::string>{"/a/one.wav", "/a/caf\xC3\xA9.rip"}));
    // One file type is enough, alone or among others.
    EXPECT_TRUE(OffersFileNames({"text/plain", "text/uri-list"}));
    EXPECT_TRUE(OffersFileNames({"DND_Files"}));
    EXPECT_FALSE(OffersFileNames({"text/plain", "UTF8_STRING"}));
}

}  // namespace
