#pragma once
// The script editor's shared data: what the editor's logic, its completion
// and hover descriptions, its call-argument help and its help window read
// and write between events. Data only: each item's behaviour belongs to the
// unit that keeps it.
//
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class EditorTextView;
class RipScriptEditorDocument;

// A span of text positions, both ends inclusive; -1, -1 when there is none.
struct HoverWordSpan {
    int32_t start = -1;
    int32_t end = -1;
};

// The '(' and the matching ')' of the call being typed; -1, -1 when none.
struct CallSpan {
    int32_t open = -1;
    int32_t close = -1;
};

// The last insertion that added lines, waiting for the next UI update to
// have its indentation matched; all zero when none waits.
struct PendingInsertion {
    int32_t modificationType = 0;
    int32_t position = 0;
    int32_t length = 0;
    int32_t linesAdded = 0;
};

struct EditorState {
    // The editor's one text view, set by the editor window (or a test).
    EditorTextView* view = nullptr;

    // The last document shown that belongs to a script, by identity only.
    const RipScriptEditorDocument* lastScriptDocument = nullptr;
    bool useTabs = true;
    // Hover and list descriptions on; the status file keeps it between runs.
    bool showObjectDescriptions = true;
    // The text of the last find; none until the first.
    std::optional<std::string> searchText;
    bool findWrapBeeped = false;
    bool listOpenAtLastChange = false;
    bool editableCopyMade = false;
    int32_t lastUiUpdateTime = 0;  // ms, ClockMilliseconds
    int32_t lastPointerX = -1;
    int32_t lastPointerY = -1;

    // The completion query's answer: the entries separated by 0x01, and
    // one detail per entry (a reference key or a description).
    std::string completionList;
    std::vector<std::string> completionDetails;
    int32_t completionEntryCount = 0;   // entries when the list last opened
    int32_t completionPrefixWidth = 0;  // pixels, in style 0, of the typed part
    HoverWordSpan hoverWordSpan;
    int32_t hoverTimerId = 0;

    // Call-argument help.
    CallSpan callSpan;
    PendingInsertion pendingInsertion;
    bool endingCallSession = false;  // keeps the session's end from running inside itself
};

// The editor's one state, made on first use.
EditorState& TheEditorState();
