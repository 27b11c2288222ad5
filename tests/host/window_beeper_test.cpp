// The window backend's beeper: the square wave at the timer's pitch, its
// ramps and volume, and the audio device that runs only while it sounds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/machine.h"
#include "host/sdl/audio.h"
#include "host/sdl/clock.h"
#include "support/e2e.h"
#include "support/wait.h"

namespace kh = kvr::host;
using kvr::test::TempDir;
using kvr::test::wait_until;
using namespace std::chrono_literals;

namespace {

// Rising zero crossings: one per cycle of the square wave.
int rising_edges(const std::vector<int16_t>& s, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to && i < s.size(); ++i)
        if (s[i - 1] < 0 && s[i] >= 0) ++n;
    return n;
}

}  // namespace

TEST(WindowBeeper, PitchIsTheClockDividedByTheDivisor) {
    struct Case {
        uint16_t divisor;
        double hz;
    };
    const std::vector<Case> cases = {
        {10000, 245.76}, {5000, 491.52}, {1229, 1999.67}, {50000, 49.152}, {29000, 84.745}, {0, 37.5},
    };
    for (int rate : {48000, 44100}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, divisor " + std::to_string(c.divisor));
            EXPECT_NEAR(kh::SquareWave::frequency(c.divisor), c.hz, 0.01);
            kh::SquareWave wave(rate);
            wave.set(true, c.divisor);
            std::vector<int16_t> samples(static_cast<size_t>(rate) * 3);
            wave.generate(samples.data(), static_cast<int>(samples.size()));
            // Cycles over two whole seconds, after the switch-on ramp.
            int cycles = rising_edges(samples, static_cast<size_t>(rate / 2),
                                      static_cast<size_t>(rate / 2 + 2 * rate));
            EXPECT_NEAR(cycles / 2.0, c.hz, 1.0);
            int peak = 0;
            for (int16_t v : samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
            EXPECT_EQ(peak, kh::SquareWave::AMPLITUDE);
        }
    }
}

TEST(WindowBeeper, SwitchingRampsInsteadOfClicking) {
    const int rate = 48000;
    const int ramp = static_cast<int>(kh::SquareWave::RAMP_SECONDS * rate);
    const int max_step = kh::SquareWave::AMPLITUDE / ramp + 2;
    kh::SquareWave wave(rate);
    // 40.96 Hz: half a cycle lasts 586 samples, longer than the ramps.
    wave.set(true, 60000);
    std::vector<int16_t> on(300);
    wave.generate(on.data(), static_cast<int>(on.size()));
    EXPECT_LT(std::abs(on[0]), max_step);
    for (size_t i = 1; i < on.size(); ++i) EXPECT_LE(std::abs(on[i] - on[i - 1]), max_step) << i;
    EXPECT_EQ(on.back(), kh::SquareWave::AMPLITUDE);

    wave.set(false, 60000);
    std::vector<int16_t> off(300);
    wave.generate(off.data(), static_cast<int>(off.size()));
    EXPECT_LE(std::abs(off[0] - on.back()), max_step);
    for (size_t i = 1; i < off.size(); ++i) EXPECT_LE(std::abs(off[i] - off[i - 1]), max_step) << i;
    EXPECT_EQ(off.back(), 0);

    // A pitch beyond hearing (divisor 1: 2.4576 MHz) stays silent.
    kh::SquareWave high(rate);
    high.set(true, 1);
    std::vector<int16_t> s(1000);
    high.generate(s.data(), static_cast<int>(s.size()));
    for (int16_t v : s) EXPECT_EQ(v, 0);
}

namespace {

// Threads of this process that SDL's audio runs.
int sdl_audio_threads() {
    int n = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        const std::string comm = kvr::test::read_file((task.path() / "comm").string());
        if (comm.rfind("SDLAudio", 0) == 0) ++n;
    }
    return n;
}

}  // namespace

// The device runs only while the beeper sounds and a little after: a
// silent game has no audio thread. Gaps between beeps shorter than the
// linger keep it open.
TEST(WindowBeeper, TheDeviceRunsOnlyWhileTheBeeperSounds) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const uint64_t S = 1'000'000'000;
    {
        kh::BeeperSound sound;
        sound.set(false, 1229, 0);
        EXPECT_FALSE(sound.device_open()) << "opened for silence";
        EXPECT_EQ(sound.next_update_ns(), UINT64_MAX);
        sound.set(true, 10000, 1 * S);
        if (!sound.device_open()) {
            unsetenv("SDL_AUDIODRIVER");
            GTEST_SKIP() << "SDL has no dummy audio driver";
        }
        // The thread names itself as it starts.
        wait_until([] { return sdl_audio_threads() > 0; }, 1s, 10ms);
        EXPECT_EQ(sdl_audio_threads(), 1);
        sound.set(false, 10000, 2 * S);
        EXPECT_EQ(sound.next_update_ns(), 2 * S + kh::BeeperSound::LINGER_NS);
        sound.update(2 * S + kh::BeeperSound::LINGER_NS / 2);
        EXPECT_TRUE(sound.device_open()) << "closed within a short gap";
        sound.set(true, 10000, 2 * S + kh::BeeperSound::LINGER_NS / 2);  // the next beep
        sound.update(9 * S);
        EXPECT_TRUE(sound.device_open()) << "closed while it sounds";
        sound.set(false, 10000, 10 * S);
        sound.update(10 * S + kh::BeeperSound::LINGER_NS);
        EXPECT_FALSE(sound.device_open());
        EXPECT_EQ(sound.next_update_ns(), UINT64_MAX);
        // SDL stops its thread as the device closes.
        wait_until([] { return sdl_audio_threads() == 0; }, 1s, 10ms);
        EXPECT_EQ(sdl_audio_threads(), 0);
        // A divisor loaded while silent opens nothing.
        sound.set(false, 5000, 11 * S);
        EXPECT_FALSE(sound.device_open());
    }
    unsetenv("SDL_AUDIODRIVER");
}

namespace {
// Waits until the disk audio file holds at least `samples` 16-bit samples;
// false if it has not grown that far within ten seconds.
bool wait_for_samples(const std::string& path, size_t samples) {
    return wait_until(
        [&] {
            struct stat st {};
            return stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= samples * 2;
        },
        10s, 2ms);
}
}  // namespace

// The countdown's first beep: the device opens as the beeper starts, and
// the note sounds from the first buffer it plays, for its length, at its
// pitch; the second beep half a second later finds the device still open
// and is heard as well, and the device ends in silence.
TEST(WindowBeeper, TheFirstBeepSoundsFromTheFirstBufferAndTheToneIsRight) {
    TempDir dir;
    std::string raw = dir.file("beeper.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    int rate = 0;
    bool opened = false;
    {
        kh::BeeperSound sound;
        const uint64_t t0 = kh::monotonic_ns();
        sound.set(true, 10000, t0);  // the countdown's beep
        opened = sound.device_open();
        if (opened) {
            rate = sound.sample_rate();
            // The disk driver paces itself by sleeps and falls behind the
            // wall clock on a loaded machine, so each step waits for the
            // sound it should have played rather than for a fixed time.
            double played = 0;
            auto play = [&](double seconds) {
                played += seconds;
                EXPECT_TRUE(wait_for_samples(raw, static_cast<size_t>(played * rate)))
                    << "the device stopped playing";
            };
            play(0.5);
            sound.set(false, 10000, kh::monotonic_ns());
            play(0.5);
            sound.set(true, 10000, kh::monotonic_ns());
            EXPECT_TRUE(sound.device_open());
            play(0.3);
            sound.set(false, 10000, kh::monotonic_ns());
            play(0.1);
        }
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    if (!opened) GTEST_SKIP() << "SDL has no disk audio driver";
    std::string bytes = kvr::test::read_file(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    ASSERT_GT(samples.size(), static_cast<size_t>(rate)) << "the device played too little";
    // Sound from the very first buffer: the note rises within its ramp.
    const size_t ramp = static_cast<size_t>(kh::SquareWave::RAMP_SECONDS * rate) + 2;
    size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    EXPECT_LE(first, ramp) << "the beep started late";
    // The two beeps and the silence between them.
    std::vector<std::pair<size_t, size_t>> sounding;  // runs of sound, gaps of a cycle bridged
    const size_t cycle = static_cast<size_t>(rate / 245) + 2;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0) continue;
        if (!sounding.empty() && i - sounding.back().second <= cycle)
            sounding.back().second = i;
        else
            sounding.push_back({i, i});
    }
    ASSERT_EQ(sounding.size(), 2u) << "not two beeps";
    const double first_s = static_cast<double>(sounding[0].second - sounding[0].first) / rate;
    // Half a second, and a little more: the file is written through a
    // buffer, so the beeper goes off a few buffers after that much shows.
    EXPECT_GT(first_s, 0.45);
    EXPECT_LT(first_s, 0.75);
    EXPECT_GT(static_cast<double>(sounding[1].first - sounding[0].second) / rate, 0.35);
    // The pitch over the first beep, between its first and last rising edge.
    size_t a = 0, b = 0;
    for (size_t i = sounding[0].first + 1; i <= sounding[0].second; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (a == 0) a = i;
            b = i;
        }
    }
    const int cycles = rising_edges(samples, a - 1, b + 1) - 1;
    ASSERT_GT(cycles, 20);
    EXPECT_NEAR(cycles * static_cast<double>(rate) / static_cast<double>(b - a), 245.76, 1.0);
    EXPECT_EQ(samples.back(), 0);
}

TEST(WindowBeeper, VolumeScalesTheSquareWave) {
    for (const int volume : {100, 50, 0}) {
        SCOPED_TRACE(volume);
        kh::SquareWave wave(48000);
        wave.set_volume(volume);
        wave.set(true, 60000);  // 40.96 Hz: the wave stands at its peak for a while
        std::vector<int16_t> s(400);
        wave.generate(s.data(), static_cast<int>(s.size()));
        EXPECT_EQ(s.back(), kh::SquareWave::AMPLITUDE * volume / 100);
    }
}
