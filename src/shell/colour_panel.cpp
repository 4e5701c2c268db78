/*
 * Carries a colour choice from request to undoable change over two turns of the event loop. The
 * opening call stores the instrument and the first-change flag, then posts the modal run. The
 * chooser's text answer is parsed and, when it is a colour, goes through colorUpdate to the notes
 * layer; any other answer changes nothing.
 */
#include "shell/colour_panel.h"

#include <charconv>
#include <cstdio>

#include "notes/instrument_commands.h"
#include "os/main_thread_posts.h"
#include "shell/modal_window.h"
#include "shell/tk_host.h"
#include "view/frame_pacing.h"

int32_t ColourPanelInstrument = 0;
bool ColourPanelFirstChange = false;

namespace {

// True just while RunChooser is on the stack, so CloseColourPanel, called from inside the
// chooser's own wait, knows there is a window to destroy.
bool panelOpen = false;

// Adding 32767, half the divisor, rounds to the nearest step: 32768 gives 8388607 / 65535 = 128. A
// component made by the x 257 scaling comes back exactly.
unsigned EightBits(uint16_t component) { return (component * 255u + 32767u) / 65535u; }

void RunPanel(RGBColor colour) {
    panelOpen = true;
    const std::string chosen = colourPanelCalls().RunChooser(TkColourText(colour), DialogParentWindow());
    panelOpen = false;
    if (const std::optional<RGBColor> picked = ColourFromTkText(chosen)) colorUpdate(*picked);
}

}  // namespace

void OpenInstrumentColourPanel(uint16_t instrument, RGBColor colour) {
    ColourPanelInstrument = instrument;
    ColourPanelFirstChange = true;
    PostToMainThread([colour] { RunPanel(colour); });
}

ColourPanelCalls& colourPanelCalls() {
    static ColourPanelCalls calls{TkColourChooser, ::SetInstrumentColour};
    return calls;
}

bool ColourPanelIsOpen() { return panelOpen; }

void CloseColourPanel() {
    // Tk's chooser cancels itself when its window is destroyed.
    if (panelOpen) TkCall({"destroy", ".__tk__color"});
}

void colorUpdate(RGBColor colour) {
    UiCommandBracket bracket;
    const auto instrument = static_cast<uint16_t>(ColourPanelInstrument);
    colourPanelCalls().SetInstrumentColour(instrument, colour, ColourPanelFirstChange);
    // Cleared after the call above, which still has to read it as true for the first change.
    ColourPanelFirstChange = false;
    MarkUserActivity(false);
}

std::string TkColourText(RGBColor colour) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", EightBits(colour.red), EightBits(colour.green),
                  EightBits(colour.blue));
    return text;
}

std::optional<RGBColor> ColourFromTkText(std::string_view text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    uint16_t components[3];
    for (int i = 0; i < 3; ++i) {
        const char* first = text.data() + 1 + 2 * i;
        const auto [end, error] = std::from_chars(first, first + 2, components[i], 16);
        // The end check rejects a pair whose second character is no hex digit: for "1g" the parse
        // succeeds but stops after one. "#ff8000" yields 65535, 32896 and 0.
        if (error != std::errc() || end != first + 2) return std::nullopt;
        components[i] = static_cast<uint16_t>(components[i] * 257);
    }
    return RGBColor{components[0], components[1], components[2]};
}

std::string TkColourChooser(const std::string& initial, const std::string& parent) {
    if (TkMainLoopQuitting()) return "";
    // Tk's chooser always makes this window.
    TkDialogRun run(".__tk__color");
    return TkCall({"tk_chooseColor", "-initialcolor", initial, "-parent", parent}).value_or("");
}
