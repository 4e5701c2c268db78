#pragma once
// The editor's calls into its completion and hover descriptions and into
// its call-argument help. Every entry starts as the real function; the
// table lets tests of the editor's dispatch record the calls instead.
//
// Main thread only.

#include <cstdint>
#include <string>

struct EditorAssistance {
    // Completion and hover descriptions.
    void (*OnEditorCharAdded)(int32_t character);
    void (*ShowEntryDescription)(const std::string& entry);
    void (*CancelHoverDescription)();
    // Whether a position of the shown text is code: not in a string
    // literal, not in a comment.
    bool (*IsCodePosition)(int32_t position);

    // Call-argument help.
    void (*TrackCallSpan)(int32_t position, const std::string& textBeforeCaret, int32_t close);
    void (*NoteTextModified)(int32_t modificationType, int32_t position, int32_t length, int32_t linesAdded,
                             const std::string& text);
    void (*TabifyInsertedText)();
    void (*ApplyCompletionTemplate)(int32_t position, const std::string& insertedText);
    // True when the key that asked is consumed.
    bool (*MoveToParameter)(int32_t direction, int32_t position);
    void (*EndCallSession)();
    // The bracket matching the one at the position when both are code; -1
    // otherwise.
    int32_t (*MatchBraceInCode)(int32_t position);
};

EditorAssistance& editorAssistance();
