#pragma once
// Keeping the system awake while audio is ripped: an inhibitor lock of the
// login manager (logind) over the system bus. The lock is a file descriptor
// that logind hands back; it holds while the descriptor stays open. Without
// a system bus, or without logind on it, no lock is taken and nothing is
// said: the program works as before, the system may merely go to sleep.
//
// The backend is replaceable so that tests never touch the machine's bus.

struct sd_bus;

class PowerInhibitor {
public:
    virtual ~PowerInhibitor() = default;
    // Asks for an inhibitor lock of the kind `what` ("idle", "sleep", ...) for
    // the program `who` and the reason `why`, in `mode` ("block" or "delay").
    // Answers a handle (0 or more) that holds the lock, or -1 when none could
    // be taken.
    virtual int Inhibit(const char* what, const char* who, const char* why, const char* mode) = 0;
    // Gives a lock up; false when the handle could not be released.
    virtual bool Release(int handle) = 0;
};

// logind's Manager.Inhibit on the system bus; the handle is the lock's
// descriptor (close-on-exec), and Release closes it.
class LogindPowerInhibitor : public PowerInhibitor {
public:
    int Inhibit(const char* what, const char* who, const char* why, const char* mode) override;
    bool Release(int handle) override;
};

// The Inhibit call on a connection that is already open (the system bus, or
// a private connection in tests): a descriptor of our own, or -1 when the
// call failed or gave none. Waits at most two seconds for the answer.
int InhibitOverBus(sd_bus* bus, const char* what, const char* who, const char* why, const char* mode);

// Installs the backend (not owned; it must outlive its use). Null restores
// the logind backend, which is also the default.
void InstallPowerInhibitor(PowerInhibitor* inhibitor);
PowerInhibitor& CurrentPowerInhibitor();
