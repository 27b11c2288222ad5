// The beeper's sound in the window backend: a square wave at
// 2457600 / divisor Hz (the PC-9801's 2.4576 MHz clock family), switched on
// and off with short ramps so that it never clicks.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace kvr::host {

class SquareWave {
public:
    static constexpr double CLOCK_HZ = 2457600.0;
    // Peak level of the wave in 16-bit samples: clearly audible, not harsh.
    static constexpr int AMPLITUDE = 4500;
    static constexpr double RAMP_SECONDS = 0.003;
    // Tones above this are inaudible; they are left silent rather than
    // folded back into audible aliases.
    static constexpr double MAX_AUDIBLE_HZ = 20000.0;

    explicit SquareWave(int sample_rate);
    // The pitch of a divisor; 0 counts as 65536, as on the 8253.
    static double frequency(uint16_t divisor);
    void set(bool on, uint16_t divisor);
    // Loudness 0..100 (the volume setting); 100 is AMPLITUDE.
    void set_volume(int volume);
    // Writes count mono samples.
    void generate(int16_t* out, int count);
    int sample_rate() const { return rate_; }

private:
    int rate_;
    double phase_ = 0;  // position in the cycle, 0..1; high for the first half
    double gain_ = 0;   // 0..1, ramps toward the target
    double step_ = 0;   // phase advance per sample
    double level_ = AMPLITUDE;
    bool on_ = false;
};

// The SDL audio device that plays the beeper. The device, and SDL's audio
// with it, runs only while the beeper sounds: it opens when the beeper
// starts (the wave then ramps up from silence, so the note starts without
// a click in its first buffer) and closes after LINGER_NS of silence, so
// that a silent game has no audio thread waking a hundred times a second,
// while the short gaps between beeps keep it open. Without a device the
// game runs silently and nothing is reported.
class BeeperSound {
public:
    static constexpr uint64_t LINGER_NS = 2'000'000'000;

    BeeperSound() = default;
    ~BeeperSound() { close(); }
    BeeperSound(const BeeperSound&) = delete;
    BeeperSound& operator=(const BeeperSound&) = delete;

    // Called on every change of the beeper at time now_ns (any clock that
    // update() is given too); takes effect within one buffer. Opens the
    // device when the beeper starts and no device is open.
    void set(bool on, uint16_t divisor, uint64_t now_ns);
    // Closes the device once the beeper has been silent for LINGER_NS.
    void update(uint64_t now_ns);
    // When update() next has something to do; UINT64_MAX for never.
    uint64_t next_update_ns() const;
    bool device_open() const { return device_ != 0; }
    // Loudness 0..100 (the volume setting).
    void set_volume(int volume) { volume_.store(volume); }
    int sample_rate() const { return rate_; }
    // Closes the device now.
    void close();

private:
    // Opens the default output device; false (and silence from then on)
    // when there is none.
    bool open();
    static void callback(void* self, Uint8* stream, int bytes);
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    bool unavailable_ = false;  // an open failed: no device to play on
    int rate_ = 0;
    uint64_t silent_since_ = 0;
    std::unique_ptr<SquareWave> wave_;  // used by the audio thread only
    std::atomic<bool> on_{false};
    std::atomic<uint16_t> divisor_{1229};
    std::atomic<int> volume_{100};
};

}  // namespace kvr::host
