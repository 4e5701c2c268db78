/*
 * Opens the shell's dialogs from controllers held in file-level pointers, and reads the kernel
 * version. A controller outlives the call that made it and stays until the next opening of its
 * kind replaces it. The modal launchers wait and reduce the result to confirmed or not, while the
 * sheet launcher returns with the sheet still up.
 */
#include "shell/dialog_launchers.h"

#include <sys/utsname.h>

#include <cstdio>
#include <memory>

#include "document/ripper_queue.h"
#include "document/shell_hooks.h"
#include "platform/settings.h"
#include "shell/modal_window.h"
#include "shell/rip_options_dialog.h"
#include "shell/scripteditor_hooks.h"
#include "shell/time_signature_sheet.h"

namespace {

// A controller is released before the next of its kind is made: both use
// one window path, which the old one would destroy on its way out.
template <typename Controller, typename... Arguments>
Controller& Replace(std::unique_ptr<Controller>& kept, Arguments&&... arguments) {
    // Assigning alone would build the new controller while the old one still lives, so the reset
    // has to come first.
    kept.reset();
    kept = std::make_unique<Controller>(std::forward<Arguments>(arguments)...);
    return *kept;
}

std::unique_ptr<TimeSigDialogWindowController> timeSigSheet;
std::unique_ptr<RipOptionsDialogWindowController> ripOptionsDialog;
std::unique_ptr<ModalWindow> createRipScriptDialog;

}  // namespace

// The sheet outlasts this call, so its controller must be held in timeSigSheet and not in a local.
void ShowTimeSigSheet() { Replace(timeSigSheet).BeginSheet(); }

bool RunRipOptionsModal() { return Replace(ripOptionsDialog).RunModal() == ModalWindow::kConfirmed; }

bool RunRipOptionsDialog(document::RipOptions& options) {
    // On a cancel the caller's options stay untouched.
    if (!RunRipOptionsModal()) return false;
    options.mono = RipperDownmixToMono;
    options.maxNotesRow = RipperMaxNotesChoice;
    options.start = RipTimeRangeStart;
    options.end = RipTimeRangeEnd;
    return true;
}

bool RunCreateRipScriptModal() {
    ModalWindow& window = Replace(createRipScriptDialog, ".createRipScript", "Create RipScript");
    if (!shellScriptEditorHooks().BuildCreateRipScriptDialog(window)) return false;
    return window.RunModal() == ModalWindow::kConfirmed;
}

void SystemVersionMajorMinor(int32_t* major, int32_t* minor) {
    *major = 0;
    *minor = 0;
    utsname name{};
    if (uname(&name) != 0) return;
    int readMajor = 0, readMinor = 0;
    // A release such as "6.8.0-generic" gives 6 and 8. Both numbers must parse: "6" alone converts
    // one, so the outputs keep their zeros.
    if (std::sscanf(name.release, "%d.%d", &readMajor, &readMinor) != 2) return;
    *major = readMajor;
    *minor = readMinor;
}
