#pragma once
// Formatted printing into Text16 buffers.
//
// Formats follow printf with these rules: "%s" takes a Text16 string and
// "%c" a 16-bit unit (both without width or precision in the standard
// engine); numbers take no length letters (h, l, L), so "%d" and "%u" take
// 32-bit arguments and "%f" a double. Every write is bounded by the capacity
// and the result is always terminated when the capacity is above 0; a result
// that does not fit is cut.
//
// Two engines share one formatter core:
//  - Standard: each number is printed alone with the 32-bit wide swprintf;
//    results are limited to 510 units; a conversion letter it does not know
//    (length letters included) shows "Unsupported Format passed in to
//    fb_swprintf", takes one int argument and stays in the output as text.
//  - Ripper: each conversion, with the literal text before it, is printed by
//    the narrow snprintf on UTF-8 text, so width and precision apply to "%s"
//    (in bytes); "l" before an integer conversion takes a 64-bit argument and
//    "L" before a floating one a long double; "%%" and a trailing "%" stay as
//    they are; the 8-bit result is limited to 1007 bytes.

#include <cstdarg>
#include <cstdint>

#include "platform/text16.h"

enum class FormatEngine { Standard, Ripper };

// Chooses the engine of fb_swprintf and FormatMessageV for the whole
// program. Called once at start-up, before other threads run (the Ripper
// selects FormatEngine::Ripper); the default is FormatEngine::Standard.
void SelectFormatEngine(FormatEngine engine);
FormatEngine SelectedFormatEngine();

// Formats with the selected engine. Answers 0 (standard) or the byte length
// of the 8-bit result (Ripper).
int fb_swprintf(Text16* buffer, uint64_t capacity, const Text16* format, ...);

// Always the standard engine; answers 0.
int fb_swprintfAlt(void* buffer, uint64_t capacity, const Text16* format, ...);
int fb_vswprintf(Text16* buffer, uint64_t capacity, const Text16* format, va_list args);

// Always the Ripper engine; answers the byte length of the 8-bit result.
int FormatWideString(Text16* buffer, uint64_t capacity, const Text16* format, va_list args);

// Formats a localized message text (at most 511 units of it are used) with
// the selected engine.
int FormatMessageV(Text16* buffer, uint64_t capacity, const Text16* format, va_list args);

// "%04x" of the value into a buffer of at least 5 units; 0xffff and above
// print "ffff". Used for the four-hex-digit parts of working-file names.
void Str_FormatHex4(Text16* buffer, unsigned value);

// Units of a time text of FormatSeconds, terminator included.
inline constexpr uint64_t kSecondsTextCapacity = 64;

// The time text of a number of seconds for progress and status lines, into
// text of kSecondsTextCapacity units; a negative time (or one that is not a
// number) counts as 0. In words "%dm %ds" with the whole minutes and whole
// seconds, or "%ds" under a minute; otherwise minutes and seconds as
// "%d:%05.2f" with hundredths and "%d:%02.0f" without. Printed with the
// selected engine.
void FormatSeconds(Text16* text, bool hundredths, bool words, double seconds);
