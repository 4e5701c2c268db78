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
