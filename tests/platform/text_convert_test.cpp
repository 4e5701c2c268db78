/*
 * Checks the conversions between 16-bit text and the platform's wide strings, and between 16-bit
 * and 8-bit text. The scoped converters hand out a working copy through Get(), and the writing
 * ones store it back when they are destroyed, so results are read after the inner scope closes.
 * The 8-bit functions return pointers into numbered slots, which stay valid until the same thread
 * uses that slot again.
 */
#include "platform/text_convert.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ScopedConvertersTest, WideStringInWidensMeasuredOrCountedUnits) {
  const WideStringIn measured(u"h\u00E9llo");
  EXPECT_EQ(std::wcslen(measured.Get()), 5u);
  EXPECT_EQ(measured.Get()[1], L'\u00E9');

  const Text16 unterminated[3] = {u'a', u'b', u'c'};
  // The array has no terminator, so the length has to come from the count; measuring it would read
  // past the end.
  const WideStringIn counted(unterminated, 2);
  EXPECT_EQ(counted.Get()[0], L'a');
  EXPECT_EQ(counted.Get()[1], L'b');

  EXPECT_EQ(std::wcslen(WideStringIn(nullptr).Get()), 0u);
  EXPECT_EQ(std::wcslen(WideStringIn(u"").Get()), 0u);
}

TEST(ScopedConvertersTest, WideStringInOutWritesBackWithinTheCapacity) {
  Text16 text[16] = u"12";
  {
    // Get() starts with the old text "12", to which the append adds. The caller's buffer is
    // updated only at the closing brace.
    WideStringInOut wide(text, 16);
    std::wcscat(wide.Get(), L"345");
  }
  EXPECT_EQ(std::u16string(text), u"12345");

  Text16 defaulted[kDefaultConverterCapacity] = u"ab";
  {
    // A capacity of 0 stands for kDefaultConverterCapacity, so the buffer behind it must really
    // have that many units.
    WideStringInOut wide(defaulted, 0);
    EXPECT_EQ(wide.Capacity(), kDefaultConverterCapacity);
    std::wcscat(wide.Get(), L"c");
  }
  EXPECT_EQ(std::u16string(defaulted), u"abc");

  // A working copy left without a terminator is cut inside the capacity.
  Text16 small[4] = u"abc";
  {
    WideStringInOut wide(small, 4);
    // This overwrites the terminator as well. The write-back keeps three units and uses the fourth
    // for a new terminator.
    std::wmemset(wide.Get(), L'z', 4);
  }
  EXPECT_EQ(std::u16string(small), u"zzz");
}

TEST(ScopedConvertersTest, WideStringOutNarrowsThePlatformResult) {
  Text16 target[8] = u"old";
  {
    WideStringOut wide(target, 8);
    // Unlike the in-out form, the output form starts empty and does not show the old target text.
    EXPECT_EQ(wide.Get()[0], L'\0');
    std::swprintf(wide.Get(), static_cast<size_t>(wide.Capacity()), L"%d\u65E5", 42);
  }
  EXPECT_EQ(std::u16string(target), u"42\u65E5");
  WideStringOut none(nullptr, 8);
  EXPECT_EQ(none.Get(), nullptr);
}

TEST(EightBitConversionTest, KeyScriptAndWindowsLatin1) {
  EXPECT_EQ(std::u16string(TextToWide("h\xC3\xA9llo \xE6\x97\xA5", false, 0)), u"h\u00E9llo \u65E5");
  // With true as the second argument the bytes are read as Windows Latin-1, where 0x93 and 0x94
  // are curly quotes; with false they are read as UTF-8.
  EXPECT_EQ(std::u16string(TextToWide("\x93q\x94 caf\xE9", true, 0)), u"\u201Cq\u201D caf\u00E9");
  EXPECT_EQ(std::string(WideToText(u"h\u00E9llo \U0001F3B5", 0)), "h\xC3\xA9llo \xF0\x9F\x8E\xB5");
  EXPECT_EQ(std::u16string(TextToWide(nullptr, false, 0)), u"");
  EXPECT_EQ(std::string(WideToText(nullptr, 1)), "");
  // A byte that is not UTF-8 becomes a substitution character, not a loss.
  EXPECT_EQ(std::u16string(TextToWide("a\xFF" "b", false, 0)).size(), 3u);
}

TEST(EightBitConversionTest, TwoSlotsHoldTwoResults) {
  const Text16* first = TextToWide("first", false, 0);
  const Text16* second = TextToWide("second", false, 1);
  EXPECT_EQ(std::u16string(first), u"first");
  EXPECT_EQ(std::u16string(second), u"second");
  // Reusing slot 0 ends the life of the first result, so only the second is compared again.
  EXPECT_EQ(std::u16string(TextToWide("again", false, 0)), u"again");
  EXPECT_EQ(std::u16string(second), u"second");
}

TEST(EightBitConversionTest, SharedSlotsReleaseOnNull) {
  EXPECT_EQ(std::u16string(TextToWideShared("x\xC3\xA9")), u"x\u00E9");
  // Null comes back as null here, whereas TextToWide turns it into an empty text.
  EXPECT_EQ(TextToWideShared(nullptr), nullptr);
  EXPECT_EQ(std::string(WideToTextShared(u"y\u00E9")), "y\xC3\xA9");
  EXPECT_EQ(WideToTextShared(nullptr), nullptr);
}

// Many more threads than the old 16 task entries convert at once; each
// result must stay its own thread's until that thread converts again.
TEST(EightBitConversionTest, ManyThreadsKeepTheirOwnResults) {
  constexpr int kThreads = 40;
  constexpr int kRounds = 200;
  // Each thread counts in its own element, so no lock is needed, and the counts are read only
  // after the joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      const std::string mine = "thread " + std::to_string(t) + " \xC3\xA9";
      const std::u16string expected = Utf8ToU16(mine);
      for (int round = 0; round < kRounds; ++round) {
        const Text16* wide = TextToWide(mine.c_str(), false, round % 2);
        // Both results use the same slot number and are read together below, so the wide and
        // narrow slots must not share storage.
        const char* narrow = WideToText(wide, round % 2);
        // Yielding between conversion and check gives other threads a chance to overwrite the
        // results if slots were shared.
        std::this_thread::yield();
        if (std::u16string(wide) != expected || std::string(narrow) != mine) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
