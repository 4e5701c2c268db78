// The texts of the mixes pane's rows: key names, key sets and ranges, row
// lengths and RipCut labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/rip_cuts.h"
#include "interaction/popup_menu_commands.h"
#include "interaction/popup_menus.h"
#include "panes/key_names.h"
#include "panes/mixes_pane_texts.h"
#include "platform/text_format.h"

namespace {

constexpr uint32_t MajorKey(int32_t signature) { return 1u << (signature + 6); }
constexpr uint32_t MinorKey(int32_t signature) { return 1u << (signature + 6 + 16); }

TEST(KeyNamesTest, NamesBySignature)
{
  struct Case {
    int32_t signature;
    bool minor;
    std::u16string name;
  };
  const std::vector<Case> cases = {
      {-6, false, u"Gb"}, {-6, true, u"Eb"}, {0, false, u"C"},  {0, true, u"A"},
      {6, false, u"F#"},  {6, true, u"D#"},  {-7, false, u""},  {7, true, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyNameOfSignature(c.signature, c.minor), c.name) << c.signature << " minor " << c.minor;
  }
}

TEST(KeyNamesTest, KeySetsAndRanges)
{
  // The major bits of F and C, the minor bits of F and E: by signature,
  // major before minor.
  EXPECT_EQ(KeySetText(0x0060 | (0x0084u << 16)), u"Fm/F/C/Em");
  EXPECT_EQ(KeySetText(0), u"?");
  EXPECT_EQ(KeySetText(0xf000f000), u"?");  // no bits for signatures past 5
  EXPECT_EQ(KeyRangeText(MajorKey(0), MinorKey(0)), u"C-Am");
  EXPECT_EQ(KeyRangeText(0, MajorKey(5) | MinorKey(5)), u"?-B/G#m");
}

TEST(KeyNamesTest, EveryCandidateIsCutAtWholeNames)
{
  const std::u16string all = KeySetText(0x0fff0fff);
  EXPECT_EQ(all.size(), 69u);
  EXPECT_EQ(all.substr(0, 14), u"Gb/Ebm/Db/Bbm/");
  EXPECT_EQ(all.substr(all.size() - 12), u"/E/C#m/B/G#m");

  const std::u16string range = KeyRangeText(0x0fff0fff, 0x0fff0fff);
  const size_t dash = range.find(u'-');
  ASSERT_NE(dash, std::u16string::npos);
  const std::u16string start = range.substr(0, dash);
  EXPECT_EQ(start, range.substr(dash + 1));
  EXPECT_LE(start.size(), kKeySetPartUnits);
  // A prefix of the whole text that ends at a name's end, and as long as
  // whole names allow.
  EXPECT_EQ(all.compare(0, start.size(), start), 0);
  EXPECT_EQ(all[start.size()], u'/');
  EXPECT_GT(all.find(u'/', start.size() + 1), kKeySetPartUnits);
}

TEST(RowTextsTest, RowSeconds)
{
  EXPECT_EQ(FormatRowSeconds(0), u"");
  EXPECT_EQ(FormatRowSeconds(-1), u"");
  Text16 expected[kSecondsTextCapacity] = {};
  FormatSeconds(expected, false, false, 75.5);
  EXPECT_EQ(FormatRowSeconds(75.5), std::u16string(expected));
  EXPECT_FALSE(FormatRowSeconds(75.5).empty());
}

class RipCutLabelTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = PopupMenus[kRipCutPopupMenu]; }
  void TearDown() override { PopupMenus[kRipCutPopupMenu] = saved_; }

  // Names every label item the menu has room for with width units.
  static void NameLabelItems(size_t width)
  {
    auto& items = PopupMenus[kRipCutPopupMenu].items;
    for (size_t i = kFirstRipCutLabelItem; i < items.size(); ++i) {
      const std::u16string name(width, static_cast<char16_t>(u'a' + i - kFirstRipCutLabelItem));
      Text16Copy(items[i].text, kPopupItemTextCapacity, name.c_str());
    }
  }

  static RipCutEntry Cut(const std::u16string& name, uint32_t mask)
  {
    RipCutEntry cut;
    Text16Copy(cut.name, kRipNameCapacity, name.c_str());
    cut.tagMask = mask;
    return cut;
  }

 private:
  PopupMenu saved_;
};

TEST_F(RipCutLabelTest, LabelsOfTheStoredMenuAreEmpty)
{
  EXPECT_EQ(FormatRipCutLabel(Cut(u"Verse", 0)), u"Verse");
  EXPECT_EQ(FormatRipCutLabel(Cut(u"Verse", 0b101)), u"Verse [,]");
  EXPECT_EQ(FormatRipCutLabel(Cut(u"Verse", 0x80000000)), u"Verse []");
}

TEST_F(RipCutLabelTest, NamedLabelsStopBeforeTheLimit)
{
  NameLabelItems(40);
  EXPECT_EQ(FormatRipCutLabel(Cut(u"V", 0b11)), u"V [" + std::u16string(40, u'a') + u',' +
                                                    std::u16string(40, u'b') + u']');
  // Bits past the menu's items name nothing.
  EXPECT_EQ(FormatRipCutLabel(Cut(u"V", 0b1 | (1u << 20))), u"V [" + std::u16string(40, u'a') + u",]");

  struct Case {
    size_t nameUnits;
    size_t labels;
  };
  // Name, " [", then 40-unit names with commas: a 23-unit name reaches
  // exactly 188 units with four labels, a 24-unit one keeps three.
  for (const Case& c : std::vector<Case>{{23, 4}, {24, 3}, {127, 1}}) {
    const std::u16string label = FormatRipCutLabel(Cut(std::u16string(c.nameUnits, u'n'), 0x1ff));
    const size_t expected = c.nameUnits + 2 + c.labels * 41 - 1;
    EXPECT_EQ(label.size(), expected + 1) << c.nameUnits;
    EXPECT_LE(label.size(), kRipCutLabelUnits + 1);
    EXPECT_EQ(label.back(), u']');
    EXPECT_EQ(label.find(static_cast<char16_t>(u'a' + c.labels)), std::u16string::npos) << c.nameUnits;
  }
}

}  // namespace
