// A small registry of event handlers keyed by kind, target and code. Wave
// playback registers its poll handler here while it plays. Main thread only.
#pragma once

#include <cstdint>

// A handler as dispatch calls it: the entry's serial number, its code, and
// whether an earlier handler of the same dispatch has run.
using EventHandler = void (*)(uint64_t serial, int32_t code, bool earlierHandlerRan);

// Target and code of an entry are pointer-sized and 32-bit values; the
// registry's defaults stand for "any" at dispatch.
using EventTarget = intptr_t;

inline constexpr int32_t kMaxEventHandlers = 128;
inline constexpr int32_t kDefaultEventKind = 0;

// Registers the handler once: an entry equal in all four fields is replaced
// by a new one at the end with a new serial number. With the table full of
// other entries, shows "ER_maxevents" and answers false.
bool RegisterEventHandler(int32_t kind, EventTarget target, int32_t code, EventHandler handler);

// Removes the first entry equal in all four fields; the entries after it
// keep their order. False when there is none.
bool UnregisterEventHandler(int32_t kind, EventTarget target, int32_t code, EventHandler handler);

// Empties the registry and sets the default target and code to 99.
void ResetEventHandlers();

EventTarget DefaultEventTarget();
int32_t DefaultEventCode();
int32_t EventHandlerCount();

// Calls, in registration order, every handler of kind 0 whose target is the
// given one or the default target and whose code is the given one or the
// default code. True when any ran.
bool DispatchEventHandlers(EventTarget target, int32_t code);
