// The beeper through the sound servers of players' desktops: a real
// PulseAudio and a real PipeWire (with pipewire-pulse and its session
// manager), each started by the test on sockets in the test's directory
// with a null sink, whose monitor is recorded while the countdown's beeps
// play. The servers are stopped with the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/audio.h"
#include "host/sdl/clock.h"
#include "support/child.h"
#include "support/e2e.h"

namespace kh = kvr::host;
using kvr::test::Child;
using kvr::test::have;
using kvr::test::TempDir;
using namespace std::chrono_literals;

namespace {

constexpr int RATE = 48000;

size_t file_size(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A sound server with a null sink named "kvr" as the default, and the
// processes that make it.
struct SoundServer {
    std::string name;
    std::string socket;  // the PulseAudio protocol's socket
    std::vector<std::unique_ptr<Child>> processes;
    ~SoundServer() {
        // The last started first: the PulseAudio side before PipeWire.
        while (!processes.empty()) processes.pop_back();
    }
};

std::string pactl(const SoundServer& s, const std::string& args) {
    return kvr::test::output_of("PULSE_SERVER=unix:" + s.socket + " pactl " + args);
}

bool start_pulseaudio(const std::filesystem::path& dir, SoundServer& s) {
    if (!have("pulseaudio")) return false;
    s.socket = (dir / "pulse-native").string();
    s.processes.push_back(std::make_unique<Child>(
        dir,
        std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                 "--use-pid-file=no", "-L",
                                 "module-null-sink sink_name=kvr rate=48000 channels=1", "-L",
                                 "module-native-protocol-unix socket=" + s.socket + " auth-anonymous=1"},
        std::vector<std::string>{"HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + dir.string(),
                                 "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS="},
        (dir / "pulseaudio.log").string()));
    return wait_for([&] { return pactl(s, "info").find("Server Name") != std::string::npos; }, 10s) &&
           pactl(s, "list short sinks").find("kvr") != std::string::npos;
}

bool start_pipewire(const std::filesystem::path& dir, SoundServer& s) {
    if (!have("pipewire") || !have("pipewire-pulse") || !have("wireplumber") || !have("dbus-daemon"))
        return false;
    const std::string bus = "unix:path=" + (dir / "bus").string();
    const std::vector<std::string> env = {"HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + dir.string(),
                                          "DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=" + bus, "PIPEWIRE_REMOTE="};
    auto start = [&](std::vector<std::string> argv, const char* log) {
        s.processes.push_back(std::make_unique<Child>(dir, std::move(argv), env, (dir / log).string()));
    };
    // The session manager needs a bus; a private one serves it.
    start({"dbus-daemon", "--session", "--address=" + bus, "--nofork", "--nopidfile"}, "dbus.log");
    if (!wait_for([&] { return std::filesystem::exists(dir / "bus"); }, 5s)) return false;
    start({"pipewire"}, "pipewire.log");
    if (!wait_for([&] { return std::filesystem::exists(dir / "pipewire-0"); }, 5s)) return false;
    start({"wireplumber"}, "wireplumber.log");
    start({"pipewire-pulse"}, "pipewire-pulse.log");
    s.socket = (dir / "pulse" / "native").string();
    if (!wait_for([&] { return pactl(s, "info").find("Server Name") != std::string::npos; }, 10s))
        return false;
    pactl(s, "load-module module-null-sink sink_name=kvr rate=48000 channels=1");
    pactl(s, "set-default-sink kvr");
    return wait_for([&] { return pactl(s, "list short sinks").find("kvr") != std::string::npos; }, 5s);
}

// Runs of sound in the recording, gaps of up to `bridge` samples closed.
std::vector<std::pair<size_t, size_t>> sounding_runs(const std::vector<int16_t>& s, size_t bridge) {
    std::vector<std::pair<size_t, size_t>> runs;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(static_cast<int>(s[i])) < 64) continue;  // silence, less the server's dither
        if (!runs.empty() && i - runs.back().second <= bridge)
            runs.back().second = i;
        else
            runs.push_back({i, i});
    }
    return runs;
}

// Cycles per second over the periods between rising zero crossings that
// lie within a quarter of the median period: a moment in which a loaded
// machine fed the server nothing lengthens one period, and is left out
// instead of counted as a slow cycle.
double pitch(const std::vector<int16_t>& s, size_t from, size_t to) {
    std::vector<size_t> periods;
    size_t last = 0;
    for (size_t i = from + 1; i <= to && i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (last != 0) periods.push_back(i - last);
            last = i;
        }
    }
    if (periods.empty()) return 0;
    std::vector<size_t> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                     sorted.end());
    const double median = static_cast<double>(sorted[sorted.size() / 2]);
    double span = 0;
    int cycles = 0;
    for (const size_t p : periods) {
        if (std::abs(static_cast<double>(p) - median) > median / 4) continue;
        span += static_cast<double>(p);
        ++cycles;
    }
    return span > 0 ? cycles * static_cast<double>(RATE) / span : 0;
}

}  // namespace

// The countdown as the race plays it: three beeps of half a second at
// divisor 10000 (245.76 Hz) half a second apart, then the start beep at
// 5000 (491.52 Hz) for 0.8 s. The recording of the sink's monitor holds
// the four beeps at their pitch and length; the time from the first
// beeper call to its sound in the recording is printed.
// One case per server, so that the two run side by side.
class SoundServers : public ::testing::TestWithParam<const char*> {};

TEST_P(SoundServers, CountdownBeepsThroughTheServer) {
    if (!have("parec") || !have("pactl")) GTEST_SKIP() << "pulseaudio-utils (parec, pactl) is missing";
    const char* kind = GetParam();
    {
        TempDir dir;
        chmod(dir.path().c_str(), 0700);
        SoundServer server;
        server.name = kind;
        const bool up = std::string(kind) == "PulseAudio" ? start_pulseaudio(dir.path(), server)
                                                          : start_pipewire(dir.path(), server);
        if (!up) GTEST_SKIP() << kind << " is not installed or did not start";
        const std::string raw = dir.file("monitor.raw");
        // The sample position of the recording by the wall clock: the
        // earliest that each sample could have been played.
        double start_s = 1e18;
        uint64_t first_call_ns = 0;
        {
            Child record(
                dir.path(),
                {"parec", "--server=unix:" + server.socket, "--device=kvr.monitor", "--format=s16le",
                 "--rate=48000", "--channels=1", "--raw", "--latency-msec=10", "--file-format=raw", raw},
                {}, dir.file("parec.log"));
            ASSERT_TRUE(wait_for([&] { return file_size(raw) > 0; }, 10s)) << "nothing recorded";
            setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
            setenv("PULSE_SERVER", ("unix:" + server.socket).c_str(), 1);
            setenv("PULSE_SINK", "kvr", 1);
            bool opened = false;
            {
                kh::BeeperSound sound;
                auto note = [&](uint16_t divisor, std::chrono::milliseconds on,
                                std::chrono::milliseconds off) {
                    const uint64_t t = kh::monotonic_ns();
                    if (first_call_ns == 0) first_call_ns = t;
                    sound.set(true, divisor, t);
                    opened = opened || sound.device_open();
                    // Meanwhile the recording's place is tied to the clock.
                    const auto until = std::chrono::steady_clock::now() + on;
                    while (std::chrono::steady_clock::now() < until) {
                        const double now = static_cast<double>(kh::monotonic_ns()) * 1e-9;
                        start_s = std::min(start_s, now - static_cast<double>(file_size(raw) / 2) / RATE);
                        std::this_thread::sleep_for(5ms);
                    }
                    sound.set(false, divisor, kh::monotonic_ns());
                    std::this_thread::sleep_for(off);
                };
                note(10000, 500ms, 500ms);
                note(10000, 500ms, 500ms);
                note(10000, 500ms, 500ms);
                note(5000, 800ms, 400ms);
            }
            unsetenv("SDL_AUDIODRIVER");
            unsetenv("PULSE_SERVER");
            unsetenv("PULSE_SINK");
            ASSERT_TRUE(opened) << "SDL could not open its PulseAudio driver on " << kind;
        }
        const std::string bytes = kvr::test::read_file(raw);
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        // Gaps of up to 100 ms are closed: the beeps stand 400 ms and more
        // apart, and a loaded machine may leave the server short of samples
        // for a moment inside one.
        auto runs = sounding_runs(samples, RATE / 10);
        // A click of a few samples is no beep.
        std::erase_if(runs,
                      [](const auto& r) { return r.second - r.first < static_cast<size_t>(RATE / 50); });
        ASSERT_EQ(runs.size(), 4u) << "not the four beeps of the countdown";
        const double lengths[] = {0.5, 0.5, 0.5, 0.8};
        const double hz[] = {245.76, 245.76, 245.76, 491.52};
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE("beep " + std::to_string(i + 1));
            const double length = static_cast<double>(runs[i].second - runs[i].first) / RATE;
            EXPECT_NEAR(length, lengths[i], 0.1);
            EXPECT_NEAR(pitch(samples, runs[i].first, runs[i].second), hz[i], 1.5);
            if (i > 0) {
                EXPECT_NEAR(static_cast<double>(runs[i].first - runs[i - 1].second) / RATE, 0.5, 0.1);
            }
        }
        const double heard_s = start_s + static_cast<double>(runs[0].first) / RATE;
        std::printf("%s: the first beep is in the recording %.1f ms after the beeper call\n", kind,
                    (heard_s - static_cast<double>(first_call_ns) * 1e-9) * 1e3);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, SoundServers, ::testing::Values("PulseAudio", "PipeWire"),
                         [](const ::testing::TestParamInfo<const char*>& server) {
                             return std::string(server.param);
                         });
