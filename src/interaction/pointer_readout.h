// The pointer read-out that the status overlay draws over the main view: a
// title, two lines of times, a note name and a frequency, filled by the
// pointer pass (pointer_hit.h) from what it found. Times are minutes and
// seconds with hundredths; frequencies "%.1f Hz" below 1000 Hz and "%.0f Hz"
// from 1000 Hz. Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text16.h"
#include "view/interaction_hooks.h"

inline constexpr int32_t kPointerTitleCapacity = 256;
inline constexpr int32_t kPointerLineCapacity = 64;

struct PointerInfo {
    std::array<Text16, kPointerTitleCapacity> title{};
    std::array<Text16, kPointerLineCapacity> firstLine{};
    std::array<Text16, kPointerLineCapacity> secondLine{};
    std::array<Text16, kPointerLineCapacity> noteText{};
    std::array<Text16, kPointerLineCapacity> frequencyText{};
    float frequency = 0.0f;  // Hz, 0 when none is shown
    uint8_t noteNumber = 0;  // 0 when none is shown
    int32_t shownNote = -1;  // the note whose values are shown
};

PointerInfo& pointerInfo();

// Empty texts, frequency and note number 0, no shown note.
void ClearPointerInfo();

// The read-out over a row of the rows area, from the hit record: the row
// and its bar (or, over a time span made in the rows area, that span).
void FillRowsReadout();

// What the pass found in the note area beside the hit record.
struct NoteAreaFindings {
    float pointerFrequency = 0.0f;  // 0 outside the pitch area
    float lowestFrequency = 0.0f;   // the pitch axis's low end
    bool scoreEnd = false;
    bool recordingEnd = false;
    bool rubberBand = false;
};

// The read-out over the note area, first match wins: the hovered note, the
// bar line, the score end, the recording end, a time span holding the
// pointer (left as it is), a rubber band, the pointer itself. The caller
// holds the DocumentLock.
void FillNoteAreaReadout(const NoteAreaFindings& found);

// The frequency of the hovered note's row shown for a pointer frame: the
// voiced frame of the row nearest to it (the earlier one on a tie), else
// the note's cached frequency.
float NoteFrequencyNearFrame(uint32_t note, int32_t frame);

// The read-out's texts as the view draws them.
view::ViewPointerTexts PointerTextsOf();
