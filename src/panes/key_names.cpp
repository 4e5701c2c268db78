/*
 * Turns key signatures and key-value bit sets into display text; range text is built from two set
 * texts, which in turn take each name from one signature-indexed table.
 */
#include "panes/key_names.h"

#include <array>

namespace {

constexpr int32_t kLowestSignature = -6;
constexpr int32_t kHighestSignature = 6;
// Key values have a bit for signatures -6..5 only.
constexpr int32_t kHighestCandidate = 5;

struct KeyNames {
  const char16_t* major;
  const char16_t* minor;
};

// Rows must stay in rising signature order from -6, because the lookup subtracts -6 to get the
// index: signature 0 reads row 6, C major and A minor.
constexpr std::array<KeyNames, kHighestSignature - kLowestSignature + 1> kKeyNames{{
    {u"Gb", u"Eb"}, {u"Db", u"Bb"}, {u"Ab", u"F"}, {u"Eb", u"C"}, {u"Bb", u"G"}, {u"F", u"D"}, {u"C", u"A"},
    {u"G", u"E"},   {u"D", u"B"},   {u"A", u"F#"}, {u"E", u"C#"}, {u"B", u"G#"}, {u"F#", u"D#"},
}};

void AppendName(std::u16string& text, const std::u16string& name)
{
  if (!text.empty()) text += u'/';
  text += name;
}

// The whole names of a key set text that fit in kKeySetPartUnits.
std::u16string KeySetPart(const std::u16string& text)
{
  if (text.size() <= kKeySetPartUnits) return text;
  // The search includes index 63, so a part may fill the limit exactly: all 24 candidates make 69
  // units, the slash at 63 is found, and "B/G#m" is dropped with it.
  const size_t cut = text.rfind(u'/', kKeySetPartUnits);
  return text.substr(0, cut == std::u16string::npos ? 0 : cut);
}

}  // namespace

std::u16string KeyNameOfSignature(int32_t signature, bool minor)
{
  if (signature < kLowestSignature || signature > kHighestSignature) return {};
  const KeyNames& names = kKeyNames[static_cast<size_t>(signature - kLowestSignature)];
  return minor ? names.minor : names.major;
}

std::u16string KeySetText(uint32_t keyValue)
{
  std::u16string text;
  for (int32_t s = kLowestSignature; s <= kHighestCandidate; ++s) {
    // Signature 0 tests bit 6, giving "C" from the low half and "Am" from the high half.
    const uint32_t bit = 1u << (s - kLowestSignature);
    if ((keyValue & bit) != 0) AppendName(text, KeyNameOfSignature(s, false));
    if (((keyValue >> 16) & bit) != 0) AppendName(text, KeyNameOfSignature(s, true) + u"m");
  }
  return text.empty() ? u"?" : text;
}

std::u16string KeyRangeText(uint32_t startKey, uint32_t endKey)
{
  return KeySetPart(KeySetText(startKey)) + u'-' + KeySetPart(KeySetText(endKey));
}
