#include "host/web/web_backend.h"

#include <algorithm>

#include "host/compose.h"
#include "host/machine.h"

namespace kvr::host {

namespace {

// Only a wait of the game moves the virtual clock: to the next Tick or
// retrace, whichever comes first, running the tick handler as the timer
// interrupt would. Nothing here waits for the browser.
class WebBackend final : public Backend {
public:
    uint64_t now_ns() const override { return now_; }
    uint64_t retrace_count() const override { return retraces_; }
    bool has_mouse() const override { return false; }

    void idle() override {
        const uint64_t next = std::min((ticks_ + 1) * TICK_NS, retrace_start_ns(retraces_ + 1));
        if (next > now_) now_ = next;
        while ((ticks_ + 1) * TICK_NS <= now_) {
            ++ticks_;
            if (TickHandler h = tick_handler()) h();
        }
        retraces_ = retraces_by(now_);
    }

private:
    uint64_t now_ = 0;
    uint64_t ticks_ = 0;
    uint64_t retraces_ = 0;
};

}  // namespace

std::unique_ptr<Backend> make_web_backend() { return std::make_unique<WebBackend>(); }

void compose_rgba(uint8_t* out) {
    LineComposer composer(machine_screen());
    uint32_t line[SCREEN_WIDTH];
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        composer.line(y, line);
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            *out++ = static_cast<uint8_t>(line[x] >> 16);
            *out++ = static_cast<uint8_t>(line[x] >> 8);
            *out++ = static_cast<uint8_t>(line[x]);
            *out++ = 255;
        }
    }
}

}  // namespace kvr::host
