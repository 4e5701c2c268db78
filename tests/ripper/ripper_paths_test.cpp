/*
 * Tests the Ripper's file functions that take UTF-16 paths, and the bounded formatter for narrow
 * strings. The path tests work on real files in the fixture's folder and check the results through
 * the standard library, independently of the functions under test. They cover the limits on path
 * and mode length, the permissions of new folders, and what is left of source and destination when
 * a copy is refused or fails.
 */
#include "ripper/ripper_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/document_fixture.h"

namespace {

class RipperPathsTest : public DocumentTest {
 protected:
  // A path of exactly units UTF-16 units under the test's folder, made of
  // folders of the character c (created) and a file name.
  std::u16string PathOfLength(size_t units, char16_t c = u'p') const
  {
    // `units` must exceed the folder's own length, since the subtraction is unsigned. Each round
    // adds 51 units and the last leaves 10 to 60, so the file name gets 9 to 59. Names stay short
    // for the sake of three-byte characters: 59 of them are 177 bytes, under the usual limit of
    // 255 for one name.
    std::u16string path = Utf8ToU16(SharedFile("long").string());
    std::filesystem::create_directories(SharedFile("long"));
    while (units - path.size() > 60) {
      path += u'/' + std::u16string(50, c);
      std::filesystem::create_directories(FileNameFromU16(path));
    }
    path += u'/';
    path += std::u16string(units - path.size(), c);
    return path;
  }

  // A missing file reads as empty, so a match with non-empty content also proves that the file is
  // there.
  static std::string Read(const std::u16string& path)
  {
    std::ifstream in(FileNameFromU16(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static void Write(const std::u16string& path, const std::string& bytes)
  {
    // The temporary stream is closed at the end of the statement, so the bytes are written out
    // before the function returns.
    std::ofstream(FileNameFromU16(path), std::ios::binary) << bytes;
  }
};

}  // namespace

TEST_F(RipperPathsTest, PathsUpTo1023UnitsOfAnyTextAreTakenAnd1024Refused)
{
  // The limit counts UTF-16 units, not bytes: 900 units of the last two characters take about 1800
  // and 2700 bytes in UTF-8 and are still accepted.
  const struct {
    const char* name;
    size_t units;
    char16_t c;
    bool accepted;
  } cases[] = {
      {"1023 units", 1023, u'p', true},
      {"1024 units", 1024, u'p', false},
      {"900 units of non-ASCII text", 900, u'\u00E9', true},
      {"900 units of CJK text", 900, u'\u97F3', true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = PathOfLength(c.units, c.c);
    ASSERT_EQ(path.size(), c.units);
    // Only the last unit changes, so both paths have the tested length and lie in a folder that
    // exists.
    const std::u16string renamed = path.substr(0, path.size() - 1) + u'r';
    const std::u16string folder = path.substr(0, path.size() - 1) + u'f';

    FileStream* file = OpenWidePathFile(path.c_str(), u"wb");
    EXPECT_EQ(file != nullptr, c.accepted);
    if (file) {
      EXPECT_EQ(FileWrite(file, "data", 4), nullptr);
      EXPECT_EQ(CloseFile(file), nullptr);
    } else {
      Write(path, "data");  // so that what follows is refused for the length alone
    }
    EXPECT_EQ(Read(path), "data");
    // Each step from here needs the one before: the copy supplies the file that is renamed back
    // once the original is removed. A refused path must leave the file where it was.
    EXPECT_EQ(CopyWidePathFile(path.c_str(), renamed.c_str(), false), c.accepted);
    EXPECT_EQ(RemoveWidePath(path.c_str()), c.accepted ? 0 : -1);
    EXPECT_EQ(std::filesystem::exists(FileNameFromU16(path)), !c.accepted);
    if (c.accepted) {
      EXPECT_EQ(RenameWidePath(renamed.c_str(), path.c_str()), 0);
      EXPECT_EQ(Read(path), "data");
    } else {
      EXPECT_EQ(RenameWidePath(path.c_str(), renamed.c_str()), -1);
    }
    EXPECT_EQ(MakeWidePathFolder(folder.c_str()), c.accepted ? 0 : -1);
    EXPECT_EQ(std::filesystem::is_directory(FileNameFromU16(folder)), c.accepted);
    std::filesystem::remove_all(SharedFile("long"));
  }
}

TEST_F(RipperPathsTest, ModesOf16UnitsAndMissingFilesAreRefused)
{
  const std::u16string path = Utf8ToU16(SharedFile("file").string());
  Write(path, "x");
  FileStream* file = OpenWidePathFile(path.c_str(), u"rbccccccccccccc");  // 15 units
  ASSERT_NE(file, nullptr);
  CloseFile(file);
  // One more c than above and nothing else, so the length alone decides.
  EXPECT_EQ(OpenWidePathFile(path.c_str(), u"rbcccccccccccccc"), nullptr);
  const std::u16string missing = Utf8ToU16(SharedFile("missing").string());
  EXPECT_EQ(OpenWidePathFile(missing.c_str(), u"rb"), nullptr);
  EXPECT_EQ(RemoveWidePath(missing.c_str()), -1);
  EXPECT_EQ(RenameWidePath(missing.c_str(), path.c_str()), -1);
  EXPECT_EQ(MakeWidePathFolder(path.c_str()), -1) << "a file is there";
}

TEST_F(RipperPathsTest, FoldersAreMadeWithEveryPermissionTheUmaskAllows)
{
  // The umask belongs to the whole process, so it is put back before the checks. 0777 less 022
  // leaves 0755 for the second folder.
  const mode_t previous = umask(0);
  const std::u16string folder = Utf8ToU16(SharedFile("open").string());
  EXPECT_EQ(MakeWidePathFolder(folder.c_str()), 0);
  umask(022);
  const std::u16string masked = Utf8ToU16(SharedFile("masked").string());
  EXPECT_EQ(MakeWidePathFolder(masked.c_str()), 0);
  umask(previous);
  EXPECT_EQ(std::filesystem::status(FileNameFromU16(folder)).permissions(), std::filesystem::perms::all);
  using std::filesystem::perms;
  EXPECT_EQ(std::filesystem::status(FileNameFromU16(masked)).permissions(),
            perms::all & ~(perms::group_write | perms::others_write));
}

TEST_F(RipperPathsTest, ACopyNeverLosesTheDestinationOrTheSource)
{
  const std::u16string source = Utf8ToU16(SharedFile("source").string());
  const std::u16string target = Utf8ToU16(SharedFile("target").string());
  const std::u16string link = Utf8ToU16(SharedFile("link").string());
  const std::string content(200000, 's');
  const struct {
    const char* name;
    bool targetExists;
    bool failIfExists;
    bool ontoSource;       // the destination is a link to the source
    bool failWrites;       // writes beyond 1000 bytes fail
    bool copied;
  } cases[] = {
      {"new destination", false, true, false, false, true},
      {"existing destination replaced", true, false, false, false, true},
      {"existing destination kept with failIfExists", true, true, false, false, false},
      {"onto itself", false, false, true, false, false},
      {"a write fails", true, false, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(FileNameFromU16(target));
    // Removes the link itself, not the source behind it; a missing file is no error here.
    std::filesystem::remove(FileNameFromU16(link));
    Write(source, content);
    if (c.targetExists) Write(target, "old");
    if (c.ontoSource) std::filesystem::create_symlink(FileNameFromU16(source), FileNameFromU16(link));
    const std::u16string& destination = c.ontoSource ? link : target;

    bool copied;
    {
      // The limit lasts for this block only and is engaged just for the failing case, where the
      // 200000 bytes run far past it.
      std::optional<FileSizeLimit> limit;
      if (c.failWrites) limit.emplace(1000);
      copied = CopyWidePathFile(source.c_str(), destination.c_str(), c.failIfExists);
    }
    EXPECT_EQ(copied, c.copied);
    EXPECT_EQ(Read(source), content) << "the source is intact";
    if (c.ontoSource) continue;
    EXPECT_EQ(Read(target), c.copied ? content : (c.targetExists ? "old" : ""));
  }
  EXPECT_TRUE(Messages().empty()) << "the Ripper's primitives show nothing";
}

TEST(FormatNarrowStringTest, TheCapacityBoundsTheTextAndANegativeOneIsRefused)
{
  char buffer[8];
  // The answer is the length of the stored text, not the full length as with snprintf: capacity 4
  // holds "ab " and the terminator and answers 3. Capacity 1 has room for the terminator alone;
  // with 0 nothing is written and the '#' stays.
  const struct {
    int32_t capacity;
    int answer;
    const char* text;  // null: the buffer is left alone
  } cases[] = {{8, 5, "ab 42"}, {4, 3, "ab "}, {1, 0, ""}, {0, 0, nullptr}, {-1, -1, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(FormatNarrowString(buffer, c.capacity, "%s %d", "ab", 42), c.answer);
    if (c.text) {
      EXPECT_STREQ(buffer, c.text);
    } else {
      EXPECT_EQ(buffer[0], '#');
    }
  }
}
