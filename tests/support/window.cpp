// The window tests' X server, kvr in a window, and reading the window's
// pixels back from the server.
#include "support/window.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/backend.h"
#include "host/sdl/window.h"
#include "support/wait.h"

// Last: Xlib defines short macro names (Bool, Status, None).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kh = kvr::host;
using namespace std::chrono_literals;

namespace kvr::test {

// --- XServer -----------------------------------------------------------------

bool XServer::start() {
    // On this path pid_ stays -1, so the destructor has no server to stop. An unset or empty
    // DISPLAY makes the start fail.
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        const char* d = std::getenv("DISPLAY");
        display_ = d ? d : "";
        return !display_.empty();
    }
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);  // gone with the test, whatever happens
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // The write end of the pipe stays open across execl, and Xvfb writes the display number it
        // picked to this descriptor. Letting the server choose keeps servers that start side by
        // side from asking for the same number.
        std::string fd = std::to_string(fds[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24", "-nolisten",
              "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent has to drop its own copy of the write end. Otherwise the read below would never
    // see end of file when Xvfb exits without writing a number, and the test would hang.
    close(fds[1]);
    // Collects the digits up to the newline: "5\n" gives "5" and then the display ":5". It stays
    // empty when the server ended before it had a display.
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    display_ = ":" + number;
    // Ready when a client gets through, not merely when it says so: many
    // servers starting at once are slow to take connections.
    return wait_until([&] { return !sh("xdotool getdisplaygeometry").empty(); }, 10s, 50ms);
}

XServer::~XServer() {
    // The check matters beyond skipping work: kill with a pid of -1 would signal every process
    // this user may signal. Waiting after the signal leaves no zombie behind.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string XServer::sh(const std::string& cmd) const {
    // The shell applies the DISPLAY prefix to the first command in cmd only and the redirection to
    // the last, so cmd should be a single command. It reaches the shell as it is, so callers do
    // their own quoting.
    std::string full = "DISPLAY=" + display_ + " " + cmd + " 2>/dev/null";
    std::string out;
    // The exit status is dropped: a command that fails without output and one that could not be
    // started both give "".
    if (FILE* p = popen(full.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// --- WindowRun ---------------------------------------------------------------

WindowRun::WindowRun(const XServer& x, const std::filesystem::path& dir, std::vector<std::string> args)
    : x_(x), dir_(dir) {
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // This comes before the opens below, whose relative names must land in the run's
        // directory, where err() looks for stderr.txt.
        if (chdir(dir.c_str()) != 0) _exit(126);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out, 1);
        dup2(err, 2);
        // Set after the fork, so the test process keeps its own environment.
        setenv("DISPLAY", x.display().c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv{const_cast<char*>(KVR_BINARY)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(KVR_BINARY, argv.data());
        // Reached only when execv fails; running() then records 127 as the exit code.
        _exit(127);
    }
}

WindowRun::~WindowRun() {
    // Once running() has reaped the program its pid may belong to another process, so a finished
    // run must not be signalled.
    if (pid_ > 0 && !finished_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string WindowRun::wait_for_window() {
    // The wait below also succeeds when the program ends, so that a crash at startup does not cost
    // the full 20 seconds. This flag tells that case from a window that was found.
    bool ended = false;
    const bool found = wait_until(
        [&] {
            window_ = find_window(x_);
            ended = window_.empty() && !running();
            return !window_.empty() || ended;
        },
        20s, 100ms);
    if (!found || ended) return "";
    // key() names no window and its keys go to whichever has the focus, so this must happen before
    // the first key; --sync holds until the focus has really moved.
    x_.sh("xdotool windowfocus --sync " + window_);
    return window_;
}

void WindowRun::key(const std::string& name) { x_.sh("xdotool key --delay 60 " + name); }

bool WindowRun::running() {
    if (finished_) return false;
    int status = 0;
    // A child can be reaped only once, so this one call saves the exit status and the resource
    // usage together, and finished_ keeps later calls from waiting for the pid again.
    pid_t r = wait4(pid_, &status, WNOHANG, &usage_);
    if (r == pid_) {
        finished_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (WIFSIGNALED(status)) std::fprintf(stderr, "kvr ended by signal %d\n", WTERMSIG(status));
        return false;
    }
    return true;
}

int WindowRun::wait_exit(double seconds) {
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
    // The last running() call has already reaped the program and set exit_code_, which is -1 if a
    // signal ended it. That keeps it distinct from the -2 for a timeout.
    if (!wait_until([&] { return !running(); }, limit)) return -2;
    return exit_code_;
}

double WindowRun::cpu_seconds() const {
    // User plus system time, filled in when running() reaps the program, so ask only after the end
    // has been seen. For example, 1 s and 250000 us of user time with 500000 us of system time
    // give 1.75.
    return static_cast<double>(usage_.ru_utime.tv_sec) + static_cast<double>(usage_.ru_utime.tv_usec) * 1e-6 +
           static_cast<double>(usage_.ru_stime.tv_sec) + static_cast<double>(usage_.ru_stime.tv_usec) * 1e-6;
}

std::string WindowRun::err() const { return read_file((dir_ / "stderr.txt").string()); }

// --- this process's backend and the server's pixels --------------------------

bool install_window_backend(const XServer& x, std::string& error) {
    // Both variables must be in place before the backend is made, since SDL reads them as it
    // starts; the final 1 replaces values already set.
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    kvr::Result<std::unique_ptr<kh::Backend>> backend = kh::make_window_backend({}, kh::Script{});
    if (!backend) {
        error = backend.error().message;
        return false;
    }
    kh::install_backend(std::move(*backend));
    return true;
}

std::string find_window(const XServer& x, const std::string& name) {
    // xdotool takes the name as a regular expression; the anchors keep longer titles that merely
    // contain it from matching.
    const std::string ids = x.sh("xdotool search --onlyvisible --name '^" + name + "$'");
    // Keeps the first id if several windows match. With no newline find returns npos, so the whole
    // text is kept and an empty answer stays "".
    return ids.substr(0, ids.find('\n'));
}

bool close_window(const std::string& display, unsigned long window) {
    // The Xlib functions are looked up at run time, so this code does not need libX11 at link time
    // and returns false where the library is absent.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto intern = reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XFlush"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    auto set_error_handler = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    bool ok = false;
    if (open_display && intern && send && flush && close_display && set_error_handler) {
        // Xlib's own handler would end this process if the window is gone.
        set_error_handler([](Display*, XErrorEvent*) { return 0; });
        if (Display* d = open_display(display.c_str())) {
            XEvent ev{};
            // A WM_PROTOCOLS message carries the protocol's atom in the first of its five 32-bit
            // values and a timestamp in the second.
            ev.xclient.type = ClientMessage;
            ev.xclient.window = window;
            ev.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            // With an empty event mask the server delivers the event to the client that created
            // the window. A nonzero result says only that the request was formed, so a caller must
            // still watch for the window to close.
            ok = send(d, window, False, NoEventMask, &ev) != 0;
            flush(d);
            close_display(d);
        }
    }
    dlclose(x11);
    return ok;
}

bool grab_window(const std::string& display, unsigned long window, Image& out) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(x11, "XCloseDisplay"));
    auto get_attributes = reinterpret_cast<Status (*)(Display*, Window, XWindowAttributes*)>(
        dlsym(x11, "XGetWindowAttributes"));
    auto get_image =
        reinterpret_cast<XImage* (*)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int)>(
            dlsym(x11, "XGetImage"));
    using ErrorHandler = int (*)(Display*, XErrorEvent*);
    auto set_error_handler = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
    bool ok = false;
    if (open_display && close_display && get_attributes && get_image && set_error_handler) {
        // The window may vanish between the calls below; with errors swallowed they return zero or
        // null and the grab fails instead of ending the test process.
        set_error_handler([](Display*, XErrorEvent*) { return 0; });
        if (Display* d = open_display(display.c_str())) {
            XWindowAttributes attr{};
            if (get_attributes(d, window, &attr)) {
                // Reads the window at its current size, so a resize needs no notice from the
                // caller. On failure `out` is left untouched.
                if (XImage* img = get_image(d, window, 0, 0, static_cast<unsigned>(attr.width),
                                            static_cast<unsigned>(attr.height), AllPlanes, ZPixmap)) {
                    out.width = attr.width;
                    out.height = attr.height;
                    out.rgb.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
                    for (int y = 0; y < out.height; ++y) {
                        for (int x = 0; x < out.width; ++x) {
                            // XGetPixel and XDestroyImage are macros that call through pointers
                            // stored in the image, which is why they are not looked up above.
                            unsigned long p = XGetPixel(img, x, y);
                            // Rows are packed without padding: in a window 640 wide, x = 2 and y =
                            // 1 give (640 + 2) * 3 = 1926.
                            size_t i = (static_cast<size_t>(y) * static_cast<size_t>(out.width) +
                                        static_cast<size_t>(x)) *
                                       3;
                            // The casts keep the low eight bits, so 0x123456 is stored as 0x12,
                            // 0x34, 0x56.
                            out.rgb[i] = static_cast<uint8_t>(p >> 16);
                            out.rgb[i + 1] = static_cast<uint8_t>(p >> 8);
                            out.rgb[i + 2] = static_cast<uint8_t>(p);
                        }
                    }
                    XDestroyImage(img);
                    ok = true;
                }
            }
            close_display(d);
        }
    }
    // The image and the connection are released before this, because their cleanup runs code
    // inside the library.
    dlclose(x11);
    return ok;
}

// --- what the window shows ---------------------------------------------------

bool headless_title(Image& title) {
    TempDir headless;
    return run_kvr(headless.path(), {}, "wait 300\nshot title.png\n").exit_code == 0 &&
           load_png(headless.file("title.png"), title);
}

bool shows_laid_out(const Image& got, const Image& picture, kh::Aspect aspect, kh::Scaling scaling) {
    const kh::ViewRect v = kh::place_view(got.width, got.height, aspect == kh::Aspect::FourThree, scaling);
    const std::vector<kh::Tap> columns = kh::sharp_bilinear_taps(640, v.w),
                               rows = kh::sharp_bilinear_taps(400, v.h);
    // Each channel of c within those of a and b.
    auto between = [](uint32_t c, uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16}) {
            const int cc = (c >> shift) & 255, ca = (a >> shift) & 255, cb = (b >> shift) & 255;
            // One step of slack on either side allows for rounding in the blend: between 100 and
            // 120, values from 99 to 121 pass.
            if (cc < std::min(ca, cb) - 1 || cc > std::max(ca, cb) + 1) return false;
        }
        return true;
    };
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const bool inside = x >= v.x && x < v.x + v.w && y >= v.y && y < v.y + v.h;
            if (!inside) {
                // Everything around the picture must be exactly black.
                if (got.at(x, y) != 0) return false;
                continue;
            }
            if (scaling != kh::Scaling::Smooth) {
                // Nearest neighbour by integer division: in a view 1280 wide, window column 5 of
                // the view shows picture column 5 * 640 / 1280 = 2.
                if (got.at(x, y) != picture.at((x - v.x) * 640 / v.w, (y - v.y) * 400 / v.h)) return false;
                continue;
            }
            const kh::Tap& c = columns[static_cast<size_t>(x - v.x)];
            const kh::Tap& r = rows[static_cast<size_t>(y - v.y)];
            // A zero weight means the next column or row contributes nothing, so the index stays
            // where it is and the neighbour is not read.
            const int x1 = c.index + (c.weight ? 1 : 0), y1 = r.index + (r.weight ? 1 : 0);
            // lo and hi grow into the range of each channel over the up to four pixels blended
            // here. They need not be colours of the picture: 0xFF0000 and 0x0000FF give 0x000000
            // and 0xFF00FF.
            uint32_t lo = picture.at(c.index, r.index), hi = lo;
            for (const uint32_t p : {picture.at(x1, r.index), picture.at(c.index, y1), picture.at(x1, y1)}) {
                uint32_t l = 0, h = 0;
                for (int shift : {0, 8, 16}) {
                    const uint32_t a = (lo >> shift) & 255, b = (hi >> shift) & 255, q = (p >> shift) & 255;
                    l |= std::min(a, q) << shift;
                    h |= std::max(b, q) << shift;
                }
                lo = l;
                hi = h;
            }
            // With both weights zero all four samples are the same pixel, so lo is that pixel and
            // the match must be exact.
            if (!c.weight && !r.weight ? got.at(x, y) != lo : !between(got.at(x, y), lo, hi)) return false;
        }
    }
    return true;
}

bool wait_until_shown(const XServer& x, const std::string& window, const Image& picture, double seconds,
                      kh::Aspect aspect, kh::Scaling scaling) {
    const auto limit =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds));
    return wait_until(
        [&] {
            Image got;
            // std::stoul throws on an empty string, so check the id from wait_for_window() or
            // find_window() before passing it on. Each poll grabs afresh, and the layout follows
            // the size found then.
            return grab_window(x.display(), std::stoul(window), got) &&
                   shows_laid_out(got, picture, aspect, scaling);
        },
        limit, 100ms);
}

}  // namespace kvr::test
