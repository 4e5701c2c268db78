/*
 * Keeps handlers in a fixed array, packed at the front in registration order, and calls the
 * matching ones on dispatch. Registering, removing, resetting and dispatching share one global
 * registry without a lock, so they belong on one thread. The registry's default target and code
 * act as wildcards in an entry.
 */
#include "platform/event_handlers.h"

#include <algorithm>
#include <array>

#include "platform/alerts.h"

namespace {

struct EventHandlerEntry {
    int32_t kind = 0;
    EventTarget target = 0;
    int32_t code = 0;
    EventHandler handler = nullptr;
    uint64_t serial = 0;

    bool Matches(int32_t k, EventTarget t, int32_t c, EventHandler h) const
    {
        return kind == k && target == t && code == c && handler == h;
    }
};

constexpr int32_t kResetDefault = 99;
// Serial numbers run from 1; after one above this has been given out they
// start again at 1.
constexpr uint64_t kLastSerialBeforeRestart = 65535;

struct Registry {
    std::array<EventHandlerEntry, kMaxEventHandlers> entries{};
    int32_t count = 0;
    uint64_t nextSerial = 1;
    EventTarget defaultTarget = kResetDefault;
    int32_t defaultCode = kResetDefault;

    EventHandlerEntry* begin() { return entries.data(); }
    EventHandlerEntry* end() { return entries.data() + count; }

    // Closes the gap by shifting later entries down one place, which keeps the dispatch order. At
    // most one entry can match, since registering removes an equal one before it adds.
    bool Remove(int32_t kind, EventTarget target, int32_t code, EventHandler handler)
    {
        EventHandlerEntry* found =
            std::find_if(begin(), end(), [&](const EventHandlerEntry& e) { return e.Matches(kind, target, code, handler); });
        if (found == end()) return false;
        std::copy(found + 1, end(), found);
        --count;
        return true;
    }

    uint64_t TakeSerial()
    {
        const uint64_t serial = nextSerial;
        // The test looks at the number just given out: 65535 is followed by 65536, and only after
        // that does 1 come again.
        nextSerial = serial > kLastSerialBeforeRestart ? 1 : serial + 1;
        return serial;
    }
};

Registry registry;

}  // namespace

bool RegisterEventHandler(int32_t kind, EventTarget target, int32_t code, EventHandler handler)
{
    // An equal entry goes first, so that registering again never fails.
    registry.Remove(kind, target, code, handler);
    // Checked after the removal, so a full table still accepts a handler it already held.
    if (registry.count >= kMaxEventHandlers) {
        ShowMessageById(0, "ER_maxevents", code, reinterpret_cast<void*>(handler));
        return false;
    }
    registry.entries[registry.count++] = {kind, target, code, handler, registry.TakeSerial()};
    return true;
}

bool UnregisterEventHandler(int32_t kind, EventTarget target, int32_t code, EventHandler handler)
{
    return registry.Remove(kind, target, code, handler);
}

void ResetEventHandlers()
{
    // Old entries stay in the array but lie beyond count, so nothing reaches them. The serial
    // numbers run on and do not restart here.
    registry.count = 0;
    registry.defaultTarget = kResetDefault;
    registry.defaultCode = kResetDefault;
}

EventTarget DefaultEventTarget() { return registry.defaultTarget; }
int32_t DefaultEventCode() { return registry.defaultCode; }
int32_t EventHandlerCount() { return registry.count; }

bool DispatchEventHandlers(EventTarget target, int32_t code)
{
    bool anyRan = false;
    for (const EventHandlerEntry& entry : registry) {
        if (entry.kind != kDefaultEventKind) continue;
        // The wildcard is the entry's own value: one registered with target 99 answers every
        // target, while dispatching target 99 reaches only entries registered with 99.
        if (entry.target != target && entry.target != registry.defaultTarget) continue;
        if (entry.code != code && entry.code != registry.defaultCode) continue;
        // The handler gets the code it was registered with, so a wildcard entry sees 99 and not
        // the dispatched code.
        entry.handler(entry.serial, entry.code, anyRan);
        anyRan = true;
    }
    return anyRan;
}
