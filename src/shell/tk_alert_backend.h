#pragma once
// The main application's message boxes: Tk's tk_messageBox over the hidden
// Tk root. Install it (InstallAlertBackend, platform/alerts.h) once the
// root exists; without a root it writes to standard error like the default
// backend.

#include "platform/alerts.h"

class TkAlertBackend : public AlertBackend {
public:
    int RunModal(const AlertRequest& request) override;
    void Bell() override;
    // X11 has no application activation: the message box raises itself and
    // takes the focus when it opens, so there is nothing to do first.
    void BringApplicationToFront() override {}

private:
    StandardErrorAlertBackend withoutTk_;
};
