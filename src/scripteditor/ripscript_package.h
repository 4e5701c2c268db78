#pragma once
// The ".ripscript" package: one RipScript folder in a single file, for
// sharing scripts and for the scripts shipped in the resources.
//
// Little-endian, no padding, strings as UTF-16LE units ended by a zero unit:
// the header text, a uint16 format number, a float32 API version, the
// script's Version, its folder name, then per file an int32 size (above 0),
// the file's name and exactly that many bytes; an int32 0 ends the entries.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/text16.h"

namespace ripscript_package {

inline constexpr std::u16string_view kHeader = u"Sonabelle RipScript";
inline constexpr uint16_t kFormat = 1;
inline constexpr uint16_t kOldestFormat = 0;
inline constexpr float kApiVersion = 1.01f;
inline constexpr std::u16string_view kExtension = u".ripscript";
// The user's own settings of a script stay on this computer.
inline constexpr std::u16string_view kSettingsFileName = u"settings.json";

// The longest strings, in units, the writer writes and the reader accepts.
inline constexpr size_t kHeaderLimit = 255;
inline constexpr size_t kVersionLimit = 31;
inline constexpr size_t kFolderNameLimit = 127;
inline constexpr size_t kFileNameLimit = 1023;
// A name written on this file system holds at most this many UTF-8 bytes.
inline constexpr size_t kFileNameByteLimit = 255;

inline constexpr int32_t kEndOfEntries = 0;
inline constexpr int32_t kLargestEntry = INT32_MAX;
inline constexpr size_t kCopyChunk = 1048576;

}  // namespace ripscript_package

// Whether the text holds no lone surrogate (names whose bytes were not UTF-8
// keep them as lone surrogates, and cannot be carried to another computer).
bool IsValidUnicodeText(std::u16string_view text);

// A package's folder name that can be installed: a valid, runnable RipScript
// name (so neither a path step nor the name of a module) in valid Unicode.
bool IsInstallableFolderName(const Text16* name);

// A package's file name that can only name a new file directly inside the
// script's folder: not empty, no '/' or zero unit, not hidden (so neither
// "." nor ".."), valid Unicode of at most 255 bytes in UTF-8.
bool IsInstallableFileName(std::u16string_view name);
