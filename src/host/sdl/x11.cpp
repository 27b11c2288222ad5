/*
 * Finds Xlib functions with dlsym in the library the process has already loaded and calls them
 * through pointers. open fills one Calls record with those pointers, the window's display and its
 * socket; the wait methods and the window queries work from that record until close clears the
 * display. A non-null display is the mark of an open connection. The DRI query stands apart: it
 * takes and gives back its own library handle.
 */
#include "host/sdl/x11.h"

#include <dlfcn.h>
#include <poll.h>

#include <ctime>

// Last: it brings Xlib, whose short macro names would clash above.
#include <SDL_syswm.h>

namespace kvr::host {

namespace {

// The window's X11 side, when it has one.
bool x11_info(SDL_Window* window, SDL_SysWMinfo& info) {
    // SDL reads this version to learn the layout of info, so it must be set before the query,
    // which fails without it.
    SDL_VERSION(&info.version);
    return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}

// The Xlib that SDL has loaded, or null; a handle to give back with dlclose.
void* loaded_xlib() { return dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD); }

}  // namespace

struct X11Wait::Calls {
    void* xlib = nullptr;
    Display* display = nullptr;
    int (*flush)(Display*) = nullptr;
    int (*queued)(Display*, int) = nullptr;
    Status (*attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    using QueryPointer = Bool (*)(Display*, Window, Window*, Window*, int*, int*, int*, int*, unsigned*);
    QueryPointer query_pointer = nullptr;
    int x_fd = -1;
};

X11Wait::X11Wait() : calls_(std::make_unique<Calls>()) {}

X11Wait::~X11Wait() { close(); }

bool X11Wait::open(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11_info(window, info)) return false;
    Calls& c = *calls_;
    c.xlib = loaded_xlib();
    if (!c.xlib) return false;
    c.flush = reinterpret_cast<int (*)(Display*)>(dlsym(c.xlib, "XFlush"));
    c.queued = reinterpret_cast<int (*)(Display*, int)>(dlsym(c.xlib, "XEventsQueued"));
    c.attributes = reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(
        dlsym(c.xlib, "XGetWindowAttributes"));
    c.query_pointer = reinterpret_cast<Calls::QueryPointer>(dlsym(c.xlib, "XQueryPointer"));
    // The wait cannot work without these two. The other two pointers may be null: then only
    // pointer or real_size returns false.
    if (!c.flush || !c.queued) {
        close();
        return false;
    }
    c.display = info.info.x11.display;
    c.x_fd = ConnectionNumber(c.display);
    return true;
}

void X11Wait::close() {
    Calls& c = *calls_;
    // Gives back the reference open took. A second call finds a null handle and changes nothing.
    if (c.xlib) dlclose(c.xlib);
    c.x_fd = -1;
    c.xlib = nullptr;
    c.display = nullptr;
}

bool X11Wait::active() const { return calls_->display != nullptr; }

// Call only while active: before a successful open the function pointer is null.
bool X11Wait::x_pending() {
    const Calls& c = *calls_;
    if (c.queued(c.display, QueuedAlready) > 0) return true;
    pollfd fd{c.x_fd, POLLIN, 0};
    return ::poll(&fd, 1, 0) > 0;
}

bool X11Wait::sleep(uint64_t timeout_ns) {
    const Calls& c = *calls_;
    // Xlib buffers requests; unsent ones would sit here through the sleep, and the events they
    // cause would not come.
    c.flush(c.display);
    // Events already in Xlib's queue no longer make the socket readable, so ppoll could sleep on
    // past them.
    if (c.queued(c.display, QueuedAlready) > 0) return true;  // read already, not yet handled
    pollfd fd{c.x_fd, POLLIN, 0};
    // 2'500'000'000 ns becomes 2 s and 500'000'000 ns.
    timespec ts{static_cast<time_t>(timeout_ns / 1'000'000'000),
                static_cast<long>(timeout_ns % 1'000'000'000)};
    // Zero is a timeout, a negative result an error or a signal; both return false.
    if (ppoll(&fd, 1, &ts, nullptr) <= 0) return false;
    return (fd.revents & (POLLIN | POLLERR | POLLHUP)) != 0;
}

bool X11Wait::pointer(SDL_Window* window, int& x, int& y) {
    const Calls& c = *calls_;
    if (!c.display || !c.query_pointer) return false;
    SDL_SysWMinfo info;
    if (!x11_info(window, info)) return false;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0;
    unsigned mask = 0;
    return c.query_pointer(c.display, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y, &mask);
}

bool X11Wait::real_size(SDL_Window* window, int& w, int& h) {
    const Calls& c = *calls_;
    if (!c.display || !c.attributes) return false;
    SDL_SysWMinfo info;
    if (!x11_info(window, info)) return false;
    XWindowAttributes attr{};
    if (!c.attributes(c.display, info.info.x11.window, &attr)) return false;
    w = attr.width;
    h = attr.height;
    return true;
}

bool x_server_has_dri(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11_info(window, info)) return false;
    void* xlib = loaded_xlib();
    if (!xlib) return false;
    using QueryExtension = int (*)(Display*, const char*, int*, int*, int*);
    auto query = reinterpret_cast<QueryExtension>(dlsym(xlib, "XQueryExtension"));
    bool dri = false;
    if (query) {
        int opcode = 0, event = 0, error = 0;
        for (const char* name : {"DRI3", "DRI2"})
            if (query(info.info.x11.display, name, &opcode, &event, &error)) dri = true;
    }
    // Drops only the reference taken above; SDL's own keeps the library loaded.
    dlclose(xlib);
    return dri;
}

bool is_x_pointer_motion(const SDL_SysWMmsg& msg) {
    constexpr int XI_MOTION = 6;
    if (msg.subsystem != SDL_SYSWM_X11) return false;
    const XEvent& e = msg.msg.x11.event;
    // XEvent is a union, so xcookie is read only once the type says GenericEvent.
    return e.type == MotionNotify || (e.type == GenericEvent && e.xcookie.evtype == XI_MOTION);
}

}  // namespace kvr::host
