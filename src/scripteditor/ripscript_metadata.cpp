/*
 * Fills a script record from the docstring at the head of its run file. ReadScriptMetadata finds
 * the first triple quotes and takes the text behind them line by line through ReadMetadataLine;
 * ApplyMetadataLine splits each line into key and value and stores the value in the record. A
 * shortcut is stored only if no one else holds it, and a clash can be shown in the editor at its
 * line, which is why a line number travels along. ParseVersionNumber stands apart and makes
 * version texts comparable.
 */
#include "scripteditor/ripscript_metadata.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/file_ops.h"
#include "platform/text_compare.h"
#include "platform/text_convert.h"
#include "scripteditor/ripscript_shortcuts.h"
#include "scripting/script_shortcuts.h"
#include "scripting/scripteditor_hooks.h"

namespace {

// In bytes. The rest of a longer line is dropped but still read past, so the line count stays
// right.
constexpr size_t kMaxMetadataLine = 1023;
// Larger run files are not read: their metadata stays as it was.
constexpr size_t kMaxRunFileBytes = 16u << 20;
constexpr std::string_view kDocstringQuotes = "\"\"\"";

// Tests plain ranges, so the result depends on no locale and a byte of a multi-byte UTF-8
// character ends the key.
bool IsAsciiLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool KeyIs(const std::string& key, const char* name, int32_t length) {
    return CompareCStringsNoCaseN(key.c_str(), name, length) == 0;
}

std::u16string Widened(const std::string& value) { return std::u16string(Text16View(TextToWide(value.c_str(), false, 0))); }

// The value cut to the length, never inside a surrogate pair.
std::u16string CutTo(const std::u16string& value, size_t length) {
    // The buffer is sized for a category, so length must not exceed kRipScriptCategoryLength.
    Text16 buffer[kRipScriptCategoryLength + 1];
    Text16CopyView(buffer, length + 1, value);
    return std::u16string(Text16View(buffer));
}

// Line breaks before pos: the editor counts lines of the whole file.
int32_t LinesBefore(std::string_view text, size_t pos) {
    // A "\r\n" pair counts once, at its '\n', and a lone '\r' counts by itself: "a\r\nb\rc" has
    // two breaks before the c. ReadMetadataLine ends lines by the same rule, so the two counts fit
    // together.
    int32_t lines = 0;
    for (size_t i = 0; i < pos; ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++lines;
    }
    return lines;
}

// Without a folder the path is that of the record's own run file; with one it is built as folder,
// script folder name, run file stem and ".py".
std::u16string RunFilePath(const SBRipScript& record, const Text16* folder) {
    if (folder == nullptr) {
        Text16 path[kPathCapacity];
        return std::u16string(Text16View(RipScriptRunFilePath(record, path)));
    }
    std::u16string path(Text16View(folder));
    path += u"/";
    path += Text16View(record.folderName);
    path += u"/";
    path += Text16View(RipScriptRunFileStem());
    path += u".py";
    return path;
}

void ReportShortcutClash(SBRipScript& record, uint64_t shortcut, int32_t owner, const std::u16string& path,
                         int32_t line) {
    std::u16string text = u"The shortcut ";
    text += FormatScriptShortcut(shortcut, true);
    text += u" is already used by '";
    // Only a positive owner is looked up as a script id; any other, or an id without a record, is
    // named as the program itself.
    const SBRipScript* other = owner > 0 ? FindRipScriptById(owner) : nullptr;
    text += other ? std::u16string(Text16View(other->folderName)) : u"Sonabelle";
    text += u"' and will be ignored.";
    scriptingEditorHooks().OpenRipScriptInEditor(static_cast<int32_t>(record.id), path.c_str(), line, -1,
                                                 text.c_str(), false);
    // StoreShortcut tests this flag, so later reads of the same record do not report again.
    record.flags |= kRipScriptClashReported;
}

void StoreShortcut(SBRipScript& record, const std::u16string& value, bool report, const std::u16string& path,
                   int32_t line) {
    // The upper 32 bits hold the key and the lower 32 the modifiers: 0x0000004100000002 gives key
    // 0x41 and modifiers 2.
    const uint64_t shortcut = ParseScriptShortcut(value);
    const auto key = static_cast<int32_t>(shortcut >> 32);
    const auto modifiers = static_cast<int32_t>(shortcut & 0xffffffffu);
    const int32_t owner = FindRipScriptByShortcut(key, modifiers, false);
    // Owner 0 means that the shortcut is free, and the script's own id is no clash. On a clash the
    // record keeps the empty shortcut that ReadScriptMetadata gave it.
    if (owner == 0 || owner == static_cast<int32_t>(record.id)) {
        record.shortcut = {modifiers, key};
    } else if (report && (record.flags & kRipScriptClashReported) == 0) {
        ReportShortcutClash(record, shortcut, owner, path, line);
    }
}

void ApplyMetadataLine(SBRipScript& record, const std::string& line, bool report, const std::u16string& path,
                       int32_t fileLine) {
    // For "Level: 3" the key ends at index 5, the colon and the blank are skipped, and the value
    // is "3". Blanks, tabs and colons separate in any mix, so "Level 3" gives the same. A key
    // without a value changes nothing.
    size_t end = 0;
    while (end < line.size() && IsAsciiLetterOrDigit(line[end])) ++end;
    const std::string key = line.substr(0, end);
    while (end < line.size() && (line[end] == ' ' || line[end] == '\t' || line[end] == ':')) ++end;
    const std::string value = line.substr(end);
    if (value.empty()) return;
    if (KeyIs(key, "Description", 11)) {
        record.description = Widened(value);
    } else if (KeyIs(key, "Category", 8)) {
        record.category = CutTo(Widened(value), kRipScriptCategoryLength);
    } else if (KeyIs(key, "Shortcut", 8)) {
        StoreShortcut(record, Widened(value), report, path, fileLine);
    } else if (KeyIs(key, "Level", 5)) {
        record.levelText = u"Programming Level: " + Widened(value);
    } else if (KeyIs(key, "Version", 7)) {
        Text16CopyView(record.version, kRipScriptVersionCapacity, Widened(value));
    }
}

}  // namespace

// False only when pos is at the end of the text. An empty line gives true with an empty string,
// and a last line without a break is still handed out.
bool ReadMetadataLine(std::string_view text, size_t& pos, std::string& line) {
    line.clear();
    if (pos >= text.size()) return false;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    while (pos < text.size() && text[pos] != '\n' && text[pos] != '\r') {
        if (line.size() < kMaxMetadataLine) line += text[pos];
        ++pos;
    }
    if (pos < text.size()) {
        // A lone '\r' ends a line by itself: the next line's first byte is
        // not part of the break.
        if (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ++pos;
        ++pos;
    }
    return true;
}

void ReadScriptMetadata(SBRipScript& record, bool report, const Text16* folder) {
    const std::u16string path = RunFilePath(record, folder);
    const std::optional<std::string> text = ReadFileText(ToPosixPath(path.c_str()), kMaxRunFileBytes);
    if (!text) return;
    // Cleared only once the file has been read, so that a line taken out of the docstring does not
    // live on in the record.
    record.shortcut = {};
    record.description.clear();
    record.category.clear();
    record.levelText.clear();
    const size_t quotes = text->find(kDocstringQuotes);
    if (quotes == std::string::npos) return;
    size_t pos = quotes + kDocstringQuotes.size();
    int32_t fileLine = LinesBefore(*text, quotes);
    std::string line;
    while (ReadMetadataLine(*text, pos, line)) {
        // The closing line is read up to its quotes: a one-line docstring
        // ("""Description: Plays""") gives no quotes to the value.
        const size_t closing = line.find(kDocstringQuotes);
        if (closing != std::string::npos) line.resize(closing);
        ApplyMetadataLine(record, line, report, path, fileLine);
        // Tested after the line was applied, since metadata may stand in front of the closing
        // quotes.
        if (closing != std::string::npos) break;
        ++fileLine;
    }
}

// Takes the first digits and at most one dot: "v1.2.3 beta" gives 1.2, and a text without digits
// 0. The result is a decimal number, so "1.10" equals "1.1" and is less than "1.2".
float ParseVersionNumber(const Text16* text) {
    const std::u16string_view view = Text16View(text);
    size_t start = 0;
    while (start < view.size() && !(view[start] >= u'0' && view[start] <= u'9')) ++start;
    if (start == view.size()) return 0.0f;
    std::string number;
    bool dot = false;
    for (size_t i = start; i < view.size(); ++i) {
        const char16_t c = view[i];
        if (c == u'.' && !dot) {
            dot = true;
        } else if (!(c >= u'0' && c <= u'9')) {
            break;
        }
        number += static_cast<char>(c);
    }
    return std::strtof(number.c_str(), nullptr);
}
