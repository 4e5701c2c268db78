#include "os/power_inhibitor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A login manager on a private connection: Inhibit records its arguments and
// answers the write end of a pipe, keeping the read end, which sees the end
// of the file once every copy of the lock's descriptor is closed.
class FakeLoginManager {
public:
    FakeLoginManager() {
        int ends[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        clientEnd_ = ends[1];
        serverThread_ = std::thread([this, serverEnd = ends[0]] { Serve(serverEnd); });
    }

    ~FakeLoginManager() {
        Stop();
        if (lockReadEnd_ >= 0) close(lockReadEnd_);
    }

    // Ends the connection; the manager's own copies of the lock go with it.
    void Stop() {
        stop_ = true;
        if (serverThread_.joinable()) serverThread_.join();
    }

    // The caller's side of the connection, ready for calls.
    sd_bus* OpenClient() {
        sd_bus* bus = nullptr;
        EXPECT_GE(sd_bus_new(&bus), 0);
        EXPECT_GE(sd_bus_set_fd(bus, clientEnd_, clientEnd_), 0);
        EXPECT_GE(sd_bus_start(bus), 0);
        return bus;
    }

    // Whether the lock handed out is still held by some descriptor.
    bool LockHeld() const {
        pollfd entry{lockReadEnd_, POLLIN, 0};
        return poll(&entry, 1, 0) == 0;
    }

    std::vector<std::string> arguments;

private:
    static int OnInhibit(sd_bus_message* call, void* self, sd_bus_error*) {
        auto* manager = static_cast<FakeLoginManager*>(self);
        const char* fields[4] = {};
        if (sd_bus_message_read(call, "ssss", &fields[0], &fields[1], &fields[2], &fields[3]) < 0) return -EINVAL;
        manager->arguments.assign(fields, fields + 4);
        int pipeEnds[2];
        if (pipe2(pipeEnds, O_CLOEXEC) != 0) return -errno;
        manager->lockReadEnd_ = pipeEnds[0];
        const int replied = sd_bus_reply_method_return(call, "h", pipeEnds[1]);
        close(pipeEnds[1]);
        return replied;
    }

    void Serve(int serverEnd) {
        static const sd_bus_vtable kManager[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Inhibit", "ssss", "h", OnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        sd_bus* bus = nullptr;
        sd_id128_t id;
        sd_id128_randomize(&id);
        sd_bus_new(&bus);
        sd_bus_set_fd(bus, serverEnd, serverEnd);
        sd_bus_set_server(bus, 1, id);
        sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", kManager,
                                 this);
        sd_bus_start(bus);
        while (!stop_) {
            if (sd_bus_process(bus, nullptr) > 0) continue;
            sd_bus_wait(bus, 20000);
        }
        sd_bus_flush_close_unref(bus);
    }

    int clientEnd_ = -1;
    int lockReadEnd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread serverThread_;
};

TEST(PowerInhibitorTest, TheLockIsTheLoginManagersDescriptorHeldUntilReleased) {
    FakeLoginManager manager;
    sd_bus* client = manager.OpenClient();
    const int handle = InhibitOverBus(client, "idle", "Sonabelle", "Sonabelle Ripping", "block");
    // The reply and the connection go: the lock must outlive both.
    sd_bus_flush_close_unref(client);
    manager.Stop();

    ASSERT_GE(handle, 0);
    EXPECT_EQ(manager.arguments, (std::vector<std::string>{"idle", "Sonabelle", "Sonabelle Ripping", "block"}));
    EXPECT_NE(fcntl(handle, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_TRUE(manager.LockHeld());

    LogindPowerInhibitor inhibitor;
    EXPECT_TRUE(inhibitor.Release(handle));
    EXPECT_FALSE(manager.LockHeld());
    EXPECT_FALSE(inhibitor.Release(handle)) << "a released handle is gone";
}

TEST(PowerInhibitorTest, WithoutASystemBusNoLockIsTakenAndNothingIsSaid) {
    const char* saved = getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sonabelle-test/system_bus_socket", 1);

    testing::internal::CaptureStderr();
    const int handle = LogindPowerInhibitor().Inhibit("idle", "Sonabelle", "Sonabelle Ripping", "block");
    const std::string said = testing::internal::GetCapturedStderr();

    if (previous) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", previous->c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    EXPECT_EQ(handle, -1);
    EXPECT_EQ(said, "");
}

}  // namespace
