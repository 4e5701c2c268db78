#include "os/screen_work_area.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <vector>

namespace {

// The CARDINAL values of a property of the window (32-bit items, which Xlib
// hands over as longs); empty when the window has none.
std::vector<long> CardinalProperty(Display* display, Window window, const char* name) {
    const Atom property = XInternAtom(display, name, True);
    if (property == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 1024, False, XA_CARDINAL, &type, &format,
                                          &count, &remaining, &data);
    std::vector<long> values;
    if (status == Success && type == XA_CARDINAL && format == 32 && data != nullptr) {
        const auto* items = reinterpret_cast<const long*>(data);
        values.assign(items, items + count);
    }
    if (data != nullptr) XFree(data);
    return values;
}

}  // namespace

ScreenArea ScreenWorkArea(_XDisplay* display, int screen) {
    const Window root = RootWindow(display, screen);
    const ScreenArea whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
    const std::vector<long> areas = CardinalProperty(display, root, "_NET_WORKAREA");
    if (areas.size() < 4) return whole;
    size_t desktop = 0;
    const std::vector<long> current = CardinalProperty(display, root, "_NET_CURRENT_DESKTOP");
    if (!current.empty() && current[0] >= 0 && (static_cast<size_t>(current[0]) + 1) * 4 <= areas.size()) {
        desktop = static_cast<size_t>(current[0]);
    }
    const ScreenArea area{static_cast<int>(areas[desktop * 4]), static_cast<int>(areas[desktop * 4 + 1]),
                          static_cast<int>(areas[desktop * 4 + 2]), static_cast<int>(areas[desktop * 4 + 3])};
    // A published area with nothing in it is as good as none.
    return area.width > 0 && area.height > 0 ? area : whole;
}
