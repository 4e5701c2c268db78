#pragma once
// Rebuilding the current Rip's bar grid after a moved bar line: the bars up
// to the moved one stay, the rest are dropped and the grid is extended
// again by a bar search or with regular bars, and the script layer hears
// which bars went and which came. Main thread, with the document held.

#include <cstdint>

// Flags of WVRebuildBarsFrom (the whole word goes on to the bar search).
inline constexpr uint32_t kRebuildExtendRegularly = 0x4;
inline constexpr uint32_t kRebuildFromLastBar = 0x200;
inline constexpr uint32_t kRebuildNothing = 0x400;

// The current track's last bar index; 0 without bars.
int32_t WVGetLastBarIndex();
// Keeps bars 0 to bar and extends the grid from there; the low byte of
// option non-zero lets the search reuse the cached onset envelope. The
// pointer is not read. Always -1.
int32_t WVRebuildBarsFrom(int32_t bar, uint32_t flags, const void* pointer, int32_t option);
