/*
 * Checks the functions that take paths apart and rewrite them, and two that deal with digits in
 * text. Some return a pointer into the caller's path, some write to a separate output and some
 * change the text in place. Where a capacity is given, it includes the terminator.
 */
#include "platform/text_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextPathsTest, LeafName) {
  const Text16 path[] = u"/a/b/c.wav";
  // The result points into the argument, just after the last slash at index 4, so it lives only as
  // long as the path does.
  EXPECT_EQ(Str_LeafName(path), path + 5);
  const Text16 bare[] = u"c.wav";
  EXPECT_EQ(Str_LeafName(bare), bare);
  const Text16 slash[] = u"/";
  // With nothing after the slash the result is the terminator, an empty text and not null.
  EXPECT_EQ(Str_LeafName(slash), slash + 1);
  const Text16 empty[] = u"";
  EXPECT_EQ(Str_LeafName(empty), empty);
  Text16 mutablePath[] = u"x:y";
  const Text16 colon = u':';
  EXPECT_EQ(Str_LeafNameWithSeparator(mutablePath, &colon), mutablePath + 2);
}

TEST(TextPathsTest, PathRewrites) {
  // Only the last extension is removed, and a long one such as ".extension" counts as part of the
  // name. A dot in a folder name is no extension, so "/a.b/c" gains ".rip" at its end. Both signs
  // of "&&" are dropped, which leaves two spaces.
  const struct {
    const char* operation;
    std::u16string input;
    std::u16string expected;
  } cases[] = {
      {"no extension", u"/x/song.wave", u"song"},
      {"no extension", u"/x/archive.tar.gz", u"archive.tar"},
      {"no extension", u"/x/name.extension", u"name.extension"},
      {"no extension", u"/x/trailing.", u"trailing"},
      {"no extension", u"/x/plain", u"plain"},
      {"copy leaf", u"/a/b/c.wav", u"c.wav"},
      {"copy leaf", u"c.wav", u"c.wav"},
      {"copy leaf", u"/a/b/", u""},
      {"parent", u"/a/b/c", u"/a/b"},
      {"parent", u"/a/b/", u"/a/b"},
      {"parent", u"/a", u"/"},
      {"parent", u"abc", u""},
      {"replace extension", u"/a.b/c", u"/a.b/c.rip"},
      {"replace extension", u"/a/c.wav", u"/a/c.rip"},
      {"strip ampersands", u"&Save && Quit&", u"Save  Quit"},
      {"letters to digits", u"BOoSsZzqx", u"80055229x"},
  };
  for (const auto& test : cases) {
    // The output starts zeroed, so the comparison below reads a terminated text in every branch.
    Text16 output[kPathCapacity] = {};
    const std::string operation = test.operation;
    if (operation == "no extension") {
      Str_LeafNameNoExtension(output, test.input.c_str());
    } else if (operation == "copy leaf") {
      EXPECT_EQ(Str_CopyLeafName(test.input.c_str(), output), output);
    } else if (operation == "parent") {
      Str_ParentFolder(test.input.c_str(), output);
    } else {
      // These operations work in place, so the input is copied into the output first.
      Text16Copy(output, kPathCapacity, test.input.c_str());
      if (operation == "replace extension") Str_ReplaceExtension(output, u"rip");
      if (operation == "strip ampersands") Str_StripAmpersands(output);
      if (operation == "letters to digits") LettersToDigits(output);
    }
    EXPECT_EQ(std::u16string(output), test.expected) << operation << " of " << Text16ToUtf8(test.input.c_str());
  }
}

TEST(TextPathsTest, OutputsStayInsideTheirCapacity) {
  Text16 leaf[4];
  Str_LeafNameNoExtension(leaf, u"/x/longname.wav", 4);
  EXPECT_EQ(std::u16string(leaf), u"lon");
  Text16 parent[3];
  Str_ParentFolder(u"/abc/def", parent, 3);
  EXPECT_EQ(std::u16string(parent), u"/a");
  Text16 path[8] = u"/a/b.w";
  // "/a/b." takes five units and the terminator one, which leaves two for the extension, "ri".
  Str_ReplaceExtension(path, u"ripfile", 8);
  EXPECT_EQ(std::u16string(path), u"/a/b.ri");
}

TEST(TextPathsTest, ExtractIntegers) {
  int32_t numbers[4] = {};
  EXPECT_EQ(ExtractIntegers(u"Take 12, bar -7 and 0042", numbers, 4), 3);
  // A minus sign is a separator like other text, so -7 yields 7, and leading zeros do not change
  // the value: 0042 is 42.
  EXPECT_EQ(numbers[0], 12);
  EXPECT_EQ(numbers[1], 7);
  EXPECT_EQ(numbers[2], 42);
  // The result is the count of numbers stored, so it stops at the capacity although the text has
  // six.
  EXPECT_EQ(ExtractIntegers(u"1 2 3 4 5 6", numbers, 2), 2);
  // Only the first 16 digits of a run count; the value keeps its low 32 bits.
  EXPECT_EQ(ExtractIntegers(u"12345678901234567890 9", numbers, 4), 2);
  EXPECT_EQ(numbers[0], static_cast<int32_t>(static_cast<uint32_t>(1234567890123456ULL)));
  EXPECT_EQ(numbers[1], 9);
}

}  // namespace
