#pragma once
// A RipScript's metadata: the lines "Description:", "Category:",
// "Shortcut:", "Level:" and "Version:" of the first docstring of its run
// file.

#include <cstddef>
#include <string>

#include "platform/text16.h"
#include "scripting/ripscript_list.h"

// Longest category and version kept, in units.
inline constexpr size_t kRipScriptCategoryLength = 31;

// Reads the next line from pos: up to '\n', '\r' or "\r\n", leading tabs and
// spaces dropped, at most 1023 bytes kept; pos moves past the line end.
// False at the end of the text.
bool ReadMetadataLine(std::string_view text, size_t& pos, std::string& line);

// Reads the record's metadata from its run file in the folder (null: the
// RipScripts folder). A run file that cannot be read leaves the metadata as
// it was. A shortcut another RipScript or the program already has is
// dropped; with report the editor shows the clash at the line, once per
// record.
void ReadScriptMetadata(SBRipScript& record, bool report, const Text16* folder = nullptr);

// The number a version text begins with: its first run of digits with at
// most one '.' ("v1.2.3" 1.2, "2." 2.0, ".5" 5.0); 0 without digits.
float ParseVersionNumber(const Text16* text);
