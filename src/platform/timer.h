// The 100 Hz interval timer, the beeper and the break-key hook.
#pragma once

#include <atomic>
#include <cstdint>

namespace kvr {

// Incremented by every Tick while the timer is installed; the race reads
// them and resets them with single stores.
extern std::atomic<uint16_t> countdown_ticks;
extern std::atomic<uint16_t> frame_ticks;

void install_timer();
void remove_timer();
void timer_tick();
// The wait of every loop on the Tick counters, for `count` more Ticks (at
// least 1): returns once they have come, or earlier, sleeping instead of
// spinning; the loop tests its counter again.
void wait_for_ticks(uint16_t count);

// With sound off (the -s option) beeper_on never starts the buzzer; the
// program sets it once at start-up.
void set_sound_off(bool off);
void beeper_on();
void beeper_off();
void set_beep_divisor(uint16_t divisor);
void set_default_beep_tone();

void install_break_hook();
void remove_break_hook();

}  // namespace kvr
