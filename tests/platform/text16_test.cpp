/*
 * Checks how the fixed-buffer Text16 functions cut and terminate, and how text crosses between
 * UTF-8 and UTF-16. A capacity counts units and includes the terminator. Conversion for display
 * replaces malformed input with U+FFFD and so loses it, while the file-name pair must give back
 * the exact bytes.
 */
#include "platform/text16.h"

#include <gtest/gtest.h>

TEST(Text16Core, CopyCutsAtCapacityAndTerminates) {
  Text16 buf[4] = {u'x', u'x', u'x', u'x'};
  Text16Copy(buf, 4, u"abcdef");
  EXPECT_EQ(Text16View(buf), u"abc");
  Text16Copy(buf, 1, u"abc");
  EXPECT_EQ(buf[0], 0);
}

TEST(Text16Core, CopyNeverSplitsASurrogatePair) {
  Text16 buf[3];
  // The second character takes two units, so with "a" and the terminator it would need four.
  // Filling the third unit with its first half would leave an unpaired surrogate.
  Text16Copy(buf, 3, u"a\U0001F3B5");
  EXPECT_EQ(Text16View(buf), u"a");
}

TEST(Text16Core, AppendRespectsCapacity) {
  Text16 buf[6];
  Text16Copy(buf, 6, u"ab");
  Text16Append(buf, 6, u"cdef");
  EXPECT_EQ(Text16View(buf), u"abcde");
}

TEST(Text16Core, Utf8RoundTripAndMalformedInput) {
  const std::string text = "R\xC3\xA9sum\xC3\xA9 \xF0\x9F\x8E\xB5";
  Text16 buf[kText16Small];
  Text16FromUtf8(buf, kText16Small, text);
  EXPECT_EQ(Text16ToUtf8(buf), text);
  EXPECT_EQ(Utf8ToU16("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Utf8ToU16("\xE2\x82"), u"\uFFFD");
  const Text16 lone[] = {u'a', 0xD800, 0};
  EXPECT_EQ(Text16ToUtf8(lone), "a\xEF\xBF\xBD");
}

TEST(Text16Core, FileNamesThatAreNotUtf8RoundTrip) {
  struct Case {
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB5", u"caf\u00E9 \U0001F3B5"},  // UTF-8 as it is
      {"caf\xE9.rip", u"caf\xDCE9.rip"},                              // a Latin-1 byte
      {"\xC3", u"\xDCC3"},                                            // a cut sequence
      {"\xE2\x82z", u"\xDCE2\xDC82z"},
      {"\xC0\x80", u"\xDCC0\xDC80"},                                  // overlong
      {"\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},                        // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},              // beyond U+10FFFF
  };
  // A byte b that is not valid UTF-8 becomes the unit 0xDC00 + b, so 0xE9 gives 0xDCE9 and can be
  // turned back. An encoded surrogate is escaped byte by byte too, otherwise ED B2 80 would decode
  // to 0xDC80, the escape of byte 0x80.
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameToU16(c.bytes), c.units) << c.bytes;
    EXPECT_EQ(FileNameFromU16(c.units), c.bytes) << c.bytes;
  }
  // Other unpaired surrogates are no bytes of a name.
  EXPECT_EQ(FileNameFromU16(u"a\xD800" u"b\xDC7F"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  // Text for people is unchanged: such a name shows with U+FFFD.
  EXPECT_EQ(U16ToUtf8(u"caf\xDCE9"), "caf\xEF\xBF\xBD");
}
