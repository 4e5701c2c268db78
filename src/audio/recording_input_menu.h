// The recording code's input menu: the inputs of a first list (listed only
// while that list is shown) followed by those of a second list, each list
// with its selected index. Nothing fills the lists yet, as nothing fills the
// input device list.
#pragma once

#include <cstdint>

struct RecordingInputMenu {
  bool firstListShown = false;   // the first list's inputs head the menu
  bool firstListChosen = false;  // the selected input is the first list's
  int32_t firstCount = 0;
  int32_t firstSelected = 0;
  int32_t secondCount = 0;
  int32_t secondSelected = 0;
};

RecordingInputMenu& recordingInputMenu();
