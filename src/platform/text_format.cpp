#include "platform/text_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>
#include <string_view>

#include "platform/alerts.h"

namespace {

std::atomic<FormatEngine> selectedEngine{FormatEngine::Standard};

// The standard engine's results stay below 511 units.
constexpr size_t kStandardResultLimit = 511;
// The Ripper engine collects its 8-bit result in 1008 bytes.
constexpr size_t kRipperResultBytes = 1008;
// A "%s" argument of the standard engine is taken up to this many units.
constexpr size_t kTextArgumentUnits = 2047;
// Units of a localized format that FormatMessageV uses.
constexpr size_t kMessageFormatUnits = 511;

// A va_list that helpers can take arguments from by reference.
class ArgumentList {
public:
  explicit ArgumentList(va_list source) { va_copy(list_, source); }
  ~ArgumentList() { va_end(list_); }
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;

  template <typename T>
  T Next() { return va_arg(list_, T); }

private:
  va_list list_;
};

// What the letter that ends a directive takes from the arguments.
enum class ArgumentKind {
  None,         // not a conversion letter: part of the directive
  Int32,
  UInt32,
  Int64,
  Double,
  LongDouble,
  Pointer,
  Count,        // "%n": takes an int, stores nothing
  Unit,         // "%c": one character from an int argument
  Text,         // a Text16 string
  Percent,      // one '%', no argument
  Unsupported,  // a letter the engine does not know
};

bool IsAsciiLetter(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

bool IsIntegerLetter(char16_t unit) { return std::u16string_view(u"diouxX").find(unit) != std::u16string_view::npos; }

bool IsFloatingLetter(char16_t unit) { return std::u16string_view(u"eEfFgG").find(unit) != std::u16string_view::npos; }

// True when directive is one printf conversion (optionally preceded by "%%"
// pairs and plain text) whose length letters agree with the argument of kind:
// no '*', no "%n" and no second conversion, so the C library takes exactly
// the one argument we pass.
bool IsSingleDirective(std::u16string_view directive, ArgumentKind kind) {
  size_t i = 0;
  while (true) {
    i = directive.find(u'%', i);
    if (i == std::u16string_view::npos) return false;
    if (i + 1 < directive.size() && directive[i + 1] == u'%') {
      i += 2;
      continue;
    }
    break;
  }
  ++i;
  while (i < directive.size() && std::u16string_view(u"-+ #0'").find(directive[i]) != std::u16string_view::npos) ++i;
  while (i < directive.size() && IsAsciiDigit(directive[i])) ++i;
  if (i < directive.size() && directive[i] == u'.') {
    ++i;
    while (i < directive.size() && IsAsciiDigit(directive[i])) ++i;
  }
  const size_t lengthStart = i;
  while (i < directive.size() && (directive[i] == u'h' || directive[i] == u'l' || directive[i] == u'L')) ++i;
  if (i + 1 != directive.size()) return false;
  const std::u16string_view length = directive.substr(lengthStart, i - lengthStart);
  const char16_t letter = directive[i];
  switch (kind) {
    case ArgumentKind::Int32:
    case ArgumentKind::UInt32:
      return IsIntegerLetter(letter) && (length.empty() || length == u"h" || length == u"hh");
    case ArgumentKind::Int64:
      return IsIntegerLetter(letter) && (length == u"l" || length == u"ll");
    case ArgumentKind::Double:
      return IsFloatingLetter(letter) && (length.empty() || length == u"l");
    case ArgumentKind::LongDouble:
      return IsFloatingLetter(letter) && length == u"L";
    case ArgumentKind::Pointer:
      return letter == u'p' && length.empty();
    case ArgumentKind::Unit:
      return letter == u'c' && length.empty();
    case ArgumentKind::Text:
      return letter == u's' && length.empty();
    default:
      return false;
  }
}

// Takes the argument of a directive that cannot be printed.
void SkipArgument(ArgumentKind kind, ArgumentList& args) {
  switch (kind) {
    case ArgumentKind::Int64: args.Next<int64_t>(); break;
    case ArgumentKind::Double: args.Next<double>(); break;
    case ArgumentKind::LongDouble: args.Next<long double>(); break;
    case ArgumentKind::Pointer:
    case ArgumentKind::Text: args.Next<const void*>(); break;
    case ArgumentKind::Percent:
    case ArgumentKind::None: break;
    default: args.Next<int>(); break;
  }
}

// One engine: how it reads a directive and how it writes its output.
class EngineOutput {
public:
  virtual ~EngineOutput() = default;
  // Classifies a unit inside a directive; previous is the unit before it.
  virtual ArgumentKind Classify(char16_t unit, char16_t previous) const = 0;
  virtual void AppendLiteral(std::u16string_view text) = 0;
  virtual void AppendConversion(std::u16string_view directive, ArgumentKind kind, ArgumentList& args) = 0;
};

// The formatter core shared by both engines: splits the format into literal
// text and directives and hands them to the engine.
void RunFormatter(std::u16string_view format, EngineOutput& output, ArgumentList& args) {
  size_t consumed = 0;
  size_t index = 0;
  while (index < format.size()) {
    const size_t percent = format.find(u'%', index);
    if (percent == std::u16string_view::npos) break;
    size_t letter = percent + 1;
    ArgumentKind kind = ArgumentKind::None;
    for (; letter < format.size(); ++letter) {
      kind = output.Classify(format[letter], format[letter - 1]);
      if (kind != ArgumentKind::None) break;
    }
    if (letter >= format.size()) break;  // the format ends inside a directive
    if (kind == ArgumentKind::Unsupported) {
      // The directive is left unconsumed, so it reaches the output as
      // plain text with the next literal copy.
      args.Next<int>();
      ShowMessage(nullptr, u"Unsupported Format passed in to fb_swprintf", 0);
      index = letter + 1;
      continue;
    }
    output.AppendLiteral(format.substr(consumed, percent - consumed));
    output.AppendConversion(format.substr(percent, letter + 1 - percent), kind, args);
    consumed = index = letter + 1;
  }
  output.AppendLiteral(format.substr(consumed));
}

bool IsHighSurrogateUnit(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The standard engine writes units straight into the caller's buffer and
// prints each number alone with the 32-bit wide swprintf.
class StandardOutput final : public EngineOutput {
public:
  StandardOutput(Text16* buffer, uint64_t capacity)
      : buffer_(buffer), limit_(buffer ? static_cast<size_t>(std::min<uint64_t>(capacity, kStandardResultLimit)) : 0) {}

  ArgumentKind Classify(char16_t unit, char16_t) const override {
    switch (unit) {
      case u'd': case u'i': case u'o': return ArgumentKind::Int32;
      case u'u': case u'x': case u'X': return ArgumentKind::UInt32;
      case u'e': case u'f': case u'g': case u'E': case u'F': case u'G': return ArgumentKind::Double;
      case u'p': return ArgumentKind::Pointer;
      case u'n': return ArgumentKind::Count;
      case u'c': return ArgumentKind::Unit;
      case u's': return ArgumentKind::Text;
      case u'%': return ArgumentKind::Percent;
      default: return IsAsciiLetter(unit) ? ArgumentKind::Unsupported : ArgumentKind::None;
    }
  }

  void AppendLiteral(std::u16string_view text) override {
    if (limit_ == 0) return;
    size_t count = std::min(text.size(), limit_ - 1 - length_);
    if (count < text.size() && count > 0 && IsHighSurrogateUnit(text[count - 1])) --count;
    text.copy(buffer_ + length_, count);
    length_ += count;
  }

  void AppendConversion(std::u16string_view directive, ArgumentKind kind, ArgumentList& args) override {
    switch (kind) {
      case ArgumentKind::Percent:
        AppendLiteral(u"%");
        return;
      case ArgumentKind::Unit: {
        const char16_t unit = static_cast<char16_t>(args.Next<int>());
        AppendLiteral(std::u16string_view(&unit, 1));
        return;
      }
      case ArgumentKind::Text: {
        const Text16* text = args.Next<const Text16*>();
        size_t units = 0;
        while (text && units < kTextArgumentUnits && text[units]) ++units;
        AppendLiteral(std::u16string_view(text, units));
        return;
      }
      default:
        AppendNumber(directive, kind, args);
    }
  }

  void Terminate() {
    if (limit_ > 0) buffer_[length_] = 0;
  }

private:
  // A number whose text does not fit into limit - 1 units adds nothing.
  void AppendNumber(std::u16string_view directive, ArgumentKind kind, ArgumentList& args) {
    if (limit_ == 0 || !IsSingleDirective(directive, kind)) {
      SkipArgument(kind, args);
      return;
    }
    const std::wstring wideDirective(directive.begin(), directive.end());
    std::array<wchar_t, kStandardResultLimit> printed{};
    int count = -1;
    switch (kind) {
      case ArgumentKind::Int32: count = std::swprintf(printed.data(), limit_, wideDirective.c_str(), args.Next<int>()); break;
      case ArgumentKind::UInt32: count = std::swprintf(printed.data(), limit_, wideDirective.c_str(), args.Next<unsigned>()); break;
      case ArgumentKind::Double: count = std::swprintf(printed.data(), limit_, wideDirective.c_str(), args.Next<double>()); break;
      case ArgumentKind::Pointer: count = std::swprintf(printed.data(), limit_, wideDirective.c_str(), args.Next<const void*>()); break;
      default: SkipArgument(kind, args); break;
    }
    if (count <= 0 || static_cast<size_t>(count) > limit_ - 1) return;
    const std::u16string narrowed(printed.begin(), printed.begin() + count);
    AppendLiteral(narrowed);
  }

  Text16* buffer_;
  size_t limit_;  // units, with the terminator
  size_t length_ = 0;
};

// Drops a UTF-8 sequence cut short at the end of text.
std::string_view WithoutIncompleteTail(std::string_view text) {
  size_t start = text.size();
  size_t continuation = 0;
  while (start > 0 && continuation < 4 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) {
    --start;
    ++continuation;
  }
  if (start == 0) return text;
  const auto lead = static_cast<unsigned char>(text[start - 1]);
  size_t expected = 0;
  if ((lead & 0xE0) == 0xC0) expected = 1;
  else if ((lead & 0xF0) == 0xE0) expected = 2;
  else if ((lead & 0xF8) == 0xF0) expected = 3;
  else return text;
  return continuation < expected ? text.substr(0, start - 1) : text;
}

// The Ripper's engine collects UTF-8 text and prints each conversion with
// the narrow snprintf, so the C library's rules apply to every conversion.
class RipperOutput final : public EngineOutput {
public:
  ArgumentKind Classify(char16_t unit, char16_t previous) const override {
    switch (unit) {
      case u'd': case u'i': case u'o': case u'u': case u'x': case u'X':
        return previous == u'l' ? ArgumentKind::Int64 : ArgumentKind::Int32;
      case u'e': case u'f': case u'g': case u'E': case u'G':
        return previous == u'L' ? ArgumentKind::LongDouble : ArgumentKind::Double;
      case u'c': return ArgumentKind::Unit;
      case u's': return ArgumentKind::Text;
      default: return ArgumentKind::None;
    }
  }

  void AppendLiteral(std::u16string_view text) override { AppendBytes(U16ToUtf8(text)); }

  void AppendConversion(std::u16string_view directive, ArgumentKind kind, ArgumentList& args) override {
    if (!IsSingleDirective(directive, kind)) {
      SkipArgument(kind, args);
      return;
    }
    const std::string narrowDirective = U16ToUtf8(directive);
    switch (kind) {
      case ArgumentKind::Int32:
      case ArgumentKind::Unit: Print(narrowDirective, args.Next<int>()); break;  // "%c": one 8-bit character
      case ArgumentKind::Int64: Print(narrowDirective, args.Next<int64_t>()); break;
      case ArgumentKind::Double: Print(narrowDirective, args.Next<double>()); break;
      case ArgumentKind::LongDouble: Print(narrowDirective, args.Next<long double>()); break;
      case ArgumentKind::Text: Print(narrowDirective, Text16ToUtf8(args.Next<const Text16*>()).c_str()); break;
      default: SkipArgument(kind, args); break;
    }
  }

  // Copies the result into the caller's buffer: at most capacity - 1 units
  // and a terminator. Answers the byte length of the 8-bit result.
  int Finish(Text16* buffer, uint64_t capacity) const {
    const std::string_view result = WithoutIncompleteTail(std::string_view(result_.data(), length_));
    if (buffer && capacity > 0) {
      Text16CopyView(buffer, static_cast<size_t>(std::min<uint64_t>(capacity, SIZE_MAX)), Utf8ToU16(result));
    }
    return static_cast<int>(result.size());
  }

private:
  template <typename T>
  void Print(const std::string& directive, T value) {
    const size_t room = kRipperResultBytes - length_;  // with the terminator
    const int count = std::snprintf(result_.data() + length_, room, directive.c_str(), value);
    if (count > 0) length_ += std::min(static_cast<size_t>(count), room - 1);
  }

  void AppendBytes(std::string_view bytes) {
    const size_t count = std::min(bytes.size(), kRipperResultBytes - 1 - length_);
    bytes.copy(result_.data() + length_, count);
    length_ += count;
  }

  std::array<char, kRipperResultBytes> result_{};
  size_t length_ = 0;  // bytes, without the terminator
};

int FormatStandard(Text16* buffer, uint64_t capacity, const Text16* format, va_list source) {
  ArgumentList args(source);
  StandardOutput output(buffer, capacity);
  RunFormatter(Text16View(format), output, args);
  output.Terminate();
  return 0;
}

int FormatRipper(Text16* buffer, uint64_t capacity, const Text16* format, va_list source) {
  ArgumentList args(source);
  RipperOutput output;
  RunFormatter(Text16View(format), output, args);
  return output.Finish(buffer, capacity);
}

int FormatSelected(Text16* buffer, uint64_t capacity, const Text16* format, va_list args) {
  return SelectedFormatEngine() == FormatEngine::Ripper ? FormatRipper(buffer, capacity, format, args)
                                                        : FormatStandard(buffer, capacity, format, args);
}

}  // namespace

void SelectFormatEngine(FormatEngine engine) { selectedEngine.store(engine); }

FormatEngine SelectedFormatEngine() { return selectedEngine.load(); }

int fb_swprintf(Text16* buffer, uint64_t capacity, const Text16* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatSelected(buffer, capacity, format, args);
  va_end(args);
  return result;
}

int fb_swprintfAlt(void* buffer, uint64_t capacity, const Text16* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = FormatStandard(static_cast<Text16*>(buffer), capacity, format, args);
  va_end(args);
  return result;
}

int fb_vswprintf(Text16* buffer, uint64_t capacity, const Text16* format, va_list args) {
  return FormatStandard(buffer, capacity, format, args);
}

int FormatWideString(Text16* buffer, uint64_t capacity, const Text16* format, va_list args) {
  return FormatRipper(buffer, capacity, format, args);
}

int FormatMessageV(Text16* buffer, uint64_t capacity, const Text16* format, va_list args) {
  std::array<Text16, kMessageFormatUnits + 1> localFormat{};
  Text16Copy(localFormat.data(), localFormat.size(), format);
  return FormatSelected(buffer, capacity, localFormat.data(), args);
}

void Str_FormatHex4(Text16* buffer, unsigned value) {
  if (value >= 0xffff) {
    Text16Copy(buffer, 5, u"ffff");
    return;
  }
  fb_swprintfAlt(buffer, 5, u"%04x", value);
}

void FormatSeconds(Text16* text, bool hundredths, bool words, double seconds) {
  // A hundred years keeps the minutes well inside an int.
  constexpr double kLongest = 100.0 * 365 * 24 * 3600;
  const double time = seconds > 0.0 ? std::min(seconds, kLongest) : 0.0;
  const int minutes = static_cast<int>(time / 60.0);
  const double rest = std::fmod(time, 60.0);
  if (!words) {
    fb_swprintf(text, kSecondsTextCapacity, hundredths ? u"%d:%05.2f" : u"%d:%02.0f", minutes, rest);
  } else if (minutes != 0) {
    fb_swprintf(text, kSecondsTextCapacity, u"%dm %ds", minutes, static_cast<int>(rest));
  } else {
    fb_swprintf(text, kSecondsTextCapacity, u"%ds", static_cast<int>(rest));
  }
}
