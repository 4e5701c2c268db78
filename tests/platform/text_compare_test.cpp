/*
 * Checks the text comparisons, the substring search and the character classes. The comparisons
 * form two families: the NoCase one ignores case but counts punctuation, and the plain one keeps
 * case but ignores punctuation. Both treat composed and decomposed accents as equal, and the
 * counted forms look at a prefix only.
 */
#include "platform/text_compare.h"

#include <gtest/gtest.h>

#include "platform/text_classes.h"

namespace {

// Reduces an order to -1, 0 or 1, so the tables depend on its sign and not on its size.
int Sign(int32_t order) { return order < 0 ? -1 : (order > 0 ? 1 : 0); }

TEST(TextCompareTest, NoCaseIgnoresCaseWidthAndCompositionButNotPunctuation) {
  const struct {
    const Text16* a;
    const Text16* b;
    int expected;
  } cases[] = {
      {u"Piano", u"piano", 0},
      {u"\uFF21\uFF22", u"ab", 0},             // full-width letters
      {u"e\u0301t\u00E9", u"\u00E9te\u0301", 0},  // decomposed and composed
      {u"a-b", u"ab", -1},                     // punctuation counts and sorts before letters
      {u"apple", u"Banana", -1},
      {u"", u"a", -1},
      {nullptr, u"", 0},
  };
  // Both NoCase entries must agree on every row, including the one where a null text equals an
  // empty one.
  for (const auto& test : cases) {
    EXPECT_EQ(Sign(CompareTextNoCase(test.a, test.b)), test.expected)
        << Text16ToUtf8(test.a) << " / " << Text16ToUtf8(test.b);
    EXPECT_EQ(Sign(CompareTextNoCaseAlt(test.a, test.b)), test.expected);
  }
}

TEST(TextCompareTest, CompareTextKeepsCaseAndIgnoresPunctuation) {
  EXPECT_NE(CompareTextN(u"Piano", u"piano", 5), 0);
  EXPECT_NE(CompareText(u"Piano", u"piano"), 0);
  EXPECT_EQ(CompareText(u"a-b", u"ab"), 0);
  EXPECT_EQ(CompareText(u"e\u0301", u"\u00E9"), 0);
}

TEST(TextCompareTest, CountedFormsCompareOnlyThePrefix) {
  EXPECT_EQ(CompareTextNoCaseN(u"Piano forte", u"PIANO", 5), 0);
  // The sixth unit is the space in the first text, where the second has already ended, so a count
  // one past the common prefix must report a difference.
  EXPECT_NE(CompareTextNoCaseN(u"Piano forte", u"PIANO", 6), 0);
  EXPECT_EQ(CompareTextN(u"abcX", u"abcY", 3), 0);
  // The accented letters are two UTF-8 bytes each and differ in the second byte, so case has to be
  // folded on decoded characters, not on bytes.
  EXPECT_EQ(CompareCStringsNoCase("\xC3\x89mile", "\xC3\xA9mile"), 0);
  EXPECT_LT(CompareCStringsNoCase("alpha", "Beta"), 0);
  EXPECT_EQ(CompareCStringsNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_NE(CompareCStringsNoCaseN("abcX", "ABCy", 4), 0);
}

TEST(TextCompareTest, FindText) {
  const struct {
    const char* name;
    const Text16* text;
    const Text16* pattern;
    bool caseSensitive;
    bool wholeWord;
    uint32_t start;
    bool found;
    uint32_t position;
  } cases[] = {
      {"ignoring case", u"Hello world", u"WORLD", false, false, 0, true, 6},
      {"matching case", u"Hello world", u"WORLD", true, false, 0, false, 0},
      {"inside a word", u"swordfish", u"word", false, false, 0, true, 1},
      {"whole word refuses a part", u"swordfish", u"word", false, true, 0, false, 0},
      {"whole word", u"a word here", u"word", false, true, 0, true, 2},
      {"from a start", u"ab ab", u"ab", true, false, 1, true, 3},
      {"start beyond the last place", u"ab ab", u"ab", true, false, 4, false, 0},
      {"pattern longer than text", u"ab", u"abc", false, false, 0, false, 0},
  };
  for (const auto& test : cases) {
    // The position goes in as the place to start and comes out as the place of the match, counted
    // from the beginning of the text. Starting at 1 in "ab ab" gives 3, not 2.
    uint32_t position = test.start;
    EXPECT_EQ(FindText(test.text, test.pattern, test.caseSensitive, test.wholeWord, &position), test.found)
        << test.name;
    // After a failed search the position is not checked, so callers should read it only on
    // success.
    if (test.found) {
      EXPECT_EQ(position, test.position) << test.name;
    }
  }
  EXPECT_TRUE(FindText(u"xyz", u"Y", false, false));
}

TEST(TextClassesTest, VowelsAndCJK) {
  for (int32_t unit : {int32_t{'a'}, int32_t{'E'}, 0x00C0, 0x00FC, 0x0112, 0x01FF}) EXPECT_TRUE(IsVowel(unit)) << unit;
  // 0x00D7 and 0x00F7 are the multiplication and division signs, which sit among the accented
  // Latin-1 letters. 0x0200 lies one past 0x01FF, the highest vowel checked above.
  for (int32_t unit : {int32_t{'b'}, int32_t{'y'}, 0x00D7, 0x00F7, 0x0200}) EXPECT_FALSE(IsVowel(unit)) << unit;
  for (int32_t unit : {0x1100, 0x3042, 0x4E2D, 0xAC00, 0xFF21}) EXPECT_TRUE(IsCJKCharacter(unit)) << unit;
  // 0x3021 is a Han numeral, which only the wider of the two checks accepts.
  EXPECT_FALSE(IsCJKCharacter(0x3021));
  EXPECT_TRUE(IsCJKOrHanNumeral(0x3021));
  EXPECT_TRUE(ContainsCJKText(u"Track \u65E5\u672C"));
  EXPECT_FALSE(ContainsCJKText(u"Track \u00E9"));
  EXPECT_FALSE(ContainsCJKText(nullptr));
  EXPECT_TRUE(IsAlphaUnit(0x00E9));
  EXPECT_TRUE(IsUpperUnit(0x00C9));
  EXPECT_TRUE(IsLowerUnit('q'));
  EXPECT_FALSE(IsAlnumUnit('-'));
}

}  // namespace
