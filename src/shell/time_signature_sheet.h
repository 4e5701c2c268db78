#pragma once
// The sheet in which the user sets the current Rip's time signature: seven
// common signatures (common and cut time among them, shown as symbols) and a
// custom choice of a numerator (2, 3, 4, 6, 9) and a denominator (2, 4, 8).
// OK applies the choice with one undo step and re-detects the rhythm; an
// invalid custom value only beeps. The RipScripts' windows are hidden while
// the sheet is up.
//
// Main thread only.

#include <cstdint>

#include "shell/modal_window.h"

// The numerators and denominators the custom choice offers.
inline constexpr int32_t kCustomTimeSignatureNumerators[] = {2, 3, 4, 6, 9};
inline constexpr int32_t kCustomTimeSignatureDenominators[] = {2, 4, 8};

class TimeSigDialogWindowController {
public:
    // Builds the sheet (withdrawn) and sets it up from the current Rip
    // (track 0 without a current one).
    TimeSigDialogWindowController();

    // Shows the sheet over the main window; its own buttons end it.
    void BeginSheet();

    void windowDidLoad();
    // The action of every radio button: the custom pop-ups are enabled
    // exactly while the custom choice is on.
    void clickTimeSig();
    void clickOK();
    void clickCancel();

    ModalWindow& window() { return window_; }

private:
    void BuildWindow();
    void EnableCustomPopUps();
    bool CustomIsOn();

    ModalWindow window_;
};
