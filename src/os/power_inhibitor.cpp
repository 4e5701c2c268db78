/*
 * Takes a lock with one Inhibit call to logind and hands out a duplicate of the descriptor in the
 * reply, so the bus connection opened for the call can be closed again before the lock is used.
 * LogindPowerInhibitor opens a connection for each request, InhibitOverBus does the exchange on
 * whichever connection it is given, and closing the handle gives the lock up.
 * CurrentPowerInhibitor falls back to a static logind object while no other backend is installed.
 */
#include "os/power_inhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

namespace {

// A login manager that does not answer within this time is taken as absent.
constexpr uint64_t kCallTimeoutMicroseconds = 2'000'000;

struct BusRelease {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageRelease {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageRelease>;

LogindPowerInhibitor logindInhibitor;
PowerInhibitor* installedInhibitor = nullptr;

}  // namespace

int InhibitOverBus(sd_bus* bus, const char* what, const char* who, const char* why, const char* mode) {
    sd_bus_message* call = nullptr;
    if (sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                       "org.freedesktop.login1.Manager", "Inhibit") < 0)
        return -1;
    // From here the holder drops the message on each return, the failing ones included.
    const MessagePtr callHold(call);
    if (sd_bus_message_append(call, "ssss", what, who, why, mode) < 0) return -1;

    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int called = sd_bus_call(bus, call, kCallTimeoutMicroseconds, &error, &reply);
    // Nothing reads the error's text, so it is freed before the result is checked and both
    // outcomes release it.
    sd_bus_error_free(&error);
    if (called < 0) return -1;
    const MessagePtr replyHold(reply);
    int descriptor = -1;
    if (sd_bus_message_read(reply, "h", &descriptor) < 0 || descriptor < 0) return -1;
    // The descriptor belongs to the reply and closes with it: keep our own.
    return fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}

int LogindPowerInhibitor::Inhibit(const char* what, const char* who, const char* why, const char* mode) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_system(&bus) < 0) return -1;
    const std::unique_ptr<sd_bus, BusRelease> busHold(bus);
    return InhibitOverBus(bus, what, who, why, mode);
}

bool LogindPowerInhibitor::Release(int handle) { return handle >= 0 && close(handle) == 0; }

void InstallPowerInhibitor(PowerInhibitor* inhibitor) { installedInhibitor = inhibitor; }

PowerInhibitor& CurrentPowerInhibitor() {
    return installedInhibitor != nullptr ? *installedInhibitor : logindInhibitor;
}
