// The default name texts of a new Rip: twelve process-wide texts of 1024
// units. A recording that starts a Rip without frames sets them to the
// localized "MGS_recordedaudio"; opening a wave file into such a Rip sets
// them to the file's leaf name without extension. The start-up and a full
// document reset empty them, so that no name of an earlier Rip lingers.
//
// Main thread only.
#pragma once

#include "platform/text16.h"

inline constexpr int kNewRipNameTextCount = 12;

extern Text16 NewRipNameTexts[kNewRipNameTextCount][kText16Large];

// Sets every default name text to empty text.
void ClearGlobalTextBuffers();
