/*
 * Looks up localized texts in tables that the tests write themselves. A lookup tries
 * SonabelleCommon, then Common, and at last answers the identifier itself, so a missing text shows
 * up as its own name. The last test reads the program's real tables instead.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "strings_fixture.h"

namespace {

class MessagesTest : public StringsFixture {
protected:
  std::u16string Lookup(const char* identifier, int32_t count = 512) {
    // Filled with '#' so that a missing terminator or a stale unit shows in the result. The count
    // must lie between 1 and 512, because a count of 0 writes no terminator for the string to end
    // at.
    Text16 buffer[512];
    std::fill_n(buffer, 512, u'#');
    LoadLocalizedString(nullptr, identifier, buffer, count);
    return std::u16string(buffer);
  }
};

TEST_F(MessagesTest, SonabelleCommonFirstThenCommonThenTheIdentifier) {
  // A tab parts identifier from text, and a line without one defines nothing. The unknown escape
  // \q stays as written, and the carriage return before a line feed is dropped.
  WriteTable("SonabelleCommon",
             "# comment\n"
             "\n"
             "ER_both\tFrom the program's table\n"
             "MGS_escapes\tLine one\\n\\tindented \\\\ done\\q\n"
             "MGS_utf8\tCaf\xC3\xA9 \xE6\x97\xA5\r\n"
             "no tab on this line\n");
  WriteTable("Common",
             "ER_both\tFrom the fallback table\n"
             "ER_onlycommon\tOnly in the fallback\n");
  EXPECT_EQ(Lookup("ER_both"), u"From the program's table");
  EXPECT_EQ(Lookup("ER_onlycommon"), u"Only in the fallback");
  EXPECT_EQ(Lookup("ER_nowhere"), u"ER_nowhere");
  EXPECT_EQ(Lookup("MGS_escapes"), u"Line one\n\tindented \\ done\\q");
  EXPECT_EQ(Lookup("MGS_utf8"), u"Caf\u00E9 \u65E5");
  EXPECT_EQ(Lookup("no tab on this line"), u"no tab on this line");
}

TEST_F(MessagesTest, CountBoundsTheCopy) {
  WriteTable("SonabelleCommon", "MGS_long\tabcdef\n");
  EXPECT_EQ(Lookup("MGS_long", 1), u"");
  // The count includes the terminator: 4 leaves room for "abc" and 1 for the empty string only.
  EXPECT_EQ(Lookup("MGS_long", 4), u"abc");
  Text16 untouched = u'#';
  LoadLocalizedString(nullptr, "MGS_long", &untouched, 0);
  EXPECT_EQ(untouched, u'#');
  Text16 buffer[8];
  EXPECT_TRUE(LoadMessageText("MGS_long", buffer, 8));
  EXPECT_EQ(std::u16string(buffer), u"abcdef");
}

TEST_F(MessagesTest, MissingTablesShowIdentifiersAndAnotherFolderIsReadAgain) {
  EXPECT_EQ(Lookup("MGS_SBmessage"), u"MGS_SBmessage");
  WriteTable("Common", "MGS_SBmessage\tNow present\n");
  // Tables are read again when ResourcesFolderPath() names another folder.
  const std::filesystem::path other = folder_ / "other";
  std::filesystem::create_directories(other / "strings");
  std::ofstream(other / "strings" / "Common.strings") << "MGS_SBmessage\tOther folder\n";
  setenv("SONABELLE_RESOURCES", other.c_str(), 1);
  EXPECT_EQ(Lookup("MGS_SBmessage"), u"Other folder");
  // Going back to the first folder reads its tables afresh, which brings in the entry written
  // after the first lookup.
  setenv("SONABELLE_RESOURCES", folder_.c_str(), 1);
  EXPECT_EQ(Lookup("MGS_SBmessage"), u"Now present");
}

TEST(ResourcesTablesTest, TheProgramsTitlesHaveTexts) {
  // Runs against the real resources folder unless a test environment names another.
  if (std::getenv("SONABELLE_RESOURCES")) GTEST_SKIP() << "SONABELLE_RESOURCES is set";
  Text16 title[256];
  LoadLocalizedString(nullptr, "MGS_SBmessage", title, 256);
  // An identifier without a text would come back unchanged, so any difference means that a text
  // was found.
  EXPECT_NE(std::u16string(title), u"MGS_SBmessage");
  LoadLocalizedString(nullptr, "MGS_SBerror", title, 256);
  EXPECT_NE(std::u16string(title), u"MGS_SBerror");
}

}  // namespace
