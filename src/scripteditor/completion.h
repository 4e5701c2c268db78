#pragma once
// The completion list of the script editor: the typing filter that decides
// when the script side is asked for candidates and the list opens, the
// candidates and details of the last answer, and the descriptions shown
// while the user moves through the list.
//
// The answer is kept in the editor's state (editor_state.h). Main thread
// only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The script side's candidates at (line from 1, column in bytes) of the
// text, as ScriptAutoComplete answers them.
using CompletionQuery = const char* (*)(const char* text, int32_t line, int32_t column, int32_t* typedLength,
                                        const char** details);
// Shows (or with no text hides) the API help window, as ShowApiInfo does.
using ApiInfoPresenter = bool (*)(const char* text, bool found, const char* signature);

// Tests answer the queries and record what is shown; null restores the
// script side and the help window.
void SetCompletionQuery(CompletionQuery query);
void SetApiInfoPresenter(ApiInfoPresenter presenter);
const char* QueryCompletions(const char* text, int32_t line, int32_t column, int32_t* typedLength,
                             const char** details);
bool PresentApiInfo(const char* text, bool found, const char* signature);

// Keeps a query's answer: the entries (separated by 0x01) and the details,
// each ended by a zero byte, the list by an empty one.
void StoreCompletionAnswer(const char* list, const char* details);

// For a character typed in the editor's view, or 127 for one deleted while
// the list was open: opens, refreshes or leaves the list.
void OnEditorCharAdded(int character);

// The description of the highlighted list entry in the help window, or the
// window hidden when the entry has none.
void ShowEntryDescription(std::string_view entry);

// The entry of the list equal to the text; -1 when none is.
int FindCompletionEntry(std::string_view text);
// The first entry whose leading identifier is the word; -1 when none is.
int FindCompletionEntryByName(std::string_view word);
int CountCompletionEntries();
// The n-th detail; none past the end.
const char* CompletionDetail(int n);
// The reference text of entry n's detail (see ScriptReferenceText).
std::optional<std::string> LookupScriptReference(int n, bool* found, std::string* signature);
