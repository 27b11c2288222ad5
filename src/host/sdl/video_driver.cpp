/*
 * Settles which video drivers SDL may try before SDL itself connects to a display. A short
 * connection of the probe's own lets the compositor announce its globals, and the registry
 * callbacks record the relevant ones as flags. The choice is then made from those flags, the
 * user's list and the named displays alone. It ends in a driver list, a refusal, or neither, which
 * leaves SDL's selection alone; the window's open() acts on it before SDL_Init.
 */
#include "host/sdl/video_driver.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

namespace kvr::host {

namespace {

// The few parts of libwayland-client's interface the probe needs, declared
// here so that the game neither links the library nor needs its headers.
struct wl_display;
struct wl_proxy;
struct wl_interface;
// libwayland picks the handler by event number, so the fields must stay in the protocol's order,
// global before global_remove.
struct RegistryListener {
    void (*global)(void* data, wl_proxy* registry, uint32_t name, const char* interface, uint32_t version);
    void (*global_remove)(void* data, wl_proxy* registry, uint32_t name);
};

// Runs inside the roundtrip, once per announced global. Flags are only ever set, so a second seat
// changes nothing.
void on_global(void* data, wl_proxy*, uint32_t, const char* interface, uint32_t) {
    auto* facts = static_cast<WaylandFacts*>(data);
    if (std::strcmp(interface, "wl_seat") == 0) facts->seat = true;
    if (std::strcmp(interface, "xdg_wm_base") == 0) facts->shell = true;
}
// Needed though empty: libwayland aborts on an event whose handler is null.
void on_global_remove(void*, wl_proxy*, uint32_t) {}

// Empty items vanish, so "wayland,,x11" gives two names. Spaces are kept, and " wayland" would not
// match "wayland".
std::vector<std::string> split_list(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

std::string join_list(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
    return out;
}

constexpr char NO_SEAT[] =
    "the Wayland compositor offers no seat (no keyboard, pointer or touch), and SDL cannot open a "
    "window without one; start kvr on a desktop with input devices, or with DISPLAY set for X11";

}  // namespace

WaylandFacts probe_wayland() {
    WaylandFacts facts;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    // With no name, wl_display_connect would try its default socket, so an unset variable has to
    // end the probe here.
    if (!name || !*name) return facts;
    void* lib = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return facts;
    using Connect = wl_display* (*)(const char*);
    using Disconnect = void (*)(wl_display*);
    using Roundtrip = int (*)(wl_display*);
    using MarshalFlags = wl_proxy* (*)(wl_proxy*, uint32_t, const wl_interface*, uint32_t, uint32_t, ...);
    using GetVersion = uint32_t (*)(wl_proxy*);
    using AddListener = int (*)(wl_proxy*, void (**)(void), void*);
    using Destroy = void (*)(wl_proxy*);
    auto connect = reinterpret_cast<Connect>(dlsym(lib, "wl_display_connect"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(lib, "wl_display_disconnect"));
    auto roundtrip = reinterpret_cast<Roundtrip>(dlsym(lib, "wl_display_roundtrip"));
    auto marshal = reinterpret_cast<MarshalFlags>(dlsym(lib, "wl_proxy_marshal_flags"));
    auto version = reinterpret_cast<GetVersion>(dlsym(lib, "wl_proxy_get_version"));
    auto add_listener = reinterpret_cast<AddListener>(dlsym(lib, "wl_proxy_add_listener"));
    auto destroy = reinterpret_cast<Destroy>(dlsym(lib, "wl_proxy_destroy"));
    auto* registry_interface = static_cast<const wl_interface*>(dlsym(lib, "wl_registry_interface"));
    // A library lacking any of these symbols counts as no compositor reached.
    if (!connect || !disconnect || !roundtrip || !marshal || !version || !add_listener || !destroy ||
        !registry_interface) {
        dlclose(lib);
        return facts;
    }
    if (wl_display* display = connect(nullptr)) {
        // wl_display.get_registry is request 1 of the display object.
        auto* display_proxy = reinterpret_cast<wl_proxy*>(display);
        wl_proxy* registry =
            marshal(display_proxy, 1, registry_interface, version(display_proxy), 0, nullptr);
        // Static because libwayland keeps the pointer instead of copying the table.
        static RegistryListener listener{&on_global, &on_global_remove};
        // The listener goes in before the roundtrip, which dispatches the announcements and
        // returns once the compositor has answered. If it fails, seat or shell may already be set,
        // so they count only together with reached.
        if (registry && add_listener(registry, reinterpret_cast<void (**)(void)>(&listener), &facts) == 0 &&
            roundtrip(display) >= 0)
            facts.reached = true;
        // The registry proxy belongs to the connection and goes first.
        if (registry) destroy(registry);
        disconnect(display);
    }
    // Unloading is left to SDL's own use of the library, which stays loaded
    // once SDL has it; dlclose only drops this reference.
    dlclose(lib);
    return facts;
}

DriverChoice choose_video_drivers(const char* asked, bool x_named, bool wayland_named,
                                  const WaylandFacts& wayland) {
    DriverChoice choice;
    // An unanswered probe is not seatless; SDL may still try.
    const bool seatless = wayland_named && wayland.reached && !wayland.seat;
    if (asked && *asked) {
        // The user's list, less a Wayland that would crash SDL.
        std::vector<std::string> drivers = split_list(asked);
        if (!seatless) return choice;
        std::vector<std::string> kept;
        for (const std::string& d : drivers)
            if (d != "wayland") kept.push_back(d);
        // Equal sizes mean wayland was not in the list. When seatless, "wayland,x11" becomes
        // "x11", "x11" stays untouched and "wayland" alone is refused.
        if (kept.size() == drivers.size()) return choice;
        if (kept.empty()) {
            choice.refusal = NO_SEAT;
            return choice;
        }
        choice.drivers = join_list(kept);
        return choice;
    }
    // x11 is offered second only if DISPLAY is set.
    if (wayland_named && wayland.reached && wayland.seat && wayland.shell) {
        choice.drivers = x_named ? "wayland,x11" : "wayland";
        return choice;
    }
    if (seatless && !x_named) {
        choice.refusal = NO_SEAT;
        return choice;
    }
    // A compositor that cannot take the game, or none answering: X11 if
    // there is one; without, SDL's own attempt says what is missing.
    if (wayland_named && x_named) choice.drivers = "x11";
    return choice;
}

}  // namespace kvr::host
