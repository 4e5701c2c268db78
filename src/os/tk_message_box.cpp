/*
 * Shows alerts with Tk's message box and turns Tk's textual answer back into a button index.
 * RunModal looks the requested labels up in a fixed table, builds the command from the matching
 * entry, evaluates it and maps the answer through that same entry. With no interpreter or no
 * matching entry, the request goes to the standard error backend instead.
 */
#include "os/tk_message_box.h"

#include <cstring>

#include "platform/text16.h"

namespace {

constexpr std::array<MessageBoxType, 4> kMessageBoxTypes{{
    {"ok", {u"OK"}, {"ok"}},
    {"okcancel", {u"OK", u"Cancel"}, {"ok", "cancel"}},
    {"yesno", {u"Yes", u"No"}, {"yes", "no"}},
    {"yesnocancel", {u"Yes", u"No", u"Cancel"}, {"yes", "no", "cancel"}},
}};

Tcl_Obj* TextObject(std::string_view text) {
    return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

}  // namespace

const MessageBoxType* MessageBoxTypeForButtons(const std::vector<std::u16string>& buttons) {
    for (const MessageBoxType& type : kMessageBoxTypes) {
        // Unused label slots are empty, so the leading non-empty ones give the size of the set.
        // For OK and Cancel, the first entry is skipped because it has one label, and the second
        // matches on both.
        size_t count = 0;
        while (count < type.labels.size() && !type.labels[count].empty()) ++count;
        if (count != buttons.size()) continue;
        bool same = true;
        for (size_t i = 0; i < count; ++i) same = same && buttons[i] == type.labels[i];
        if (same) return &type;
    }
    return nullptr;
}

int MessageBoxButtonOfAnswer(const MessageBoxType& type, const char* answer, size_t buttonCount) {
    // A null answer skips the search altogether. buttonCount must not exceed the answers of the
    // type, which holds for a type found by MessageBoxTypeForButtons from the same buttons.
    for (size_t i = 0; answer != nullptr && i < buttonCount; ++i) {
        if (std::strcmp(answer, type.answers[i]) == 0) return static_cast<int>(i);
    }
    return static_cast<int>(buttonCount) - 1;
}

const char* MessageBoxIcon(AlertIcon icon) {
    switch (icon) {
        case AlertIcon::Critical: return "error";
        case AlertIcon::Warning: return "warning";
        case AlertIcon::Informational: break;
    }
    return "info";
}

int TclAlertBackend::RunModal(const AlertRequest& request) {
    const MessageBoxType* type = MessageBoxTypeForButtons(request.buttons);
    if (interp_ == nullptr || type == nullptr) return withoutTk_.RunModal(request);
    // Every text is one word of the command: nothing in it is read as Tcl.
    const std::string title = U16ToUtf8(request.title);
    const std::string message = U16ToUtf8(request.message);
    const std::string detail = U16ToUtf8(request.informativeText);
    // The words stand in option and value pairs after the command name, and Tcl_EvalObjv takes
    // them as they are, without parsing or substitution.
    Tcl_Obj* words[] = {TextObject("tk_messageBox"), TextObject("-type"), TextObject(type->type),
                        TextObject("-icon"), TextObject(MessageBoxIcon(request.icon)), TextObject("-title"),
                        TextObject(title), TextObject("-message"), TextObject(message),
                        TextObject("-detail"), TextObject(detail)};
    // New Tcl objects start with a reference count of zero, so the array must hold its own
    // reference to each during the evaluation; dropping it afterwards frees those that nobody else
    // kept.
    for (Tcl_Obj* word : words) Tcl_IncrRefCount(word);
    const int code = Tcl_EvalObjv(interp_, static_cast<int>(std::size(words)), words, TCL_EVAL_GLOBAL);
    for (Tcl_Obj* word : words) Tcl_DecrRefCount(word);
    const char* answer = code == TCL_OK ? Tcl_GetStringResult(interp_) : nullptr;
    return MessageBoxButtonOfAnswer(*type, answer, request.buttons.size());
}

void TclAlertBackend::Bell() {
    // A bell command that fails falls back in the same way as a missing interpreter.
    if (interp_ == nullptr || Tcl_Eval(interp_, "bell") != TCL_OK) withoutTk_.Bell();
}
