#pragma once
// The Rip options dialog, run before audio files are queued for ripping:
// how many notes the analysis may find at once (with an estimate of the
// ripping time), whether the audio is downmixed to mono, and an optional
// time range of the track. The row and the mono choice take effect as they
// are made (RipperMaxNotesChoice, MaxNotesRipOption, RipperDownmixToMono);
// the time range (RipTimeRangeStart, RipTimeRangeEnd) only on a successful
// OK. With SequentialRipping the time range cannot be given.
//
// Main thread only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/modal_window.h"

// One row of the maximum-notes table: the analysis's value and the message
// identifiers of the row's name and description.
struct MaxNotesChoiceRow {
    int16_t value;
    const char* name;
    const char* description;
};

inline constexpr std::array<MaxNotesChoiceRow, 4> MaxNotesChoice{{
    {1, "MGS_Ripper_MaxNotes_1", "MGS_Ripper_MaxNotes_Desc_1"},
    {8, "MGS_Ripper_MaxNotes_2", "MGS_Ripper_MaxNotes_Desc_2"},
    {0, "MGS_Ripper_MaxNotes_4", "MGS_Ripper_MaxNotes_Desc_4"},
    {12, "MGS_Ripper_MaxNotes_3", "MGS_Ripper_MaxNotes_Desc_3"},
}};

// The estimated ripping time in seconds (at least 1) for a row's value and
// a channel count (1 mono, else stereo), from the logical processor count
// (halved work per Ripper side by side with SequentialRipping) and the
// processor's clock.
int32_t EstimateRipSeconds(int32_t value, int32_t channels);

// The largest number a time field takes.
inline constexpr int32_t kMaxRipTimeField = 999999;

// The time range read from the four fields (minutes and seconds of the
// start and of the end): seconds, -1 for a bound whose fields are both
// empty. refusal is null when the range may be used, else the message
// identifier of why not: a negative or over-long number, or an end given
// less than one second after the start (or after 0 without a start).
struct RipTimeRangeReading {
    float start = -1.0f;
    float end = -1.0f;
    const char* refusal = nullptr;
};
RipTimeRangeReading ReadRipTimeRange(std::u16string_view startMinutes, std::u16string_view startSeconds,
                                     std::u16string_view endMinutes, std::u16string_view endSeconds);

struct RipOptionsDialogWindowControllerRow {
    std::u16string name;
};

class RipOptionsDialogWindowController {
public:
    // Builds the dialog (withdrawn) and sets it up from the settings; the
    // RipScripts' windows are hidden from here until the dialog ends.
    RipOptionsDialogWindowController();

    // Runs the dialog modally: ModalWindow::kConfirmed for OK, else
    // kCancelled.
    int RunModal();

    void windowDidLoad();
    // Shows the selected row's description and estimate and makes the row
    // the setting; nothing without a selected row.
    void setOption();
    // Reads and checks the time range; stores it and answers true when it
    // may be used, else shows why and answers false.
    bool setTime();
    void clickOK();
    void clickCancel();
    void doubleClick();
    void monoClicked();
    void tableViewSelectionDidChange();

    const std::vector<RipOptionsDialogWindowControllerRow>& rowsArray() const { return rowsArray_; }
    ModalWindow& window() { return window_; }

private:
    void BuildWindow();
    std::u16string FieldText(std::string_view field);

    ModalWindow window_;
    std::vector<RipOptionsDialogWindowControllerRow> rowsArray_;
};
