#pragma once
// The scripting API's reference table, "RipScript Reference.csv" in the
// resources folder: one entry per object and per member, keyed
// "sonabelle.<Object>" and "sonabelle.<Object>.<member>", with the member's
// signature and its remarks. Read once, at the first look-up that needs it,
// and kept for the run; a file that cannot be read is tried again at the
// next look-up.
//
// Main thread only.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ScriptReferenceEntry {
    std::string key;        // compared exactly
    std::string signature;  // shown above the remarks
    std::string remarks;
    friend bool operator==(const ScriptReferenceEntry&, const ScriptReferenceEntry&) = default;
};

using ScriptReferenceTable = std::vector<ScriptReferenceEntry>;

// The longest line of the table; the rest of a longer line is read as the
// next line.
inline constexpr size_t kScriptReferenceLineLimit = 4095;

// The entries of a table's text, in file order. Lines end at CR, LF, CR LF
// or a zero byte; fields are split at commas outside double quotes (at most
// 16); rows of fewer than 6 fields, rows before the header row and rows
// with empty remarks give no entry; a row with empty object and member
// fields ends an object's block.
ScriptReferenceTable ParseScriptReference(std::string_view text);

// The table read from the resources folder; false (and the table left
// unloaded) when the file cannot be read.
bool LoadScriptReference();
// The loaded table; null until it is loaded.
const ScriptReferenceTable* LoadedScriptReference();
// Forgets the loaded table, so that the next look-up reads the file again.
void ForgetScriptReference();

// The reference text of a completion detail: a detail that is no reference
// key ("sonabelle." first) is its own text (found false); a key gives its
// entry's remarks, found true and the signature. None for a detail of fewer
// than two characters, a key the table lacks, or no table. The widget
// classes PanedWindow, Frame and LabelFrame share the entries of Window.
std::optional<std::string> ScriptReferenceText(std::string_view detail, bool* found, std::string* signature);

// Removes every double quote.
void StripQuotes(std::string& text);
