/*
 * Holds one menu state, built on first call and shared afterwards.
 */
#include "audio/recording_input_menu.h"

RecordingInputMenu& recordingInputMenu()
{
  static RecordingInputMenu menu;
  return menu;
}
