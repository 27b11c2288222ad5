/*
 * Links the race code to the host's tick source and buzzer, and to SIGINT. While the timer is
 * installed the host calls timer_tick, which advances both counters, so code that waits on either
 * one needs install_timer first. File-local flags make a repeated install or remove do nothing.
 */
#include "platform/timer.h"

#include <csignal>

#include "host/machine.h"

namespace kvr {

std::atomic<uint16_t> countdown_ticks{0};
std::atomic<uint16_t> frame_ticks{0};

namespace {

bool g_timer_installed = false;
// The 2.4576 MHz clock family: 100 Hz from 24576, 2 kHz from 1229.
constexpr uint16_t DEFAULT_BEEP_DIVISOR = 1229;

bool g_sound_off = false;

bool g_break_hook_installed = false;
struct sigaction g_saved_sigint;

}  // namespace

void timer_tick() {
    countdown_ticks.fetch_add(1, std::memory_order_relaxed);
    frame_ticks.fetch_add(1, std::memory_order_relaxed);
}

void install_timer() {
    if (g_timer_installed) return;
    g_timer_installed = true;
    host::set_tick_handler(&timer_tick);
}

void remove_timer() {
    if (!g_timer_installed) return;
    g_timer_installed = false;
    host::set_tick_handler(nullptr);
}

void wait_for_ticks(uint16_t count) { host::idle_for_ticks(count); }

void beeper_on() {
    // Only switching on is muted; beeper_off still reaches the host, so silencing works in either
    // setting.
    if (g_sound_off) return;
    host::beeper_switch(true);
}

void set_sound_off(bool off) { g_sound_off = off; }

void beeper_off() { host::beeper_switch(false); }

void set_beep_divisor(uint16_t divisor) { host::beeper_load_divisor(divisor); }

void set_default_beep_tone() { set_beep_divisor(DEFAULT_BEEP_DIVISOR); }

void install_break_hook() {
    if (g_break_hook_installed) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // The flag is set only on success, so remove_break_hook cannot put back a g_saved_sigint that
    // was never filled.
    if (sigaction(SIGINT, &ignore, &g_saved_sigint) == 0) g_break_hook_installed = true;
}

void remove_break_hook() {
    if (!g_break_hook_installed) return;
    sigaction(SIGINT, &g_saved_sigint, nullptr);
    g_break_hook_installed = false;
}

}  // namespace kvr
