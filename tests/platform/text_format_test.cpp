/*
 * Checks the 16-bit printf functions under their two engines, along with the time and hex helpers.
 * Each table row holds a lambda that makes one formatting call, and FormatInto runs it in a buffer
 * of the exact capacity and returns the text. The selected engine and the alert backend outlive a
 * single call, so the fixture sets the backend up and puts both back after each test. Many formats
 * appear under both engines with different results, and those differences are intended.
 */
#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "platform/alerts.h"

namespace {

using Formatter = std::function<void(Text16* buffer, uint64_t capacity)>;

// Runs format into a heap buffer of exactly capacity units, so that any
// write past the capacity is an AddressSanitizer error.
std::u16string FormatInto(uint64_t capacity, const Formatter& format) {
  std::unique_ptr<Text16[]> exact(new Text16[capacity]);
  // The filler is not zero, so a missing terminator cannot be hidden by memory that happens to be
  // empty.
  std::fill_n(exact.get(), capacity, u'#');
  format(exact.get(), capacity);
  size_t length = 0;
  while (length < capacity && exact[length]) ++length;
  // A failure here does not stop the function, but the length never exceeds the capacity, so
  // building the string stays in bounds. A capacity of 0 would fail this check, which is why the
  // test for it uses its own buffer.
  EXPECT_LT(length, capacity) << "the result is not terminated inside the capacity";
  return std::u16string(exact.get(), length);
}

// Keeps unsupported-format messages away from the terminal and lets tests
// count them.
class FormatTest : public ::testing::Test {
protected:
  void SetUp() override { InstallAlertBackend(&alerts_); }
  void TearDown() override {
    // The backend must be detached before alerts_ is destroyed, and the engine reset so that a
    // test which selects Ripper does not change the next one.
    InstallAlertBackend(nullptr);
    SelectFormatEngine(FormatEngine::Standard);
  }
  ScriptedAlertBackend alerts_;
};

// The call is wrapped in a function because each row passes arguments of different number and
// type, which a plain table could not hold.
struct FormatCase {
  const char* name;
  uint64_t capacity;
  Formatter format;
  std::u16string expected;
};

TEST_F(FormatTest, StandardEngineConversions) {
  // Both %n and %*d print nothing yet use up one argument, so the %d after them prints 2. Width is
  // ignored for text and single units but applies to numbers. The %f of 1e300 has 308 characters
  // and is left out whole, while the text around it stays.
  const FormatCase cases[] = {
      {"number and text", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%d-%s", 7, u"ab"); }, u"7-ab"},
      {"precision", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%5.2f", 3.14159); }, u" 3.14"},
      {"zero-padded hex", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%04x", 255u); }, u"00ff"},
      {"upper hex", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%X", 0xBEEFu); }, u"BEEF"},
      {"unsigned", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%u", 4000000000u); }, u"4000000000"},
      {"percent", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"100%%"); }, u"100%"},
      {"percent with flags", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%5%"); }, u"%"},
      {"text ignores width", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%8s", u"ab"); }, u"ab"},
      {"unit ignores width", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%3c", u'x'); }, u"x"},
      {"non-Latin unit", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"<%c>", 0x65E5); }, u"<\u65E5>"},
      {"literal text around", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"\u00E9%d\u00FC", 3); }, u"\u00E93\u00FC"},
      {"too long a number adds nothing", 16, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"a%fb", 1e300); }, u"ab"},
      {"trailing percent stays", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"50%"); }, u"50%"},
      {"count stores nothing", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"a%nb%d", 1, 2); }, u"ab2"},
      {"star width prints nothing", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"a%*db%d", 1, 2); }, u"ab2"},
      {"alternative entry", 32, [](Text16* b, uint64_t c) { fb_swprintfAlt(b, c, u"%s=%d", u"x", -4); }, u"x=-4"},
  };
  for (const FormatCase& test : cases) {
    EXPECT_EQ(FormatInto(test.capacity, test.format), test.expected) << test.name;
  }
  // None of the formats above may raise the unsupported-format message, not even the count, the
  // star width or the trailing percent.
  EXPECT_TRUE(alerts_.Requests().empty());
}

TEST_F(FormatTest, UnsupportedLetterShowsMessageOnceAndStaysAsText) {
  const std::u16string result =
      FormatInto(32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"a%ld %d", 5L, 9); });
  // %ld took one argument, so %d prints the second.
  EXPECT_EQ(result, u"a%ld 9");
  // The unsupported letter must be reported once for the call, and the rest of the format is still
  // processed.
  ASSERT_EQ(alerts_.Requests().size(), 1u);
  EXPECT_EQ(alerts_.Requests()[0].message, u"Unsupported Format passed in to fb_swprintf");
}

TEST_F(FormatTest, EmptyFormatWithCapacityZeroWritesNothing) {
  // A single unit is enough to notice a write, since with capacity 0 not even a terminator may be
  // stored.
  Text16 sentinel = u'#';
  fb_swprintf(&sentinel, 0, u"");
  fb_swprintf(&sentinel, 0, u"%d and more", 5);
  EXPECT_EQ(sentinel, u'#');
}

TEST_F(FormatTest, EveryWriteStaysInsideTheCapacity) {
  const std::u16string longText(3000, u'w');
  // Each expected text is at most one unit shorter than its capacity, to leave room for the
  // terminator: "<" and 98 letters fill 99 of 100 units, and "abcde12" fills 7 of 8. In contrast
  // to the huge %f, a short number is cut in the middle. The last row shows a limit of 510 units
  // that holds even when the buffer has 1024.
  const FormatCase cases[] = {
      {"literal text", 8, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"abcdefghijklmnop"); }, u"abcdefg"},
      {"text argument", 100,
       [&](Text16* b, uint64_t c) { fb_swprintf(b, c, u"<%s>", longText.c_str()); },
       u"<" + std::u16string(98, u'w')},
      {"unit at the end", 8, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"abcdefg%c", u'x'); }, u"abcdefg"},
      {"percent at the end", 3, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"ab%%"); }, u"ab"},
      {"number cut at the end", 8, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"abcde%d", 12345); }, u"abcde12"},
      {"capacity one", 1, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%s", u"abc"); }, u""},
      {"surrogate pair is not split", 3,
       [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"a\U0001F3B5"); }, u"a"},
      {"results stay below 511 units", 1024,
       [&](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%s", longText.c_str()); }, std::u16string(510, u'w')},
  };
  for (const FormatCase& test : cases) {
    EXPECT_EQ(FormatInto(test.capacity, test.format), test.expected) << test.name;
  }
}

TEST_F(FormatTest, RipperEngineUsesTheCLibraryRules) {
  SelectFormatEngine(FormatEngine::Ripper);
  // Here width and precision apply to text and units, so %8s pads "ab" with six spaces, and l and
  // L are accepted as sizes. A %% before a conversion becomes one percent sign, but directly after
  // a number both signs stay. fb_swprintfAlt is not affected by the selection and still ignores
  // the width.
  const FormatCase cases[] = {
      {"trailing percent", 64,
       [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"Ripping '%s' - %d%", u"song", 42); },
       u"Ripping 'song' - 42%"},
      {"64-bit with l", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%lu", 5000000000UL); }, u"5000000000"},
      {"double percent after a number stays", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%d%%", 7); },
       u"7%%"},
      {"percent pair before a conversion", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"100%% %d", 7); },
       u"100% 7"},
      {"text width applies", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%8s|", u"ab"); }, u"      ab|"},
      {"text precision applies", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%.2s", u"abc"); }, u"ab"},
      {"long double with L", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%.1Lf", 2.5L); }, u"2.5"},
      {"unit width applies", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%3c", 'x'); }, u"  x"},
      {"null text", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"[%s]", static_cast<Text16*>(nullptr)); },
       u"[]"},
      {"non-Latin text", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"\u00E9%s\u00FC", u"\u00F1"); },
       u"\u00E9\u00F1\u00FC"},
      {"count is not printed", 32, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"a%n%db", 5); }, u"ab"},
      {"wave copy name", 64, [](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%s.%d.wav", u"/x/take", 3); },
       u"/x/take.3.wav"},
      {"alternative entry keeps the standard engine", 32,
       [](Text16* b, uint64_t c) { fb_swprintfAlt(b, c, u"%8s", u"ab"); }, u"ab"},
  };
  for (const FormatCase& test : cases) {
    EXPECT_EQ(FormatInto(test.capacity, test.format), test.expected) << test.name;
  }
}

TEST_F(FormatTest, RipperEngineIsBoundedByTheCapacity) {
  SelectFormatEngine(FormatEngine::Ripper);
  const std::u16string longText(3000, u'\u00E9');  // two bytes each in UTF-8
  int bytes = 0;
  const std::u16string cut = FormatInto(16, [&](Text16* b, uint64_t c) {
    // The return value counts UTF-8 bytes, not the units stored, so it can be far larger than the
    // capacity: here only 15 units and a terminator fit.
    bytes = fb_swprintf(b, c, u"%s and %d", longText.c_str(), 5);
  });
  EXPECT_EQ(cut, std::u16string(15, u'\u00E9'));
  EXPECT_EQ(bytes, 1006);  // 1007 bytes of room, cut back to a whole character
  const std::u16string whole =
      FormatInto(2048, [&](Text16* b, uint64_t c) { fb_swprintf(b, c, u"%s", longText.c_str()); });
  // The byte limit holds for large buffers too: 1007 bytes hold 503 characters of two bytes each,
  // so the result has 503 units although 2048 were offered.
  EXPECT_EQ(whole, std::u16string(503, u'\u00E9'));
}

TEST_F(FormatTest, SecondsAsTimeTexts) {
  // Minutes are not split into hours, so 3600 seconds give "60m 0s". The words form leaves out the
  // minutes when there are none, while the colon form keeps "0:". Negative values and NaN count as
  // zero, and 125.4 shows as "2m 5s" without its fraction.
  const struct {
    double seconds;
    bool hundredths, words;
    std::u16string expected;
  } cases[] = {
      {75.25, true, false, u"1:15.25"},  {75.25, false, false, u"1:15"}, {75.25, false, true, u"1m 15s"},
      {30.0, false, true, u"30s"},       {125.4, false, true, u"2m 5s"}, {-3.0, false, true, u"0s"},
      {-3.0, true, false, u"0:00.00"},   {std::nan(""), false, true, u"0s"}, {30.0, true, false, u"0:30.00"},
      {5.0, false, false, u"0:05"},      {3600.0, false, true, u"60m 0s"},
  };
  // The texts must be the same under either engine, so the whole table runs twice.
  for (const FormatEngine engine : {FormatEngine::Standard, FormatEngine::Ripper}) {
    SelectFormatEngine(engine);
    for (const auto& test : cases) {
      // FormatSeconds takes no capacity, so its caller must supply kSecondsTextCapacity units; the
      // exact buffer proves that this is enough.
      EXPECT_EQ(FormatInto(kSecondsTextCapacity,
                           [&](Text16* b, uint64_t) { FormatSeconds(b, test.hundredths, test.words, test.seconds); }),
                test.expected)
          << test.seconds << (engine == FormatEngine::Ripper ? " (Ripper engine)" : "");
    }
  }
}

TEST(FormatHex4Test, FourDigitsOrAllF) {
  const struct {
    unsigned value;
    // Values above 0xffff do not keep their low digits: 0x12345 gives "ffff", not "2345". That
    // text therefore stands both for 0xffff itself and for anything too large.
    std::u16string expected;
  } cases[] = {{0x1234, u"1234"}, {0xff, u"00ff"}, {0, u"0000"}, {0xffff, u"ffff"}, {0x12345, u"ffff"},
               {static_cast<unsigned>(-1), u"ffff"}};
  for (const auto& test : cases) {
    // Four digits and the terminator fill the buffer exactly.
    Text16 buffer[5];
    Str_FormatHex4(buffer, test.value);
    EXPECT_EQ(std::u16string(buffer), test.expected) << test.value;
  }
}

}  // namespace
