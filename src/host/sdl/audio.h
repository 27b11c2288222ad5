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

// The SDL audio device that plays the beeper. Without a device the game
// runs silently and nothing is reported.
class BeeperSound {
public:
    BeeperSound() = default;
    ~BeeperSound() { close(); }
    BeeperSound(const BeeperSound&) = delete;
    BeeperSound& operator=(const BeeperSound&) = delete;

    // Opens the default output device; false (and silence) when there is none.
    bool open();
    void close();
    int sample_rate() const { return rate_; }
    // Called on every change of the beeper; takes effect within one buffer.
    void set(bool on, uint16_t divisor);
    void set_volume(int volume) { volume_.store(volume); }

private:
    static void callback(void* self, Uint8* stream, int bytes);
    SDL_AudioDeviceID device_ = 0;
    bool subsystem_ = false;
    int rate_ = 0;
    std::unique_ptr<SquareWave> wave_;  // used by the audio thread only
    std::atomic<bool> on_{false};
    std::atomic<uint16_t> divisor_{1229};
    std::atomic<int> volume_{100};
};

}  // namespace kvr::host
