#pragma once
// Alerts as Tk's tk_messageBox shows them: the button sets it offers, the
// answer it gives for each button, and an alert backend over a Tcl
// interpreter of the caller's (the Ripper's window; the main application
// reaches the same command through its own interpreter).

#include <tcl.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/alerts.h"

// One button set of tk_messageBox: its -type, the labels in order and the
// answer Tk gives for each.
struct MessageBoxType {
    const char* type;
    std::array<std::u16string_view, 3> labels;
    std::array<const char*, 3> answers;
};

// The set whose labels are exactly buttons, in order; null when Tk has none.
const MessageBoxType* MessageBoxTypeForButtons(const std::vector<std::u16string>& buttons);

// The index of the button whose answer Tk gave; the last button (declined)
// when the box failed (null answer) or answered something else.
int MessageBoxButtonOfAnswer(const MessageBoxType& type, const char* answer, size_t buttonCount);

// The -icon value of an alert.
const char* MessageBoxIcon(AlertIcon icon);

// tk_messageBox over the interpreter, whose thread must be the one that
// shows the alert. Without an interpreter, or for buttons that Tk has no
// set for, it writes to standard error like the default backend.
class TclAlertBackend : public AlertBackend {
public:
    explicit TclAlertBackend(Tcl_Interp* interp) : interp_(interp) {}
    int RunModal(const AlertRequest& request) override;
    void Bell() override;
    // The message box raises itself and takes the focus when it opens.
    void BringApplicationToFront() override {}

private:
    Tcl_Interp* interp_;
    StandardErrorAlertBackend withoutTk_;
};
