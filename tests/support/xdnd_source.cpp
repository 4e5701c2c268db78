/*
 * Plays the source side of an XDND file drag over its own X connection, so that a drop can be
 * tested without a file manager. Begin takes the selection, finds the target window and sends the
 * enter and position messages. From there Pump drives the exchange: the target's status leads to a
 * drop or a leave, its selection request is answered with the file list, and its finished message
 * ends the drag. The stage in outcome_ decides which message counts next. DropFiles runs the whole
 * sequence under a time limit.
 */
#include "xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <thread>

namespace xdnd {

namespace {

constexpr int kOurVersion = 5;

// The bytes that may stand unescaped in a file URI; the slash is among them so that path
// separators survive.
bool Unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string FileUriList(const std::vector<std::string>& paths)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string list;
    for (const std::string& path : paths) {
        list += "file://";
        for (const char c : path) {
            // Plain char may be signed; without the cast a byte above 0x7F could give a negative
            // index into kHex.
            const auto byte = static_cast<unsigned char>(c);
            if (Unreserved(byte)) {
                list.push_back(c);
            } else {
                list += '%';
                list.push_back(kHex[byte >> 4]);
                list.push_back(kHex[byte & 0xF]);
            }
        }
        list += "\r\n";
    }
    return list;
}

Source::Source(const char* displayName)
{
    display_ = XOpenDisplay(displayName);
    if (display_ == nullptr) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // ServerTime waits for a property event on this window, which the server sends only when it is
    // selected here. The window is never mapped; it serves as the drag's identity and selection
    // owner.
    XSelectInput(display_, window_, PropertyChangeMask);
}

Source::~Source()
{
    if (display_ == nullptr) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
}

unsigned long Source::Intern(const char* name) { return XInternAtom(display_, name, False); }

// The time of a property change on our own window: a timestamp of the
// server's clock for the selection and the messages.
unsigned long Source::ServerTime()
{
    // Appending no bytes leaves the property's contents alone but still raises a PropertyNotify.
    XChangeProperty(display_, window_, Intern("_SONABELLE_XDND_TIME"), XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event;
    // Blocks until the event comes, and takes only property events of this window, so drag
    // messages stay queued for Pump.
    XWindowEvent(display_, window_, PropertyChangeMask, &event);
    return event.xproperty.time;
}

// The first window on the way down from the root to the point that carries
// XdndAware, as a file manager finds the drop's top-level window.
unsigned long Source::AwareWindowAt(int rootX, int rootY, int* version)
{
    const ::Window root = DefaultRootWindow(display_);
    ::Window current = root;
    for (;;) {
        int x = 0;
        int y = 0;
        ::Window child = 0;
        // Each round goes one level down, to the child under the point; no child there means that
        // no aware window was found.
        if (!XTranslateCoordinates(display_, root, current, rootX, rootY, &x, &y, &child) || child == 0) return 0;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, child, Intern("XdndAware"), 0, 1, False, XA_ATOM, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            const bool aware = type == XA_ATOM && format == 32 && count == 1;
            // Xlib hands back format 32 data as an array of long, whatever the width of long,
            // hence the cast. The value is the target's protocol version.
            if (aware) *version = static_cast<int>(*reinterpret_cast<long*>(data));
            XFree(data);
            if (aware) return child;
        }
        current = child;
    }
}

void Source::Send(const char* message, long l1, long l2, long l3, long l4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display_;
    event.xclient.window = target_;
    event.xclient.message_type = Intern(message);
    event.xclient.format = 32;
    // The first item names the sending window, by which the target knows whom to answer.
    event.xclient.data.l[0] = static_cast<long>(window_);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display_, target_, False, NoEventMask, &event);
    XFlush(display_);
}

bool Source::Begin(const std::vector<std::string>& paths, int rootX, int rootY)
{
    outcome_ = Outcome{};
    if (display_ == nullptr) {
        outcome_.stage = Stage::NoTarget;
        return false;
    }
    uriList_ = FileUriList(paths);
    time_ = ServerTime();
    // Owned before the first message goes out, since a target may ask for the data while the
    // pointer is still over it.
    XSetSelectionOwner(display_, Intern("XdndSelection"), window_, time_);
    int theirVersion = 0;
    target_ = AwareWindowAt(rootX, rootY, &theirVersion);
    outcome_.targetWindow = target_;
    if (target_ == 0) {
        outcome_.stage = Stage::NoTarget;
        return false;
    }
    // Both sides speak the lower version: a target at 4 gives min(5, 4) = 4, which also decides
    // how XdndFinished is read.
    version_ = std::min(kOurVersion, theirVersion);
    // The version sits in the top byte, so 5 is sent as 0x05000000. The lowest bit stays clear
    // because the single type fits in the message itself.
    Send("XdndEnter", static_cast<long>(version_) << 24, static_cast<long>(Intern("text/uri-list")), 0, 0);
    // The root position is packed as x in the high and y in the low 16 bits: (300, 200) is sent as
    // 0x012C00C8.
    Send("XdndPosition", 0, (static_cast<long>(rootX) << 16) | (rootY & 0xFFFF), static_cast<long>(time_),
         static_cast<long>(Intern("XdndActionCopy")));
    outcome_.stage = Stage::Positioned;
    return true;
}

void Source::OnClientMessage(const _XEvent& event)
{
    const XClientMessageEvent& message = event.xclient;
    // Replies carry the target's window first; others are ignored, such as late ones from an
    // earlier target.
    if (static_cast<unsigned long>(message.data.l[0]) != target_) return;
    // Only the first status counts: it moves the stage on, so a later one can cause no second
    // drop.
    if (message.message_type == Intern("XdndStatus") && outcome_.stage == Stage::Positioned) {
        outcome_.statusAccepted = (message.data.l[1] & 1) != 0;
        if (outcome_.statusAccepted) {
            Send("XdndDrop", 0, static_cast<long>(time_), 0, 0);
            outcome_.stage = Stage::Dropped;
        } else {
            Send("XdndLeave", 0, 0, 0, 0);
            outcome_.stage = Stage::Refused;
        }
    } else if (message.message_type == Intern("XdndFinished") && outcome_.stage == Stage::Dropped) {
        // The accepted bit and the action exist from version 5 on; with an older target, the
        // finished message alone counts as acceptance.
        outcome_.finishAccepted = version_ < 5 || (message.data.l[1] & 1) != 0;
        if (version_ >= 5 && message.data.l[2] != 0) {
            char* name = XGetAtomName(display_, static_cast<Atom>(message.data.l[2]));
            if (name != nullptr) {
                outcome_.action = name;
                XFree(name);
            }
        }
        outcome_.stage = Stage::Finished;
    }
}

// Serves the target's conversion of the drag's selection: the address list,
// or the list of types offered; anything else is refused.
void Source::OnSelectionRequest(const _XEvent& event)
{
    const XSelectionRequestEvent& request = event.xselectionrequest;
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Old clients may leave the property empty, and the convention is then to use the target atom
    // as its name.
    reply.xselection.property = request.property != 0 ? request.property : request.target;
    const Atom uriList = Intern("text/uri-list");
    const Atom targets = Intern("TARGETS");
    if (request.selection != Intern("XdndSelection")) {
        // An empty property in the notification tells the requestor that the conversion was
        // refused.
        reply.xselection.property = 0;
    } else if (request.target == uriList) {
        // The data must be in place before the notification below, because the requestor reads the
        // property as soon as it hears of it.
        XChangeProperty(display_, request.requestor, reply.xselection.property, uriList, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uriList_.data()), static_cast<int>(uriList_.size()));
        ++outcome_.conversions;
    } else if (request.target == targets) {
        const Atom offered[] = {targets, uriList};
        XChangeProperty(display_, request.requestor, reply.xselection.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 2);
    } else {
        reply.xselection.property = 0;
    }
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    XFlush(display_);
}

void Source::Pump()
{
    if (display_ == nullptr) return;
    // Handles what has arrived and returns without waiting, so it can alternate with the target's
    // own event loop. Events of other types are dropped.
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == ClientMessage) {
            OnClientMessage(event);
        } else if (event.type == SelectionRequest) {
            OnSelectionRequest(event);
        }
    }
}

bool Source::Ended() const
{
    return outcome_.stage == Stage::Finished || outcome_.stage == Stage::Refused ||
           outcome_.stage == Stage::NoTarget;
}

Outcome DropFiles(Source& source, const std::vector<std::string>& paths, int rootX, int rootY,
                  const std::function<void()>& idle, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (source.Begin(paths, rootX, rootY)) {
        // When the limit passes first, the result keeps the stage reached so far, such as Dropped
        // without Finished.
        while (!source.Ended() && std::chrono::steady_clock::now() < deadline) {
            source.Pump();
            if (idle) {
                // Lets a target in the same thread handle its events; without such a callback a
                // short sleep avoids a busy loop.
                idle();
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    return source.Result();
}

}  // namespace xdnd
