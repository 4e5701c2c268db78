/*
 * Parses the reference table and answers look-ups in it. Text is cut into lines, lines into
 * fields, and rows into blocks: the row that opens a block names an object, later rows give its
 * members, and MakeEntry turns a row with remarks into a key, a signature and a text.
 * ScriptReferenceText loads the table when it first needs it, keeps it in loadedTable and searches
 * it from the top, so the first of two equal keys wins.
 */
#include "scripteditor/script_reference.h"

#include <cctype>

#include "platform/file_ops.h"
#include "platform/folders.h"
#include "platform/text16.h"

namespace {

constexpr size_t kMaxFields = 16;
constexpr size_t kMinFields = 6;
constexpr size_t kObjectNameLimit = 255;
constexpr size_t kKeyCopyLimit = 255;
constexpr size_t kTableFileLimit = 64u << 20;
constexpr std::string_view kKeyPrefix = "sonabelle.";

std::optional<ScriptReferenceTable> loadedTable;

// The table's lines: a CR, an LF, a CR LF or a zero byte ends one, and no
// line is longer than the limit.
std::vector<std::string_view> SplitTableLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size() && end - start < kScriptReferenceLineLimit && text[end] != '\r' &&
               text[end] != '\n' && text[end] != '\0') {
            ++end;
        }
        lines.push_back(text.substr(start, end - start));
        // At the limit the next line starts at the very character that stopped this one. If that
        // is the line's own end, an empty line follows, which the parser drops for want of fields.
        if (end == text.size() || end - start == kScriptReferenceLineLimit) {
            start = end;
            continue;
        }
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

// Fields split at commas outside double quotes; the quotes stay in the
// field, the quoted state starts clear after each splitting comma, and the
// last field keeps the rest of the line.
std::vector<std::string> SplitTableFields(std::string_view line) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : line) {
        // Once 15 fields are stored no comma splits again, so the 16th takes the rest.
        if (c == ',' && !quoted && fields.size() + 1 < kMaxFields) {
            fields.push_back(std::move(field));
            // A moved-from string holds no promised value, so it is cleared before reuse.
            field.clear();
            continue;
        }
        if (c == '"') quoted = !quoted;
        field += c;
    }
    fields.push_back(std::move(field));
    return fields;
}

bool IsIdentifierCharacter(char c) {
    return c == '_' || std::isalnum(static_cast<unsigned char>(c));
}

// Key and signature of a row; member empty for an object's own row.
ScriptReferenceEntry MakeEntry(const std::string& object, const std::string& member, std::string remarks) {
    std::string key = std::string(kKeyPrefix) + object;
    if (!member.empty()) key += "." + member;
    StripQuotes(key);
    std::string signature = key;
    // The module's own rows describe the host object, whose type is Sonabelle.
    if (key.starts_with("sonabelle.sonabelle")) {
        // For a member quit, "sonabelle.sonabelle.quit" becomes the signature "sonabelle.quit" and
        // the key "sonabelle.Sonabelle.quit".
        signature.erase(0, kKeyPrefix.size());
        key[kKeyPrefix.size()] = 'S';
    }
    if (!member.empty()) {
        std::string strippedObject = object;
        StripQuotes(strippedObject);
        // The key ends where the member's name does: object Window with member "move(x, y)" has
        // its member at 10 + 6 + 1 = 17 and gives the key "sonabelle.Window.move", while the
        // signature keeps the arguments. The object is measured without its quotes because the key
        // has lost them too; otherwise the start would lie too far right.
        size_t memberStart = kKeyPrefix.size() + strippedObject.size() + 1;
        size_t cut = memberStart;
        while (cut < key.size() && IsIdentifierCharacter(key[cut])) ++cut;
        key.resize(cut);
    }
    StripQuotes(remarks);
    return {std::move(key), std::move(signature), std::move(remarks)};
}

}  // namespace

void StripQuotes(std::string& text) { std::erase(text, '"'); }

ScriptReferenceTable ParseScriptReference(std::string_view text) {
    ScriptReferenceTable table;
    bool headerSeen = false;
    bool blockNamed = false;
    std::string object;
    for (std::string_view line : SplitTableLines(text)) {
        std::vector<std::string> fields = SplitTableFields(line);
        if (fields.size() < kMinFields) continue;
        const std::string& objectField = fields[0];
        const std::string& member = fields[2];
        const std::string& remarks = fields[5];
        if (!headerSeen) {
            headerSeen = objectField == "Object" && remarks == "Remarks";
            continue;
        }
        if (objectField.empty() && member.empty()) {
            blockNamed = false;
            continue;
        }
        bool firstRow = false;
        if (!blockNamed) {
            if (objectField.empty()) continue;
            // The name holds for the whole block; what later rows carry in the object field is not
            // read as a new name.
            object = objectField.substr(0, kObjectNameLimit);
            blockNamed = true;
            firstRow = true;
        }
        if (remarks.empty()) continue;
        // The opening row stands for the object itself, so its member field is left out of the
        // key.
        table.push_back(MakeEntry(object, firstRow ? std::string() : member, remarks));
    }
    return table;
}

bool LoadScriptReference() {
    Text16 path[kPathCapacity];
    ResourcePath(path, u"RipScript Reference.csv");
    std::optional<std::string> text = ReadFileText(Text16ToUtf8(path), kTableFileLimit);
    if (!text) return false;
    // Assigned only after a successful read, so a failed one leaves loadedTable as it was.
    loadedTable = ParseScriptReference(*text);
    return true;
}

const ScriptReferenceTable* LoadedScriptReference() { return loadedTable ? &*loadedTable : nullptr; }

void ForgetScriptReference() { loadedTable.reset(); }

std::optional<std::string> ScriptReferenceText(std::string_view detail, bool* found, std::string* signature) {
    if (found) *found = false;
    if (detail.size() < 2) return std::nullopt;
    if (!detail.starts_with(kKeyPrefix)) return std::string(detail);
    if (!loadedTable && !LoadScriptReference()) return std::nullopt;
    std::string key(detail.substr(0, kKeyCopyLimit));
    // The trailing dot limits this to members: "sonabelle.Frame.pack" is looked up as
    // "sonabelle.Window.pack", while "sonabelle.Frame" keeps its own key.
    for (std::string_view shared : {"sonabelle.PanedWindow.", "sonabelle.Frame.", "sonabelle.LabelFrame."}) {
        if (key.starts_with(shared)) {
            key.replace(0, shared.size(), "sonabelle.Window.");
            break;
        }
    }
    for (const ScriptReferenceEntry& entry : *loadedTable) {
        if (entry.key != key) continue;
        if (found) *found = true;
        if (signature) *signature = entry.signature;
        return entry.remarks;
    }
    return std::nullopt;
}
