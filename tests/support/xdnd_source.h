// A drag source of the XDND protocol (version 5) for display tests: what a
// file manager does when files are dragged onto a window and dropped. It
// speaks from an X connection and a window of its own, so the target may
// run in this process (its event loop turned between polls) or in another.
//
// The exchange: XdndEnter and XdndPosition to the XDND-aware top-level
// window under the point; on the target's XdndStatus, XdndDrop when it
// accepted, XdndLeave when it refused; the target's conversion of the
// XdndSelection to "text/uri-list" answered with the files' "file://"
// addresses; the target's XdndFinished ends the drop.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Xlib's display and event records; its header stays out of this one, whose includers
// would otherwise meet its macros (None, Bool, Status).
struct _XDisplay;
union _XEvent;

namespace xdnd {

enum class Stage {
    Idle,         // nothing begun
    Positioned,   // enter and position sent; waiting for the status
    Dropped,      // drop sent; waiting for the conversion and the finish
    Finished,     // the target ended the drop
    Refused,      // the target refused the position; leave sent
    NoTarget,     // no XDND-aware window lies under the point
};

// What the target answered.
struct Outcome {
    Stage stage = Stage::Idle;
    bool statusAccepted = false;     // XdndStatus bit 0
    bool finishAccepted = false;     // XdndFinished bit 0 (version 5; tkdnd 2.6 leaves it clear)
    std::string action;              // the action XdndFinished named, e.g. "XdndActionCopy"
    int conversions = 0;             // "text/uri-list" conversions served
    unsigned long targetWindow = 0;  // the top-level window the drop went to
};

// The "text/uri-list" body for absolute paths: "file://" addresses with
// every byte outside the unreserved characters and "/" escaped, CR LF after
// each.
std::string FileUriList(const std::vector<std::string>& paths);

class Source {
public:
    // Opens its own connection (to DISPLAY when displayName is null) and an
    // unmapped window that owns the drag's selection.
    explicit Source(const char* displayName = nullptr);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    bool Connected() const { return display_ != nullptr; }

    // Begins dragging the files to the screen point (rootX, rootY): enter and
    // position go to the aware window there. False (stage NoTarget) when
    // there is none.
    bool Begin(const std::vector<std::string>& paths, int rootX, int rootY);

    // Handles the connection's waiting events without blocking and moves the
    // exchange on; the drop follows an accepting status at once.
    void Pump();

    bool Ended() const;
    const Outcome& Result() const { return outcome_; }

private:
    // X identifiers (windows, atoms, times) are unsigned long.
    unsigned long Intern(const char* name);
    unsigned long AwareWindowAt(int rootX, int rootY, int* version);
    void Send(const char* message, long l1, long l2, long l3, long l4);
    void OnClientMessage(const _XEvent& event);
    void OnSelectionRequest(const _XEvent& event);
    unsigned long ServerTime();

    _XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long target_ = 0;
    int version_ = 5;
    unsigned long time_ = 0;
    std::string uriList_;
    Outcome outcome_;
};

// One whole drop: Begin, then Pump and idle() in turn until the exchange
// ends or limit passes. idle runs the target's loop when the target lives in
// this process; without it the source sleeps a little between polls. A
// target in this process that fetches the data in a loop of its own (Tk's
// `selection get` does) needs Pump called from that loop too: a repeating
// timer of the target's loop that calls Pump does it.
Outcome DropFiles(Source& source, const std::vector<std::string>& paths, int rootX, int rootY,
                  const std::function<void()>& idle = {},
                  std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

}  // namespace xdnd
