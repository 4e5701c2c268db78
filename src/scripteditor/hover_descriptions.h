#pragma once
// The description of the scripting API member under the pointer: once the
// pointer has rested on a word for half a second, its entry of the
// reference table (or the script side's description) shows in the help
// window and the word is marked.
//
// Main thread only, on the event loop's timers.

// The hover timer's identifier and delay.
inline constexpr unsigned kHoverTimerId = 1;
inline constexpr unsigned kHoverDelayMs = 500;
// The indicator that marks the described word.
inline constexpr int kHoverIndicator = 13;

// Starts (or starts again) the wait before the hovered word is described.
void ScheduleHoverDescription();
// Describes the word of the editor's HoverWordSpan.
void HoverDescriptionTimer();
// Stops the wait, hides the help window and removes the word's mark; does
// nothing while a completion list is open.
void CancelHoverDescription();
