/*
 * Asks for a line of text in a modal Tk window and copies the answer into a fixed UTF-16 buffer.
 * The buffer is both the proposal and the result, and it is written only after the modal run ends
 * with OK.
 */
#include "shell/text_prompt.h"

#include <algorithm>
#include <string>

#include "shell/modal_window.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

void CopyPromptAnswer(std::u16string_view answer, Text16* buffer, int32_t capacity) {
    if (capacity < 1) return;
    // One unit is kept for the terminator: a capacity of 5 takes at most 4 units, or 3 when the
    // fourth is the first half of a pair.
    size_t count = std::min(answer.size(), static_cast<size_t>(capacity - 1));
    // A pair cut in half would leave a lone surrogate in a name that is
    // later written to files.
    if (count > 0 && count < answer.size() && IsHighSurrogate(answer[count - 1])) --count;
    answer.copy(buffer, count);
    buffer[count] = 0;
}

bool AskForText(const Text16* prompt, Text16* text, int32_t capacity) {
    ModalWindow window(".textPrompt", "");
    TkCall({"label", window.Widget("message"), "-text", Text16ToUtf8(prompt), "-wraplength", "300", "-justify",
            "left"});
    // The entry fills a field of 250 x 24 pixels.
    const std::string field = window.Widget("field");
    const std::string entry = field + ".entry";
    TkCall({"frame", field, "-width", "250", "-height", "24"});
    // Without this the frame would take on the entry's requested size and lose its 250 x 24
    // pixels.
    TkCall({"pack", "propagate", field, "0"});
    TkCall({"entry", entry});
    TkCall({"pack", entry, "-fill", "both", "-expand", "1"});
    TkCall({entry, "insert", "0", Text16ToUtf8(text)});
    TkCall({entry, "selection", "range", "0", "end"});
    TkCall({entry, "icursor", "end"});

    // The OK handler holds this by reference, which works because the modal loop runs inside this
    // function.
    std::u16string answer;
    const std::string buttons = window.AddOkCancelButtons(
        [&] {
            // Read before End, so the answer does not depend on the entry outliving the modal run.
            answer = Utf8ToU16(TkCall({entry, "get"}).value_or(""));
            window.End(ModalWindow::kConfirmed);
        },
        [&] { window.End(ModalWindow::kCancelled); }, true);
    TkCall({"pack", window.Widget("message"), "-anchor", "w", "-padx", "12", "-pady", "8"});
    TkCall({"pack", field, "-padx", "12"});
    TkCall({"pack", buttons, "-anchor", "e", "-padx", "8", "-pady", "8"});

    if (window.RunModal("field.entry") != ModalWindow::kConfirmed) return false;
    CopyPromptAnswer(answer, text, capacity);
    return true;
}
