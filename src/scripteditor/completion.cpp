/*
 * Turns typed characters into completion queries and keeps the last answer for later lookups. A
 * character passes the word and code filters, the whole text goes to the query, and the answer is
 * stored in the editor state before the view shows the list. Entries and details are matched by
 * index, so a description is found by locating the entry's text and then taking the detail of the
 * same number. The query and the help presenter can each be replaced through a function pointer.
 */
#include "scripteditor/completion.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "scripteditor/api_help_window.h"
#include "scripteditor/call_arguments.h"
#include "scripteditor/code_positions.h"
#include "scripteditor/editor_state.h"
#include "scripteditor/editor_text_view.h"
#include "scripteditor/script_reference.h"
#include "scripting/script_autocomplete.h"

namespace {

constexpr char kEntrySeparator = '\x01';
constexpr int kDeletedCharacter = 127;

CompletionQuery completionQuery = nullptr;
ApiInfoPresenter apiInfoPresenter = nullptr;

// The views point into the stored list and must not be kept past the next StoreCompletionAnswer.
// An empty list gives no entries, while a separator at the end gives a last, empty entry.
std::vector<std::string_view> CompletionEntries() {
    std::vector<std::string_view> entries;
    std::string_view list = TheEditorState().completionList;
    if (list.empty()) return entries;
    size_t start = 0;
    for (;;) {
        size_t end = list.find(kEntrySeparator, start);
        entries.push_back(list.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return entries;
        start = end + 1;
    }
}

// The range test comes first because isalpha is undefined for most negative or large values.
bool IsAsciiLetter(int c) { return c >= 0 && c < 128 && std::isalpha(c); }

// Digits are left out, so typing the 1 of x1 starts no query.
bool StartsWord(int c) { return IsAsciiLetter(c) || c == '.' || c == '_'; }

bool IsIdentifierCharacter(char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); }

}  // namespace

void SetCompletionQuery(CompletionQuery query) { completionQuery = query; }

void SetApiInfoPresenter(ApiInfoPresenter presenter) { apiInfoPresenter = presenter; }

const char* QueryCompletions(const char* text, int32_t line, int32_t column, int32_t* typedLength,
                             const char** details) {
    return (completionQuery ? completionQuery : ScriptAutoComplete)(text, line, column, typedLength, details);
}

bool PresentApiInfo(const char* text, bool found, const char* signature) {
    return (apiInfoPresenter ? apiInfoPresenter : ShowApiInfo)(text, found, signature);
}

void StoreCompletionAnswer(const char* list, const char* details) {
    EditorState& state = TheEditorState();
    state.completionList = list ? list : "";
    state.completionDetails.clear();
    // Each step passes one string and its zero byte, and an empty string ends the loop. Null
    // details leave the vector empty, so no entry then has a description.
    for (const char* detail = details; detail && *detail; detail += std::strlen(detail) + 1) {
        state.completionDetails.emplace_back(detail);
    }
}

void OnEditorCharAdded(int character) {
    EditorState& state = TheEditorState();
    EditorTextView* view = state.view;
    if (!view) return;
    // Comes before the filters, so the help window is hidden even for characters that start no
    // query.
    PresentApiInfo(nullptr, false, nullptr);
    int caret = view->CurrentPos();
    // The flag is spent by the first character handled after it was set. With the caret at 0 the
    // character becomes 0, which starts no word, so no query follows.
    if (state.editableCopyMade) {
        state.editableCopyMade = false;
        if (caret == 0) character = 0;
    }
    if (character == ')') TrackCallSpan(caret - 1, view->Text(0, caret), caret);
    // After a deletion the character left before the caret decides, as there is no typed one to
    // test.
    if (character == kDeletedCharacter) {
        if (caret <= 0 || !StartsWord(view->CharAt(caret - 1))) return;
    } else if (!StartsWord(character)) {
        return;
    }
    if (!IsCodePosition(*view, caret)) return;

    std::string text = view->Text(0, view->Length());
    int line = view->LineFromPosition(caret);
    int column = caret - view->PositionFromLine(line);
    int32_t typedLength = 0;
    const char* details = nullptr;
    const char* list = QueryCompletions(text.c_str(), line + 1, column, &typedLength, &details);
    if (!list) return;
    // An empty answer goes on to the view when a list is active or was open at the last change;
    // otherwise nothing opens. A null answer has already returned and leaves the stored one as it
    // was.
    if (!view->CompletionListActive() && !state.listOpenAtLastChange && *list == '\0') return;

    view->SetCompletionDropRestOfWord(typedLength > 1);
    // Must come before the count and the display, which both read the stored list.
    StoreCompletionAnswer(list, details);
    state.completionEntryCount = CountCompletionEntries();
    // With the caret at 10 and 3 bytes typed, the prefix runs from 7 to 10. The lower bound of 0
    // covers a typed length greater than the caret position.
    int typedStart = std::max(0, caret - typedLength);
    state.completionPrefixWidth = view->TextWidth(0, view->Text(typedStart, caret));
    view->ShowCompletionList(typedLength, state.completionList);
}

void ShowEntryDescription(std::string_view entry) {
    int index = FindCompletionEntry(entry);
    bool found = false;
    std::optional<std::string> text = index >= 0 ? LookupScriptReference(index, &found, nullptr) : std::nullopt;
    if (text) {
        PresentApiInfo(text->c_str(), found, nullptr);
    } else {
        PresentApiInfo(nullptr, false, nullptr);
    }
}

int FindCompletionEntry(std::string_view text) {
    std::vector<std::string_view> entries = CompletionEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == text) return static_cast<int>(i);
    }
    return -1;
}

// Compares just the leading identifier, so "name" finds "name=". An entry such as "(…)" has an
// empty identifier and matches an empty word alone.
int FindCompletionEntryByName(std::string_view word) {
    std::vector<std::string_view> entries = CompletionEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        std::string_view entry = entries[i];
        size_t length = 0;
        while (length < entry.size() && IsIdentifierCharacter(entry[length])) ++length;
        if (entry.substr(0, length) == word) return static_cast<int>(i);
    }
    return -1;
}

int CountCompletionEntries() { return static_cast<int>(CompletionEntries().size()); }

// The pointer belongs to the stored details and is invalid once another answer is stored.
const char* CompletionDetail(int n) {
    const std::vector<std::string>& details = TheEditorState().completionDetails;
    if (n < 0 || n >= static_cast<int>(details.size())) return nullptr;
    return details[n].c_str();
}

std::optional<std::string> LookupScriptReference(int n, bool* found, std::string* signature) {
    // Cleared first, so a caller reads false when the entry has no detail; the signature is left
    // untouched in that case.
    if (found) *found = false;
    const char* detail = CompletionDetail(n);
    if (!detail) return std::nullopt;
    return ScriptReferenceText(detail, found, signature);
}
