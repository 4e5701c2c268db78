/*
 * Lets the user pick a time signature in a Tk sheet and applies it on OK. The radio buttons share
 * one Tcl variable that holds the name of the button that is on: loading sets it from the track,
 * and OK maps it back through kChoices or, for the custom button, reads the two pop-ups. The
 * constructor builds the widgets, then hides the script windows and loads the track's signature;
 * BeginSheet is a separate call after that. OK and Cancel end the sheet and show the script
 * windows again.
 */
#include "shell/time_signature_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "document/track_store.h"
#include "editing/track_commands.h"
#include "platform/alerts.h"
#include "platform/scripting_hooks.h"
#include "view/time_axis.h"

namespace {

// The radio buttons with the signature each stands for; the order is the
// order in which OK looks for the one that is on.
struct SignatureChoice {
    const char* name;   // widget name and value of the shared variable
    const char* label;
    int32_t numerator;
    int32_t denominator;
    // Tells apart choices with equal numbers: common time and plain 4/4 are both 4 over 4 and
    // differ only here.
    bool symbol;
};

constexpr SignatureChoice kChoices[] = {
    {"radioC22", "Cut time (\xC2\xA2)", 2, 2, true}, {"radioC44", "Common time (C)", 4, 4, true},
    {"radio68", "6/8", 6, 8, false},                {"radio44", "4/4", 4, 4, false},
    {"radio34", "3/4", 3, 4, false},                {"radio22", "2/2", 2, 2, false},
    {"radio24", "2/4", 2, 4, false},
};

// The order in which the sheet lists them.
constexpr const char* kShownOrder[] = {"radio22", "radio24", "radio34", "radio44", "radio68", "radioC44", "radioC22"};

// Neither this name nor the next is in kChoices, so ChoiceNamed answers null for both.
constexpr const char* kCustom = "radioCustom";
constexpr const char* kInvisible = "invisibleSig";

const SignatureChoice* ChoiceNamed(std::string_view name) {
    for (const SignatureChoice& choice : kChoices) {
        if (name == choice.name) return &choice;
    }
    return nullptr;
}

// The radio that shows a signature, or the custom choice.
const char* RadioFor(int32_t numerator, int32_t denominator, bool symbol) {
    // All three parts have to match: 4/4 gives "radio44" without the symbol and "radioC44" with
    // it, while 7/8 matches no entry and falls to the custom choice.
    for (const SignatureChoice& choice : kChoices) {
        if (choice.symbol == symbol && choice.numerator == numerator && choice.denominator == denominator) {
            return choice.name;
        }
    }
    return kCustom;
}

// N is deduced from the array, so the search covers exactly its items without a separate length.
template <size_t N>
bool Contains(const int32_t (&values)[N], int32_t value) {
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// The pop-up's items ("%d" each); the current value is shown when it is one
// of them, else the first item.
template <size_t N>
std::vector<std::string> PopUpItems(const int32_t (&values)[N]) {
    std::vector<std::string> items;
    for (int32_t value : values) items.push_back(std::to_string(value));
    return items;
}

// Falling back to a listed value means the pop-up starts with one that clickOK accepts.
template <size_t N>
std::string ShownValue(const int32_t (&values)[N], int32_t current) {
    return std::to_string(Contains(values, current) ? current : values[0]);
}

void Log(const char* text) { std::fprintf(stderr, "%s\n", text); }

}  // namespace

TimeSigDialogWindowController::TimeSigDialogWindowController() : window_(".timeSignature", "Time Signature") {
    BuildWindow();
    const UiCommandBracket bracket;
    windowDidLoad();
}

void TimeSigDialogWindowController::BuildWindow() {
    const std::string choice = window_.Variable("choice");
    // One command serves the listed buttons and the custom one; its handler reads the shared
    // variable to learn which is on.
    const std::string clicked = window_.Command("clickTimeSig", [this] { clickTimeSig(); });
    // Each name in kShownOrder must also be in kChoices, since the result of ChoiceNamed is used
    // here without a null test.
    for (const char* name : kShownOrder) {
        TkCall({"radiobutton", window_.Widget(name), "-text", ChoiceNamed(name)->label, "-variable", choice, "-value",
                name, "-command", clicked});
        TkCall({"grid", window_.Widget(name), "-columnspan", "3", "-sticky", "w", "-padx", "12"});
    }
    TkCall({"radiobutton", window_.Widget(kCustom), "-text", "Custom:", "-variable", choice, "-value", kCustom,
            "-command", clicked});
    // A button of the same group that is never shown: on while none of the
    // visible ones is.
    TkCall({"radiobutton", window_.Widget(kInvisible), "-variable", choice, "-value", kInvisible});

    // tk_optionMenu takes the widget, the variable and then one word for each item, so the items
    // are appended to the command. Tk puts the picked item into the variable, where clickOK reads
    // it.
    std::vector<std::string> top = {"tk_optionMenu", window_.Widget("sigTop"), window_.Variable("sigTop")};
    for (std::string& item : PopUpItems(kCustomTimeSignatureNumerators)) top.push_back(std::move(item));
    TkCall(top);
    std::vector<std::string> bottom = {"tk_optionMenu", window_.Widget("sigBottom"), window_.Variable("sigBottom")};
    for (std::string& item : PopUpItems(kCustomTimeSignatureDenominators)) bottom.push_back(std::move(item));
    TkCall(bottom);
    // These three share one grid row with a column each, which is why the other rows span three
    // columns.
    TkCall({"grid", window_.Widget(kCustom), window_.Widget("sigTop"), window_.Widget("sigBottom"), "-sticky", "w",
            "-padx", "12"});

    const std::string buttons = window_.AddOkCancelButtons([this] { clickOK(); }, [this] { clickCancel(); });
    TkCall({"grid", buttons, "-columnspan", "3", "-sticky", "e", "-padx", "8", "-pady", "8"});
}

void TimeSigDialogWindowController::windowDidLoad() {
    platform::scriptingHooks().SetScriptWindowsShown(false, true);
    const TrackRecord* track = TrackAt(-1);
    // Record 0 stands in when TrackAt answers null, so the lines below have a track to read.
    if (track == nullptr) track = &trackStore().records[0];
    const int32_t numerator = track->timeSignatureNumerator;
    const int32_t denominator = track->timeSignatureDenominator;
    // A nonzero type counts as a symbol, which matches the 1 that clickOK passes for one.
    TkCall({"set", window_.Variable("choice"), RadioFor(numerator, denominator, track->timeSignatureType != 0)});
    // Both pop-ups are set even when a listed button is on, so switching to the custom choice
    // starts from the track's numbers where the lists have them.
    TkCall({"set", window_.Variable("sigTop"), ShownValue(kCustomTimeSignatureNumerators, numerator)});
    TkCall({"set", window_.Variable("sigBottom"), ShownValue(kCustomTimeSignatureDenominators, denominator)});
    // Setting the variable turns a button on without running its command, so the pop-ups have to
    // be brought into line here.
    EnableCustomPopUps();
    TkCall({window_.Widget(kInvisible), "configure", "-state", "disabled"});
}

void TimeSigDialogWindowController::BeginSheet() { window_.BeginSheet(); }

bool TimeSigDialogWindowController::CustomIsOn() {
    return TkCall({"set", window_.Variable("choice")}).value_or("") == kCustom;
}

// Has to run after each change of the shared variable, so that the pop-ups can be used only while
// their values count.
void TimeSigDialogWindowController::EnableCustomPopUps() {
    const char* state = CustomIsOn() ? "normal" : "disabled";
    TkCall({window_.Widget("sigTop"), "configure", "-state", state});
    TkCall({window_.Widget("sigBottom"), "configure", "-state", state});
}

void TimeSigDialogWindowController::clickTimeSig() {
    const UiCommandBracket bracket;
    Log("Clicked radio button");
    EnableCustomPopUps();
}

void TimeSigDialogWindowController::clickOK() {
    const UiCommandBracket bracket;
    Log("Clicked OK");
    // Stays 0 when the variable names neither a listed choice nor the custom one, as with the
    // invisible button. The sheet then closes without applying anything.
    int32_t numerator = 0;
    int32_t denominator = 0;
    bool symbol = false;
    if (CustomIsOn()) {
        // atoi answers 0 for text without a number; the membership test below lets only listed
        // values through.
        numerator = std::atoi(TkCall({"set", window_.Variable("sigTop")}).value_or("").c_str());
        denominator = std::atoi(TkCall({"set", window_.Variable("sigBottom")}).value_or("").c_str());
        if (!Contains(kCustomTimeSignatureNumerators, numerator) ||
            !Contains(kCustomTimeSignatureDenominators, denominator)) {
            // Returning before End keeps the sheet open with the user's choices still in it.
            PlatformBeep();
            return;
        }
    } else if (const SignatureChoice* choice = ChoiceNamed(TkCall({"set", window_.Variable("choice")}).value_or(""))) {
        numerator = choice->numerator;
        denominator = choice->denominator;
        symbol = choice->symbol;
    }
    // ApplyTimeSignature stores the change's one undo step itself.
    if (numerator != 0) {
        // Common time arrives as 4, 4, 1 and plain 4/4 as 4, 4, 0.
        ApplyTimeSignature(numerator, denominator, symbol ? 1 : 0);
        ZoomToFitRip();
        WVSetTrackSaved(0, -1);
    }
    window_.End(ModalWindow::kConfirmed);
    platform::scriptingHooks().SetScriptWindowsShown(true, true);
}

// There is nothing to undo here, because the choices live in Tcl variables until clickOK applies
// them.
void TimeSigDialogWindowController::clickCancel() {
    const UiCommandBracket bracket;
    Log("Clicked Cancel");
    window_.End(ModalWindow::kCancelled);
    platform::scriptingHooks().SetScriptWindowsShown(true, true);
}
