/*
 * Turns indices into chord text by table look-up, and chord text back into indices by walking
 * ordered spelling lists and taking the first entry the text starts with. Cleaning has two stages:
 * a copy that drops or replaces units from left to right, then a check that runs the same parsers
 * over the copy to accept or reject it. The parsers ignore whatever follows their match, so
 * reading the next part means stepping forward by the returned length. The formatter's buffer is
 * the one piece of state kept between calls.
 */
#include "theory/chord_names.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/text_classes.h"

namespace {

constexpr const Text16* kRootNames[kChordRootCount] = {
    u"C", u"C#", u"Db", u"D", u"D#", u"Eb", u"E", u"F", u"F#", u"Gb", u"G", u"G#", u"Ab", u"A", u"A#", u"Bb", u"B",
};

// The positions are the indices used in kSuffixSpellings, so an entry inserted in the middle
// shifts every later one there too. Index 0, the empty suffix, has no spelling, so parsing the
// rest of a plain "C" gives -1 and not 0.
constexpr const Text16* kSuffixNames[kChordSuffixCount] = {
    u"",      u"m",       u"m(maj7)", u"m(add9)", u"5",     u"sus2",   u"sus4",     u"6",      u"6/9",     u"mb6",
    u"m6",    u"m6/9",    u"7",       u"7b5",     u"7b9",   u"7#9",    u"7b5#9",    u"7#11",   u"m7",      u"m7b5",
    u"maj7",  u"maj7#11", u"7sus4",   u"9",       u"9b5",   u"maj9",   u"m9",       u"m9b5",   u"m9(maj7)", u"9sus4",
    u"add9",  u"11",      u"m11",     u"13",      u"m13",   u"maj13",  u"13sus4",   u"aug",    u"aug7",    u"aug7b9",
    u"aug7#9", u"aug9",   u"+",       u"+7",      u"+7b9",  u"+7#9",   u"+9",       u"dim",    u"dim7",    u"13b9",
};

constexpr const Text16* kBassSlash = u"/";

// A spelling the parsers recognise and the index it stands for.
struct Spelling {
  std::u16string_view text;
  int32_t index;
  bool anyCase = false;
};

// Two-letter names first, so that "C#" is not read as "C".
constexpr Spelling kRootSpellings[] = {
    {u"C#", 1, true}, {u"Db", 2},  {u"D#", 4},  {u"Eb", 5},  {u"F#", 8, true}, {u"Gb", 9},
    {u"G#", 11},      {u"Ab", 12}, {u"A#", 14}, {u"Bb", 15}, {u"C", 0, true},   {u"D", 3},
    {u"E", 6},        {u"F", 7, true}, {u"G", 10}, {u"A", 13}, {u"B", 16},
};

// Longer spellings before their prefixes.
constexpr Spelling kSuffixSpellings[] = {
    {u"5(no3rd)", 4}, {u"5(omit3)", 4}, {u"m9(maj7)", 28}, {u"m(maj7)", 2}, {u"m(add9)", 3}, {u"maj7#11", 21},
    {u"13sus4", 36},  {u"aug7b9", 39},  {u"aug7#9", 40},   {u"7b5#9", 16},  {u"7sus4", 22},  {u"9sus4", 29},
    {u"maj13", 35},   {u"sus2", 5},     {u"sus4", 6},      {u"m6/9", 11},   {u"7#11", 17},   {u"m7b5", 19},
    {u"maj7", 20},    {u"maj9", 25},    {u"m9b5", 27},     {u"add9", 30},   {u"aug7", 38},   {u"aug9", 41},
    {u"+7b9", 44},    {u"+7#9", 45},    {u"dim7", 48},     {u"13b9", 49},   {u"sus", 6},     {u"6/9", 8},
    {u"mb6", 9},      {u"7b5", 13},     {u"7b9", 14},      {u"7#9", 15},    {u"9b5", 24},    {u"m11", 32},
    {u"m13", 34},     {u"aug", 37},     {u"dim", 47},      {u"m6", 10},     {u"m7", 18},     {u"m9", 26},
    {u"11", 31},      {u"13", 33},      {u"+7", 43},       {u"+9", 46},     {u"5", 4},       {u"m", 1},
    {u"6", 7},        {u"7", 12},       {u"9", 23},        {u"+", 42},
};

// Characters that scans give for the slash before a bass.
constexpr std::u16string_view kBassSeparators = u"/1Il|t";

bool SameUnit(Text16 a, Text16 b, bool anyCase)
{
  return a == b || (anyCase && ToLowerUnit(a) == ToLowerUnit(b));
}

// Whether the text starts with the spelling; never reads past the text's
// terminator.
bool StartsWith(const Text16* text, const Spelling& spelling)
{
  for (size_t i = 0; i < spelling.text.size(); ++i) {
    if (text[i] == 0 || !SameUnit(text[i], spelling.text[i], spelling.anyCase)) return false;
  }
  return true;
}

// The order of the list decides between spellings that share a start: "m7b5" stands before "m7",
// so that text gives index 19 and length 4, not 18 and 2. A failed parse leaves the length at 0,
// which lets IsChordSymbol add it without a check.
template <size_t N>
int32_t ParseSpelling(const Text16* text, const Spelling (&spellings)[N], int32_t& length)
{
  length = 0;
  if (text == nullptr) return -1;
  for (const Spelling& spelling : spellings) {
    if (StartsWith(text, spelling)) {
      length = static_cast<int32_t>(spelling.text.size());
      return spelling.index;
    }
  }
  return -1;
}

// --- Cleaning --------------------------------------------------------------------

constexpr std::u16string_view kChartPunctuation = u"\"'(),-.:;<>[]";

bool IsDroppedUnit(Text16 unit)
{
  return kChartPunctuation.find(unit) != std::u16string_view::npos || unit == u' ' || IsControlChar(unit);
}

// What a misread pair stands for: a flat sign or "m"; 0 for no such pair.
Text16 PairReadAs(Text16 first, Text16 second)
{
  if ((first == u'I' && second == u'.') || (first == u'\\' && (second == u',' || second == u'\'')) ||
      (first == u'j' && second == u',') || (first == u'l' && second == u'>')) {
    return u'b';
  }
  if (first == u't' && second == u'n') return u'm';
  return 0;
}

// What a single unit stands for. "O" reads as "D" only inside a longer
// symbol; "P" is "F" as the first character and a flat sign after it.
Text16 UnitReadAs(Text16 unit, bool longSource, bool firstOutput)
{
  switch (unit) {
    case u'\u00FE':
    case u'\u00DE':
      return u'b';
    case u'P':
      return firstOutput ? u'F' : u'b';
    // Only the capital is replaced, so the "s" units of "sus4" come through unchanged.
    case u'S':
      return u'5';
    case u'?':
      return u'7';
    case u'8':
      return u'B';
    case u'O':
      return longSource ? u'D' : unit;
    default:
      return unit;
  }
}

// Whether the repaired text reads as a root with at most one suffix or
// bass and is not mostly something else.
bool IsChordSymbol(Text16* symbol, int32_t length, bool longSource)
{
  if (length == 0) return false;
  // A lone "c" passes when it was the whole source, but not when it is what remains of a longer
  // one such as "(c)".
  if (length == 1 && longSource && IsLowerUnit(symbol[0])) return false;
  int32_t rootLength = 0;
  if (ParseChordRoot(symbol, rootLength) < 0) return false;
  int32_t restLength = 0;
  // The bass is tried only where no suffix matches: "C/G" counts 1 + 2 units, while "Cm/G" counts
  // 1 + 1 and its "/G" is merely unrecognised length.
  if (length > rootLength && ParseChordSuffix(symbol + rootLength, restLength) < 0 &&
      ParseChordBass(symbol + rootLength, restLength) < 0) {
    return false;
  }
  const int32_t recognised = rootLength + restLength;
  // With fewer than 5 units recognised, up to 9 in all are accepted; from 5 on, the recognised
  // part must reach half the length, rounded down. "C#maj7" gives 2 + 4 = 6, so it may carry a
  // tail up to 13 units in all (13 / 2 = 6), but not 14.
  return recognised < 5 ? length <= 9 : recognised >= length / 2;
}

}  // namespace

const Text16* ChordRootName(int32_t index)
{
  return index >= 0 && index < kChordRootCount ? kRootNames[index] : u"";
}

const Text16* ChordSuffixName(int32_t index)
{
  return index >= 0 && index < kChordSuffixCount ? kSuffixNames[index] : u"";
}

const Text16* FormatChordName(int32_t root, int32_t suffix, int32_t bass)
{
  // The longest result has 13 units (root 2, suffix 8 as in "m9(maj7)", slash 1, bass 2), so it
  // fits with its terminator. A longer table entry needs this sum checked again.
  static Text16 name[kChordSymbolCapacity];
  // Without a root there is no chord to name: no suffix or bass alone.
  if (root < 0 || root >= kChordRootCount) {
    name[0] = 0;
    return name;
  }
  Text16Copy(name, kChordSymbolCapacity, ChordRootName(root));
  Text16Append(name, kChordSymbolCapacity, ChordSuffixName(suffix));
  // Indices are compared, not pitches: root 1 with bass 2 gives "C#/Db".
  if (bass != root && bass >= 0 && bass < kChordRootCount) {
    Text16Append(name, kChordSymbolCapacity, kBassSlash);
    Text16Append(name, kChordSymbolCapacity, ChordRootName(bass));
  }
  return name;
}

int32_t ParseChordRoot(const Text16* text, int32_t& length) { return ParseSpelling(text, kRootSpellings, length); }

int32_t ParseChordSuffix(const Text16* text, int32_t& length)
{
  return ParseSpelling(text, kSuffixSpellings, length);
}

int32_t ParseChordBass(Text16* text, int32_t& length)
{
  length = 0;
  if (text == nullptr || text[0] == 0 || kBassSeparators.find(text[0]) == std::u16string_view::npos) return -1;
  int32_t rootLength = 0;
  const int32_t root = ParseChordRoot(text + 1, rootLength);
  if (root < 0) return -1;
  // Written only after a root was found, so a failed parse leaves the text as it was. "1G" becomes
  // "/G" with index 10 and length 2.
  text[0] = kBassSlash[0];
  length = 1 + rootLength;
  return root;
}

int32_t CleanChordSymbol(const Text16* source, Text16* output)
{
  // This write comes before the source is read, so source and output must be different buffers.
  output[0] = 0;
  const size_t sourceLength = Text16Length(source);
  // Each source unit yields at most one output unit, so this limit also keeps the copy and its
  // terminator inside the output buffer.
  if (sourceLength == 0 || sourceLength >= static_cast<size_t>(kChordSymbolCapacity)) return -1;
  const bool longSource = sourceLength > 1;

  int32_t length = 0;
  int32_t corrections = 0;
  for (size_t i = 0; i < sourceLength; ++i) {
    const Text16 unit = source[i];
    if (IsDroppedUnit(unit)) continue;
    // The pair is looked up while its second unit, often punctuation that would be dropped, is
    // still there. "BI." becomes "Bb": "I" and "." give one flat sign, the extra step passes over
    // the ".", and one correction is counted.
    const Text16 pair = i + 1 < sourceLength ? PairReadAs(unit, source[i + 1]) : Text16{0};
    const Text16 readAs = pair != 0 ? pair : UnitReadAs(unit, longSource, length == 0);
    if (pair != 0) ++i;
    if (readAs != unit || pair != 0) ++corrections;
    output[length++] = readAs;
  }
  output[length] = 0;

  // Dropped units and a separator rewritten by ParseChordBass are not counted, so a result of 0
  // does not mean that the output equals the source.
  if (IsChordSymbol(output, length, longSource)) return corrections;
  // Moving length units from the second one on takes the terminator along.
  if (length > 0) std::memmove(output, output + 1, static_cast<size_t>(length) * sizeof(Text16));
  return -1;
}

void TextToLower(Text16* text)
{
  for (; text != nullptr && *text != 0; ++text) {
    if (IsUpperUnit(*text)) *text = static_cast<Text16>(ToLowerUnit(*text));
  }
}

bool IsControlChar(int32_t unit) { return unit < 32 || (unit >= 127 && unit <= 159); }

int32_t StripControlChars(const Text16* source, Text16* output)
{
  int32_t length = 0;
  for (; source != nullptr && *source != 0; ++source) {
    // The write position never passes the read position, so source and output may be the same
    // buffer.
    if (!IsControlChar(*source)) output[length++] = *source;
  }
  output[length] = 0;
  return length;
}
