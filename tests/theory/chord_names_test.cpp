/*
 * Checks the conversion between chord indices and UTF-16 chord names in both directions, and the
 * repair of badly read chord symbols. Formatting turns root, suffix and bass indices into text;
 * the parsers turn the start of a text back into an index and the number of units read. Most tests
 * walk a table of cases and stream the source text into the failure message, so a failing row can
 * be found.
 */
#include "theory/chord_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the units into a string, so that EXPECT_EQ compares contents and not pointers.
std::u16string Text(const Text16* text) { return std::u16string(Text16View(text)); }

std::string Utf8(const std::u16string& text) { return U16ToUtf8(text); }

TEST(ChordNamesTest, NamesAndFormatting)
{
  EXPECT_EQ(Text(FormatChordName(0, 20, 0)), u"Cmaj7");
  // Root indices are not pitch classes: C# is 1 and Db is 2, so Gb is 9 and A is 13 here. A bass
  // equal to the root, as in the lines around this one, adds no slash.
  EXPECT_EQ(Text(FormatChordName(9, 18, 13)), u"Gbm7/A");
  EXPECT_EQ(Text(FormatChordName(16, 0, 16)), u"B");
  EXPECT_EQ(Text(FormatChordName(1, 28, 15)), u"C#m9(maj7)/Bb");
  // A bass that names no root adds no slash.
  EXPECT_EQ(Text(FormatChordName(0, 12, -1)), u"C7");
  // Without a root there is no name: no suffix or slash bass alone.
  for (const int32_t root : {-1, kChordRootCount, 255}) EXPECT_EQ(Text(FormatChordName(root, 12, 0)), u"") << root;

  for (const int32_t index : {-1, kChordRootCount}) EXPECT_EQ(Text(ChordRootName(index)), u"") << index;
  for (const int32_t index : {-1, kChordSuffixCount}) EXPECT_EQ(Text(ChordSuffixName(index)), u"") << index;
  EXPECT_EQ(Text(ChordSuffixName(49)), u"13b9");
}

// Every root name and every suffix reads back as itself, whole, even where
// a shorter name is its prefix ("C#" and "C", "m7b5" and "m7").
TEST(ChordNamesTest, EveryNameParsesBackToItsIndex)
{
  for (int32_t root = 0; root < kChordRootCount; ++root) {
    int32_t length = -1;
    EXPECT_EQ(ParseChordRoot(ChordRootName(root), length), root) << Utf8(ChordRootName(root));
    EXPECT_EQ(length, static_cast<int32_t>(Text16Length(ChordRootName(root))));
  }
  // Starts at 1 because suffix 0 is the empty one, and empty text parses as -1.
  for (int32_t suffix = 1; suffix < kChordSuffixCount; ++suffix) {
    int32_t length = -1;
    EXPECT_EQ(ParseChordSuffix(ChordSuffixName(suffix), length), suffix) << Utf8(ChordSuffixName(suffix));
    EXPECT_EQ(length, static_cast<int32_t>(Text16Length(ChordSuffixName(suffix))));
  }
}

TEST(ChordNamesTest, ParsingCases)
{
  struct Case {
    std::u16string text;
    int32_t index;
    int32_t length;
  };
  // Lower-case roots are accepted, but not with a flat: "cb" reads only its c, while "db" fails
  // with length 0.
  const std::vector<Case> roots = {
      {u"Db7", 2, 2}, {u"c#m", 1, 2}, {u"f#", 8, 2}, {u"fm", 7, 1}, {u"cb", 0, 1},
      {u"db", -1, 0}, {u"eb", -1, 0}, {u"H", -1, 0}, {u"", -1, 0},
  };
  for (const Case& wanted : roots) {
    int32_t length = -1;
    EXPECT_EQ(ParseChordRoot(wanted.text.c_str(), length), wanted.index) << Utf8(wanted.text);
    EXPECT_EQ(length, wanted.length) << Utf8(wanted.text);
  }
  // Spellings can share an index, and the length tells how much was read. An unfinished bracket
  // falls back to the shorter suffix: "5(no3" gives "5", length 1.
  const std::vector<Case> suffixes = {
      {u"m7b5", 19, 4}, {u"sus", 6, 3}, {u"sus4/G", 6, 4}, {u"5(no3rd)", 4, 8}, {u"5(omit3)", 4, 8},
      {u"5(no3", 4, 1}, {u"m9(maj", 26, 2}, {u"x", -1, 0}, {u"M7", -1, 0}, {u"", -1, 0},
  };
  for (const Case& wanted : suffixes) {
    int32_t length = -1;
    EXPECT_EQ(ParseChordSuffix(wanted.text.c_str(), length), wanted.index) << Utf8(wanted.text);
    EXPECT_EQ(length, wanted.length) << Utf8(wanted.text);
  }
}

TEST(ChordNamesTest, BassAfterAnySeparatorBecomesASlash)
{
  struct Case {
    std::u16string text;
    int32_t index;
    int32_t length;
    std::u16string after;
  };
  // The length includes the separator, so "1F#" gives 3. Only a successful parse rewrites the
  // separator; "/db" and "xG" stay as they were.
  const std::vector<Case> cases = {
      {u"lG", 10, 2, u"/G"},   {u"/Bb", 15, 3, u"/Bb"}, {u"1F#", 8, 3, u"/F#"}, {u"IE", 6, 2, u"/E"},
      {u"|c", 0, 2, u"/c"},    {u"tAb7", 12, 3, u"/Ab7"}, {u"xG", -1, 0, u"xG"},  {u"l", -1, 0, u"l"},
      {u"/db", -1, 0, u"/db"}, {u"", -1, 0, u""},
  };
  for (Case wanted : cases) {
    // The parser writes into its argument, so it gets a copy and the messages keep the source.
    std::u16string text = wanted.text;
    int32_t length = -1;
    EXPECT_EQ(ParseChordBass(text.data(), length), wanted.index) << Utf8(wanted.text);
    EXPECT_EQ(length, wanted.length) << Utf8(wanted.text);
    EXPECT_EQ(text, wanted.after) << Utf8(wanted.text);
  }
}

TEST(ChordNamesTest, CleaningChordSymbols)
{
  struct Case {
    std::u16string source;
    // -1 for a rejected symbol, otherwise the number of repairs: "OPm" needs two to become "Dbm".
    // Dropped spaces or brackets and a corrected slash count as none.
    int32_t result;
    std::u16string output;
  };
  // The length limit applies before spaces are removed: "Cmaj7" padded to 15 units passes, padded
  // to 16 it gives nothing.
  const std::vector<Case> cases = {
      // Symbols read right, repaired or cut of punctuation.
      {u"Cmaj7", 0, u"Cmaj7"},
      {u"B\u00FE7", 1, u"Bb7"},
      {u"C(7)", 0, u"C7"},
      {u"Ptn7", 2, u"Fm7"},
      {u"\"Am\",", 0, u"Am"},
      {u"E m7 ", 0, u"Em7"},
      {u"OPm", 2, u"Dbm"},
      {u"BI.7", 1, u"Bb7"},
      {u"E\\,", 1, u"Eb"},
      {u"E\\'", 1, u"Eb"},
      {u"Aj,", 1, u"Ab"},
      {u"Gl>", 1, u"Gb"},
      {u"E\u00DE", 1, u"Eb"},
      {u"CS", 1, u"C5"},
      {u"C?", 1, u"C7"},
      {u"8m", 1, u"Bm"},
      {u"ClG", 0, u"C/G"},
      {u"C/G", 0, u"C/G"},
      // One character.
      {u"8", 1, u"B"},
      {u"P", 1, u"F"},
      {u"a", -1, u""},
      {u"S", -1, u""},
      {u"?", -1, u""},
      {u"O", -1, u""},
      {u"\u00DE", -1, u""},
      {u".", -1, u""},
      {u" ", -1, u""},
      // Not chord symbols: the output loses its first character.
      {u"(c)", -1, u""},
      {u"C\u00DE", -1, u"b"},
      {u"Hello", -1, u"ello"},
      {u"Cmaj7 and more", -1, u"maj7andmore"},
      {u"Cm7b5xxxxxx", 0, u"Cm7b5xxxxxx"},
      {u"C7xxxxxxx", 0, u"C7xxxxxxx"},
      {u"C7xxxxxxxx", -1, u"7xxxxxxxx"},
      {u"     Cmaj7     ", 0, u"Cmaj7"},
      // Too long or empty: nothing.
      {u"      Cmaj7     ", -1, u""},
      {u"", -1, u""},
  };
  for (const Case& wanted : cases) {
    Text16 output[kChordSymbolCapacity];
    // The filler holds no terminator, so even an expected empty output must have been written by
    // the call.
    std::fill(std::begin(output), std::end(output), u'#');
    EXPECT_EQ(CleanChordSymbol(wanted.source.c_str(), output), wanted.result) << Utf8(wanted.source);
    EXPECT_EQ(Text(output), wanted.output) << Utf8(wanted.source);
  }
}

TEST(ChordNamesTest, LowerCaseAndControlCharacters)
{
  std::u16string text = u"CMaj7 \u00C9\u0130x";
  TextToLower(text.data());
  EXPECT_EQ(text, u"cmaj7 \u00E9ix");

  for (const int32_t unit : {-1, 0, 31, 127, 159}) EXPECT_TRUE(IsControlChar(unit)) << unit;
  for (const int32_t unit : {32, 126, 160, 0x3000}) EXPECT_FALSE(IsControlChar(unit)) << unit;

  Text16 output[16];
  EXPECT_EQ(StripControlChars(u"\tC\u0085m\u007F7\r", output), 3);
  EXPECT_EQ(Text(output), u"Cm7");
}

}  // namespace
