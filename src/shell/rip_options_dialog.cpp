/*
 * Builds a Tk modal dialog, fills it from global settings and writes the user's choices back to
 * those same globals. The constructor creates the widgets and then loads the settings, so RunModal
 * only has to run the loop. Picking a row or toggling mono goes through setOption, which
 * recomputes the estimate and stores the row at once; Cancel does not undo that. The four time
 * fields are parsed only on OK, by way of setTime and ReadRipTimeRange, and a refused range keeps
 * the dialog open.
 */
#include "shell/rip_options_dialog.h"

#include <algorithm>
#include <optional>

#include "document/ripper_queue.h"
#include "engine/engine_params.h"
#include "platform/alerts.h"
#include "platform/messages.h"
#include "platform/scripting_hooks.h"
#include "platform/settings.h"
#include "platform/system_info.h"
#include "platform/text16.h"

namespace {

constexpr int32_t kRowNameUnits = 256;
constexpr int32_t kDescriptionUnits = 640;
constexpr int32_t kMessageUnits = 256;

// Widget paths below the dialog window, in the argument order of ReadRipTimeRange. setTime picks
// them by index, so reordering them would mix up minutes, seconds or bounds.
const char* const kTimeFields[] = {"range.fromM", "range.fromS", "range.toM", "range.toS"};

// Base seconds of the estimate by row value: stereo, mono.
struct EstimateBase {
    float stereo;
    float mono;
};

// Thresholds instead of exact matches: of the table's values, 12 takes the first line, 8 the
// second and 1 the third, while 0 falls through to the smallest figures.
EstimateBase BaseFor(int32_t value) {
    if (value >= 9) return {2592.0f, 1944.0f};
    if (value >= 2) return {1152.0f, 864.0f};
    if (value == 1) return {576.0f, 396.0f};
    return {180.0f, 108.0f};
}

// A time field: absent when empty; otherwise the decimal number its text
// begins with after white space (0 when none), or no number at all (the
// field is refused) when that is negative or above kMaxRipTimeField.
struct TimeField {
    bool given = false;
    bool valid = true;
    int32_t value = 0;
};

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

TimeField ReadTimeField(std::u16string_view text) {
    if (text.empty()) return {};
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    // At most one sign is consumed. A lone "-" or "-0" ends as 0 and is accepted, because the
    // refusal after the loop needs a value above 0.
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - u'0');
        // Tested after each digit, so value stays below ten million and cannot overflow, however
        // long the text is.
        if (value > kMaxRipTimeField) return {true, false, 0};
    }
    if (negative && value > 0) return {true, false, 0};
    return {true, true, static_cast<int32_t>(value)};
}

// Seconds of a bound from its minutes and seconds fields; -1 when neither is
// given, none when one is refused.
std::optional<float> BoundSeconds(std::u16string_view minutesText, std::u16string_view secondsText) {
    const TimeField minutes = ReadTimeField(minutesText);
    const TimeField seconds = ReadTimeField(secondsText);
    if (!minutes.valid || !seconds.valid) return std::nullopt;
    // -1 keeps an omitted bound apart from a typed 0. One filled field is enough to give the
    // bound; the empty one then counts as 0.
    if (!minutes.given && !seconds.given) return -1.0f;
    // Seconds are not limited to 59: 1 minute and 90 seconds give 90 + 60 = 150.
    return static_cast<float>(seconds.value) + 60.0f * static_cast<float>(minutes.value);
}

std::string Utf8Of(const char* identifier, int32_t units) {
    // The units start at zero, so the buffer is a terminated, empty text even before the string is
    // loaded.
    std::vector<Text16> text(static_cast<size_t>(units));
    LoadLocalizedString(nullptr, identifier, text.data(), units);
    return Text16ToUtf8(text.data());
}

}  // namespace

int32_t EstimateRipSeconds(int32_t value, int32_t channels) {
    const EstimateBase base = BaseFor(value);
    // A count of 0 or less is raised to 1, which keeps the division below from dividing by zero.
    const int32_t processors = std::max(1, LogicalProcessorCount);
    // With SequentialRipping the divisor stays 2 however many processors there are, and a single
    // processor gives 1 in both modes. Eight processors give 8 normally and 2 sequentially.
    const int32_t divisor = processors < 2 ? processors : (SequentialRipping ? 2 : processors);
    const float seconds = static_cast<float>(ProcessorFrequencyMHz) *
                              ((channels == 1 ? base.mono : base.stereo) / static_cast<float>(divisor)) / 3600.0f +
                          0.5f;
    // The 0.5 added above turns this truncating cast into rounding to the nearest second; a result
    // that rounds to 0 becomes 1.
    return std::max(1, static_cast<int32_t>(seconds));
}

RipTimeRangeReading ReadRipTimeRange(std::u16string_view startMinutes, std::u16string_view startSeconds,
                                     std::u16string_view endMinutes, std::u16string_view endSeconds) {
    const std::optional<float> start = BoundSeconds(startMinutes, startSeconds);
    const std::optional<float> end = BoundSeconds(endMinutes, endSeconds);
    // One refused field discards both bounds, so a half-read range is not passed on.
    if (!start || !end) return {-1.0f, -1.0f, "MGS_Ripper_TimeFieldInvalid"};
    // An end needs at least one second after the start, or after the track's
    // beginning when no start is given.
    if (*end >= 0.0f && *end < std::max(*start, 0.0f) + 1.0f) return {*start, *end, "MGS_Ripper_TimeRangeTooShort"};
    return {*start, *end, nullptr};
}

RipOptionsDialogWindowController::RipOptionsDialogWindowController() : window_(".ripOptions", "Rip Options") {
    // The widgets must exist before windowDidLoad, which writes to the list, the entries and the
    // labels.
    BuildWindow();
    const UiCommandBracket bracket;
    windowDidLoad();
}

void RipOptionsDialogWindowController::BuildWindow() {
    const std::string table = window_.Widget("table");
    // With -exportselection 0 the row stays selected when text is selected elsewhere, such as in a
    // time field. Otherwise Tk would clear the list's selection and setOption would find no row.
    TkCall({"listbox", table, "-height", "4", "-width", "36", "-selectmode", "browse", "-exportselection", "0",
            "-activestyle", "none"});
    TkCall({"label", window_.Widget("description"), "-wraplength", "320", "-justify", "left", "-anchor", "w"});
    // Tk updates the shared variable before it runs the command, so monoClicked reads the new
    // state.
    TkCall({"checkbutton", window_.Widget("mono"), "-text", "Downmix to mono", "-variable", window_.Variable("mono"),
            "-command", window_.Command("mono", [this] { monoClicked(); })});
    const std::string range = window_.Widget("range");
    TkCall({"frame", range});
    TkCall({"label", range + ".from", "-text", "Start:"});
    TkCall({"label", range + ".to", "-text", "End:"});
    TkCall({"label", range + ".fromColon", "-text", ":"});
    TkCall({"label", range + ".toColon", "-text", ":"});
    for (const char* field : kTimeFields) TkCall({"entry", window_.Widget(field), "-width", "5"});
    TkCall({"grid", range + ".from", window_.Widget("range.fromM"), range + ".fromColon", window_.Widget("range.fromS"),
            range + ".to", window_.Widget("range.toM"), range + ".toColon", window_.Widget("range.toS"), "-padx", "2"});
    TkCall({"label", window_.Widget("timeDescription"), "-anchor", "w"});
    const std::string buttons = window_.AddOkCancelButtons([this] { clickOK(); }, [this] { clickCancel(); });
    // A grid call without -row takes the next free row, so the order of these calls is the order
    // from top to bottom.
    TkCall({"grid", table, "-sticky", "ew", "-padx", "10", "-pady", "8"});
    TkCall({"grid", window_.Widget("description"), "-sticky", "ew", "-padx", "10"});
    TkCall({"grid", window_.Widget("mono"), "-sticky", "w", "-padx", "10", "-pady", "4"});
    TkCall({"grid", range, "-sticky", "w", "-padx", "8"});
    TkCall({"grid", window_.Widget("timeDescription"), "-sticky", "w", "-padx", "10"});
    TkCall({"grid", buttons, "-sticky", "e", "-padx", "8", "-pady", "8"});
    TkCall({"bind", table, "<<ListboxSelect>>", window_.Command("select", [this] { tableViewSelectionDidChange(); })});
    // The first click of the pair has already selected the row, so OK acts on the row under the
    // pointer.
    TkCall({"bind", table, "<Double-Button-1>", window_.Command("double", [this] { doubleClick(); })});
}

void RipOptionsDialogWindowController::windowDidLoad() {
    // Hidden here and shown again by clickOK or clickCancel; a new way of ending the dialog has to
    // show them too.
    platform::scriptingHooks().SetScriptWindowsShown(false, true);
    const std::string table = window_.Widget("table");
    rowsArray_.clear();
    for (const MaxNotesChoiceRow& row : MaxNotesChoice) {
        Text16 name[kRowNameUnits];
        LoadLocalizedString(nullptr, row.name, name, kRowNameUnits);
        rowsArray_.push_back({std::u16string(Text16View(name))});
    }
    // All names go in with one insert, in the order of MaxNotesChoice. That is what lets setOption
    // use a listbox index as an index into that array.
    std::vector<std::string> insert = {table, "insert", "end"};
    for (const RipOptionsDialogWindowControllerRow& row : rowsArray_) insert.push_back(U16ToUtf8(row.name));
    TkCall(insert);

    TkCall({"set", window_.Variable("mono"), RipperDownmixToMono ? "1" : "0"});
    const char* state = SequentialRipping ? "disabled" : "normal";
    for (const char* field : kTimeFields) {
        // A disabled entry ignores delete, so each field is made normal, emptied and only then
        // given its final state.
        TkCall({window_.Widget(field), "configure", "-state", "normal"});
        TkCall({window_.Widget(field), "delete", "0", "end"});
        TkCall({window_.Widget(field), "configure", "-state", state});
    }
    TkCall({window_.Widget("timeDescription"), "configure", "-text",
            SequentialRipping ? "(Not for sequential ripping)" : "(Leave blank for full track)"});

    TkCall({table, "selection", "clear", "0", "end"});
    // A stored index beyond the table leaves no row selected; setOption then returns early and
    // both row settings keep their values.
    if (RipperMaxNotesChoice < MaxNotesChoice.size()) {
        const std::string row = std::to_string(RipperMaxNotesChoice);
        TkCall({table, "selection", "set", row});
        TkCall({table, "see", row});
    }
    // Tk sends <<ListboxSelect>> for the user's changes only, so a selection made by command needs
    // this call to show its description and estimate.
    setOption();
}

void RipOptionsDialogWindowController::setOption() {
    const std::string selection = TkCall({window_.Widget("table"), "curselection"}).value_or("");
    // Must come before std::stoi, which throws on an empty text. Browse mode selects at most one
    // row, so the answer is otherwise a single index.
    if (selection.empty()) return;
    const size_t row = static_cast<size_t>(std::stoi(selection));
    if (row >= MaxNotesChoice.size()) return;
    const MaxNotesChoiceRow& choice = MaxNotesChoice[row];
    const int32_t seconds = EstimateRipSeconds(choice.value, RipperDownmixToMono ? 1 : 2);
    const std::string text = Utf8Of(choice.description, kDescriptionUnits) + std::to_string(seconds) + " secs";
    TkCall({window_.Widget("description"), "configure", "-text", text});
    // The row index and its analysis value are stored as a pair and must change together: row 2,
    // for example, stores index 2 and value 0.
    RipperMaxNotesChoice = static_cast<uint8_t>(row);
    MaxNotesRipOption = static_cast<uint16_t>(choice.value);
}

std::u16string RipOptionsDialogWindowController::FieldText(std::string_view field) {
    return Utf8ToU16(TkCall({window_.Widget(field), "get"}).value_or(""));
}

bool RipOptionsDialogWindowController::setTime() {
    const RipTimeRangeReading range =
        ReadRipTimeRange(FieldText(kTimeFields[0]), FieldText(kTimeFields[1]), FieldText(kTimeFields[2]),
                         FieldText(kTimeFields[3]));
    if (range.refusal != nullptr) {
        Text16 message[kMessageUnits];
        LoadLocalizedString(nullptr, range.refusal, message, kMessageUnits);
        ShowMessage(nullptr, message, 0);
        return false;
    }
    // Reached only with an accepted range, so a refusal leaves the previous one in place. An
    // omitted bound is stored as -1.
    RipTimeRangeStart = range.start;
    RipTimeRangeEnd = range.end;
    return true;
}

void RipOptionsDialogWindowController::clickOK() {
    const UiCommandBracket bracket;
    // Returning before End leaves the modal run going and the script windows hidden, so the user
    // can correct the fields.
    if (!setTime()) return;
    window_.End(ModalWindow::kConfirmed);
    platform::scriptingHooks().SetScriptWindowsShown(true, true);
}

void RipOptionsDialogWindowController::clickCancel() {
    const UiCommandBracket bracket;
    window_.End(ModalWindow::kCancelled);
    platform::scriptingHooks().SetScriptWindowsShown(true, true);
}

// clickOK holds the bracket of the double click.
void RipOptionsDialogWindowController::doubleClick() { clickOK(); }

void RipOptionsDialogWindowController::monoClicked() {
    const UiCommandBracket bracket;
    RipperDownmixToMono = TkCall({"set", window_.Variable("mono")}).value_or("0") == "1";
    // Mono has its own base seconds (396 instead of 576 for value 1), so the shown estimate has to
    // be worked out again.
    setOption();
}

void RipOptionsDialogWindowController::tableViewSelectionDidChange() { setOption(); }

int RipOptionsDialogWindowController::RunModal() { return window_.RunModal("table"); }
