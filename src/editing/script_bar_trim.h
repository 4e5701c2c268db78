#pragma once
// Trimming the bar lines that scripts added beyond the notes. The script Bar
// and BarRange types remember a Rip's bar count before their first change
// in a document access; when the access ends (or the Rip is unloaded) the
// bars past the one that holds the end of the last note go again, never
// below the remembered count.
//
// Main task, inside a script's document access (the DocumentLock held).

#include <cstdint>

// Trims the bar lines of every Rip and RipCut that remembered a bar count
// (key kEveryRipKey), or of the Rip or RipCut whose own key matches.
void TrimBarLinesAfterEdits(uint32_t ripKey);

// Trims the track's bar lines down to the bar after the end of its last
// note (with 0.001 s to spare), keeping at least those up to the remembered
// count, and tells the script Bar objects. Nothing for a missing track or a
// negative remembered count.
void TrimTrackBarLines(int32_t track, int32_t remembered);
