#pragma once
// The side panes' settings that the status file keeps between runs. The
// panes read and write these globals; the status file goes through
// GetPaneSettings and SetPaneSettings.

#include <cstdint>

#include "document/panes_hooks.h"

extern int32_t SidePaneWidth;          // pixels
extern int32_t MixesPaneHeight;        // pixels
extern bool MixesPaneOpen;
extern bool InstrumentPaneOpen;
extern int32_t InstrumentPaneHeight;   // pixels
extern uint8_t InteractiveHelpOn;      // the help-on byte
extern bool MixRepeat;
extern bool MixShuffle;
extern bool MixAdjustPitches;
// The help bubble's last size; the bubble is laid out afresh each time.
extern int32_t HelpBubbleWidth;
extern int32_t HelpBubbleHeight;

document::PaneSessionState GetPaneSettings();
void SetPaneSettings(const document::PaneSessionState& state);
