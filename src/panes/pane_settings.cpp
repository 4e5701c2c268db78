/*
 * Holds the live pane and mix settings, with the values they have until a stored state is applied,
 * and copies them to and from PaneSessionState. The two functions mirror each other, so a new
 * setting needs a line in both or it is lost between a save and a load.
 */
#include "panes/pane_settings.h"

int32_t SidePaneWidth = 420;
int32_t MixesPaneHeight = 272;
bool MixesPaneOpen = true;
bool InstrumentPaneOpen = true;
int32_t InstrumentPaneHeight = 200;
uint8_t InteractiveHelpOn = 1;
bool MixRepeat = true;
bool MixShuffle = false;
bool MixAdjustPitches = true;
int32_t HelpBubbleWidth = 0;
int32_t HelpBubbleHeight = 0;

document::PaneSessionState GetPaneSettings()
{
  document::PaneSessionState state;
  state.mixesPaneShown = MixesPaneOpen;
  state.instrumentPaneShown = InstrumentPaneOpen;
  state.repeat = MixRepeat;
  state.shuffle = MixShuffle;
  state.adjustPitchesInMixKeyChange = MixAdjustPitches;
  state.mixesPaneWidth = SidePaneWidth;
  state.mixesPaneHeight = MixesPaneHeight;
  // A nonzero byte counts as on and SetPaneSettings writes back 1, so a byte of 2 returns as 1.
  state.interactiveHelpOn = InteractiveHelpOn != 0;
  state.helpBubbleHeight = HelpBubbleHeight;
  state.helpBubbleWidth = HelpBubbleWidth;
  state.instrumentPaneHeight = InstrumentPaneHeight;
  return state;
}

void SetPaneSettings(const document::PaneSessionState& state)
{
  MixesPaneOpen = state.mixesPaneShown;
  InstrumentPaneOpen = state.instrumentPaneShown;
  MixRepeat = state.repeat;
  MixShuffle = state.shuffle;
  MixAdjustPitches = state.adjustPitchesInMixKeyChange;
  SidePaneWidth = state.mixesPaneWidth;
  MixesPaneHeight = state.mixesPaneHeight;
  InteractiveHelpOn = state.interactiveHelpOn ? 1 : 0;
  HelpBubbleHeight = state.helpBubbleHeight;
  HelpBubbleWidth = state.helpBubbleWidth;
  InstrumentPaneHeight = state.instrumentPaneHeight;
}
