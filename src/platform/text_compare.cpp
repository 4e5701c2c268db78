#include "platform/text_compare.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text_classes.h"
#include "platform/text_convert.h"

namespace {

struct CollatorCloser {
  void operator()(UCollator* collator) const { ucol_close(collator); }
};
using Collator = std::unique_ptr<UCollator, CollatorCloser>;

enum class Sensitivity { IgnoreCase, MatchCase };

// The collation locale of the current language. The C and POSIX locales name
// no language; ICU maps them to a tailoring in code-point order, where case
// is a primary difference, so they get the root order instead.
const char* CollationLocale() {
  const char* locale = uloc_getDefault();
  return std::string_view(locale) == "en_US_POSIX" ? "" : locale;
}

// A collator of the current language; null when none can be created.
Collator MakeCollator(Sensitivity sensitivity) {
  UErrorCode status = U_ZERO_ERROR;
  Collator collator(ucol_open(CollationLocale(), &status));
  if (U_FAILURE(status)) return nullptr;
  const bool ignoreCase = sensitivity == Sensitivity::IgnoreCase;
  // Width and case are tertiary differences: the secondary strength ignores
  // both, the tertiary one keeps them (width then counts as well).
  ucol_setStrength(collator.get(), ignoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  ucol_setAttribute(collator.get(), UCOL_ALTERNATE_HANDLING, ignoreCase ? UCOL_NON_IGNORABLE : UCOL_SHIFTED,
                    &status);
  ucol_setAttribute(collator.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
  return U_SUCCESS(status) ? std::move(collator) : nullptr;
}

// Collators are not safe to share while in use, so each thread keeps its own.
UCollator* ThreadCollator(Sensitivity sensitivity) {
  thread_local Collator ignoreCase = MakeCollator(Sensitivity::IgnoreCase);
  thread_local Collator matchCase = MakeCollator(Sensitivity::MatchCase);
  return (sensitivity == Sensitivity::IgnoreCase ? ignoreCase : matchCase).get();
}

int32_t Collate(std::u16string_view a, std::u16string_view b, Sensitivity sensitivity) {
  if (UCollator* collator = ThreadCollator(sensitivity)) {
    return ucol_strcoll(collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                        static_cast<int32_t>(b.size()));
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::u16string_view Prefix(const Text16* text, int32_t n) {
  const std::u16string_view view = Text16View(text);
  return view.substr(0, static_cast<size_t>(std::max(n, 0)));
}

std::string_view PrefixBytes(const char* text, int32_t n) {
  const std::string_view view = text ? std::string_view(text) : std::string_view();
  return view.substr(0, static_cast<size_t>(std::max(n, 0)));
}

bool IsWordBoundary(std::u16string_view text, size_t start, size_t end) {
  const bool beforeOk = start == 0 || !IsAlphaUnit(text[start - 1]);
  const bool afterOk = end >= text.size() || !IsAlphaUnit(text[end]);
  return beforeOk && afterOk;
}

}  // namespace

int32_t CompareTextNoCase(const Text16* a, const Text16* b) {
  return Collate(Text16View(a), Text16View(b), Sensitivity::IgnoreCase);
}

int32_t CompareTextNoCaseAlt(const Text16* a, const Text16* b) { return CompareTextNoCase(a, b); }

int32_t CompareTextNoCaseN(const Text16* a, const Text16* b, int32_t n) {
  return Collate(Prefix(a, n), Prefix(b, n), Sensitivity::IgnoreCase);
}

int32_t CompareText(const Text16* a, const Text16* b) {
  return Collate(Text16View(a), Text16View(b), Sensitivity::MatchCase);
}

int32_t CompareTextN(const Text16* a, const Text16* b, int32_t n) {
  return Collate(Prefix(a, n), Prefix(b, n), Sensitivity::MatchCase);
}

int32_t CompareCStringsNoCase(const char* a, const char* b) {
  return CompareCStringsNoCaseN(a, b, INT32_MAX);
}

int32_t CompareCStringsNoCaseN(const char* a, const char* b, int32_t n) {
  return Collate(KeyScriptTextToU16(PrefixBytes(a, n)), KeyScriptTextToU16(PrefixBytes(b, n)),
                 Sensitivity::IgnoreCase);
}

bool FindText(const Text16* text, const Text16* pattern, bool caseSensitive, bool wholeWord, uint32_t* position) {
  const std::u16string_view haystack = Text16View(text);
  const std::u16string_view needle = Text16View(pattern);
  if (needle.size() > haystack.size()) return false;
  const size_t last = haystack.size() - needle.size();
  const size_t start = position ? *position : 0;
  if (start > last) return false;
  const Sensitivity sensitivity = caseSensitive ? Sensitivity::MatchCase : Sensitivity::IgnoreCase;
  for (size_t i = start; i <= last; ++i) {
    if (Collate(haystack.substr(i, needle.size()), needle, sensitivity) != 0) continue;
    if (wholeWord && !IsWordBoundary(haystack, i, i + needle.size())) continue;
    if (position) *position = static_cast<uint32_t>(i);
    return true;
  }
  return false;
}
