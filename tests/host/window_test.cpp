// The window backend: key, mouse and controller mapping, the beeper's
// square wave, the Tick schedule, presentation helpers, and the real
// program in a window under a private X server driven by xdotool.
#include "host/sdl/window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "host/backend.h"
#include "host/compose.h"
#include "host/host_options.h"
#include "host/key_bindings.h"
#include "host/machine.h"
#include "host/sdl/audio.h"
#include "host/sdl/clock.h"
#include "host/sdl/gamepad.h"
#include "host/sdl/keyboard.h"
#include "host/sdl/mouse.h"
#include "host/sdl/screen.h"
#include "host/sdl/screenshot.h"
#include "host/settings.h"
#include "platform/timer.h"
#include "platform/video.h"
#include "support/e2e.h"

// Last: Xlib defines short macro names (Bool, Status, None).
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kh = kvr::host;
using kvr::test::Image;
using kvr::test::load_png;
using kvr::test::TempDir;

namespace {

// --- host input state --------------------------------------------------------

void reset_host_input() {
    kh::clear_typed_keys();
    for (int c = 0; c < 128; ++c) kh::set_key_held(static_cast<uint8_t>(c), false);
    kh::set_mouse_handler(nullptr);
}

std::vector<uint8_t> take_typed() {
    std::vector<uint8_t> out;
    while (kh::typed_key_available()) out.push_back(kh::pop_typed_key());
    return out;
}

SDL_KeyboardEvent key_event(SDL_Scancode sc, SDL_Keycode sym, bool down, bool repeat = false) {
    SDL_KeyboardEvent e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.repeat = repeat ? 1 : 0;
    e.keysym.scancode = sc;
    e.keysym.sym = sym;
    return e;
}

SDL_TextInputEvent text_event(const char* text) {
    SDL_TextInputEvent e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text, sizeof e.text, "%s", text);
    return e;
}

}  // namespace

TEST(WindowKeyboard, HostKeysBecomeMatrixKeysAndTypedCharacters) {
    struct Case {
        const char* what;
        SDL_Scancode sc;
        SDL_Keycode sym;
        const char* text;  // what the host's text input sends after the press
        int code;          // PC-9801 key held, -1: none
        std::vector<uint8_t> typed;
    };
    const std::vector<Case> cases = {
        {"ESC", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, nullptr, kh::key::ESC, {27}},
        {"RETURN", SDL_SCANCODE_RETURN, SDLK_RETURN, nullptr, kh::key::RETURN, {13}},
        {"keypad Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, nullptr, kh::key::RETURN, {13}},
        {"BS", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, nullptr, kh::key::BS, {8}},
        {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, " ", kh::key::SPACE, {' '}},
        {"left SHIFT", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, nullptr, kh::key::SHIFT, {}},
        {"right SHIFT", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, nullptr, kh::key::SHIFT, {}},
        {"cursor up", SDL_SCANCODE_UP, SDLK_UP, nullptr, kh::key::UP, {kh::typed::UP}},
        {"cursor down", SDL_SCANCODE_DOWN, SDLK_DOWN, nullptr, kh::key::DOWN, {kh::typed::DOWN}},
        {"cursor left", SDL_SCANCODE_LEFT, SDLK_LEFT, nullptr, kh::key::LEFT, {kh::typed::LEFT}},
        {"cursor right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, nullptr, kh::key::RIGHT, {kh::typed::RIGHT}},
        {"keypad 8", SDL_SCANCODE_KP_8, SDLK_KP_8, "8", kh::key::KP8, {kh::typed::UP}},
        {"keypad 2", SDL_SCANCODE_KP_2, SDLK_KP_2, "2", kh::key::KP2, {kh::typed::DOWN}},
        {"keypad 4", SDL_SCANCODE_KP_4, SDLK_KP_4, "4", kh::key::KP4, {kh::typed::LEFT}},
        {"keypad 6", SDL_SCANCODE_KP_6, SDLK_KP_6, "6", kh::key::KP6, {kh::typed::RIGHT}},
        {"keypad 2, NumLock off", SDL_SCANCODE_KP_2, SDLK_KP_2, nullptr, kh::key::KP2, {kh::typed::DOWN}},
        {"X", SDL_SCANCODE_X, SDLK_x, "x", kh::key::X, {'x'}},
        {"X with SHIFT", SDL_SCANCODE_X, SDLK_x, "X", kh::key::X, {'X'}},
        {"Z", SDL_SCANCODE_Z, SDLK_z, "z", kh::key::Z, {'z'}},
        {"A", SDL_SCANCODE_A, SDLK_a, "a", 0x1D, {'a'}},
        {"digit 1", SDL_SCANCODE_1, SDLK_1, "1", 0x01, {'1'}},
        {"digit 0", SDL_SCANCODE_0, SDLK_0, "0", 0x0A, {'0'}},
        {"minus", SDL_SCANCODE_MINUS, SDLK_MINUS, "-", 0x0B, {'-'}},
        // AZERTY: the key labelled Z sits where QWERTY has W.
        {"AZERTY Z", SDL_SCANCODE_W, SDLK_z, "z", kh::key::Z, {'z'}},
        // AZERTY's top row types symbols unshifted; the text is what counts.
        {"AZERTY 1 key", SDL_SCANCODE_1, SDLK_AMPERSAND, "&", -1, {'&'}},
        // A Cyrillic layout: the key keeps its Latin position; its letter is
        // no PC-9801 character and types nothing.
        {"Cyrillic X position", SDL_SCANCODE_X, 0x447, "\xd1\x87", kh::key::X, {}},
        {"F5", SDL_SCANCODE_F5, SDLK_F5, nullptr, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_host_input();
        kh::KeyMatrixFeed feed;
        kh::KeyboardInput keyboard(feed);
        keyboard.key_down(key_event(c.sc, c.sym, true));
        if (c.text) keyboard.text_input(text_event(c.text));
        if (c.code >= 0) {
            EXPECT_TRUE(kh::key_held(static_cast<uint8_t>(c.code)));
        }
        if (c.code == -1 && c.sc == SDL_SCANCODE_F5) {
            for (int k = 0; k < 128; ++k) EXPECT_FALSE(kh::key_held(static_cast<uint8_t>(k))) << k;
        }
        EXPECT_EQ(take_typed(), c.typed);
        keyboard.key_up(key_event(c.sc, c.sym, false));
        kh::idle();  // a deferred release falls due once the menu has read the key
        for (int k = 0; k < 128; ++k) EXPECT_FALSE(kh::key_held(static_cast<uint8_t>(k))) << k;
    }
}

TEST(WindowKeyboard, BindingsMustNameARealKey) {
    const std::vector<std::pair<const char*, bool>> names = {
        {"X", true},          {"x", true},      {"@", true},   {"Left", true},  {"keypad 4", true},
        {"Left Shift", true}, {"PageUp", true}, {"F3", true},  {"Lfet", false}, {"", false},
        {"Keypad", false},    {" ", false},     {"Xx", false},
    };
    for (const auto& [name, known] : names) EXPECT_EQ(kh::known_host_key_name(name), known) << name;
    // Every default binding names a real key.
    const kh::Bindings defaults = kh::Bindings::defaults();
    for (const auto& keys : defaults.keys)
        for (const std::string& name : keys) EXPECT_TRUE(kh::known_host_key_name(name)) << name;

    // A misspelt name is reported on its line, and that game key keeps its
    // default while the others are used.
    kh::Settings s;
    std::vector<kh::SettingsProblem> problems;
    ASSERT_TRUE(kh::parse_settings("[keys]\nlean_left = [\"A\", \"Lfet\"]\nbrake = [\"S\"]\n", s, problems,
                                   kh::known_host_key_name));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 2);
    EXPECT_NE(problems[0].what.find("\"Lfet\""), std::string::npos) << problems[0].what;
    const int lean_left = static_cast<int>(kh::GameKey::LeanLeft);
    EXPECT_EQ(s.bindings.keys[lean_left], defaults.keys[lean_left]);
    EXPECT_EQ(s.bindings.keys[static_cast<int>(kh::GameKey::Brake)], std::vector<std::string>{"S"});
}

TEST(WindowKeyboard, RepeatsTypeAgainAndQuickTapsStillStepAMenu) {
    reset_host_input();
    kh::KeyMatrixFeed feed;
    kh::KeyboardInput keyboard(feed);

    // Held cursor down: the press and each auto-repeat type one character.
    keyboard.key_down(key_event(SDL_SCANCODE_DOWN, SDLK_DOWN, true));
    keyboard.key_down(key_event(SDL_SCANCODE_DOWN, SDLK_DOWN, true, true));
    keyboard.key_down(key_event(SDL_SCANCODE_DOWN, SDLK_DOWN, true, true));
    EXPECT_EQ(take_typed(), (std::vector<uint8_t>{kh::typed::DOWN, kh::typed::DOWN, kh::typed::DOWN}));
    keyboard.key_up(key_event(SDL_SCANCODE_DOWN, SDLK_DOWN, false));
    EXPECT_FALSE(kh::key_held(kh::key::DOWN));

    // A tap that is over before the menu looks: the key stays down until
    // the menu has taken its character and sampled the matrix.
    keyboard.key_down(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN, true));
    keyboard.key_up(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN, false));
    ASSERT_TRUE(kh::typed_key_available());
    EXPECT_EQ(kh::pop_typed_key(), 13);
    EXPECT_TRUE(kh::key_held(kh::key::RETURN));
    kh::idle();
    EXPECT_FALSE(kh::key_held(kh::key::RETURN));

    // Both SHIFT keys: SHIFT is up only when both are.
    keyboard.key_down(key_event(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true));
    keyboard.key_down(key_event(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true));
    keyboard.key_up(key_event(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false));
    EXPECT_TRUE(kh::key_held(kh::key::SHIFT));
    keyboard.key_up(key_event(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false));
    EXPECT_FALSE(kh::key_held(kh::key::SHIFT));

    // Focus lost with keys down: all of them come up.
    keyboard.key_down(key_event(SDL_SCANCODE_X, SDLK_x, true));
    keyboard.key_down(key_event(SDL_SCANCODE_LEFT, SDLK_LEFT, true));
    take_typed();
    keyboard.release_all();
    EXPECT_FALSE(kh::key_held(kh::key::X));
    EXPECT_FALSE(kh::key_held(kh::key::LEFT));
    // The release the host sends later does no harm.
    keyboard.key_up(key_event(SDL_SCANCODE_X, SDLK_x, false));
    EXPECT_FALSE(kh::key_held(kh::key::X));
}

// --- mouse -------------------------------------------------------------------

namespace {
std::vector<std::array<int, 4>> g_mouse_calls;
void record_mouse(int dx, int dy, bool left, bool right) {
    g_mouse_calls.push_back({dx, dy, left ? 1 : 0, right ? 1 : 0});
}
}  // namespace

TEST(WindowMouse, MotionIsCountedInScreenPixelsWhateverTheScale) {
    struct Case {
        const char* what;
        int view_width;
        std::vector<std::pair<int, int>> motions;
        int total_dx, total_dy;
    };
    const std::vector<Case> cases = {
        {"scale 1", 640, {{5, -3}}, 5, -3},
        {"scale 2, remainder kept", 1280, {{1, 1}, {1, 1}, {1, 1}}, 1, 1},
        {"scale 2, both signs", 1280, {{-3, 3}, {-1, 1}}, -2, 2},
        {"scale 3", 1920, {{1, 0}, {1, 0}, {1, 0}, {2, 0}}, 1, 0},
        {"scale 4 back and forth", 2560, {{3, 0}, {-3, 0}, {4, 0}}, 1, 0},
        {"half scale", 320, {{3, -2}}, 6, -4},
        {"large motion split", 640, {{300, -400}}, 300, -400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_host_input();
        g_mouse_calls.clear();
        kh::set_mouse_handler(&record_mouse);
        kh::MouseInput mouse;
        mouse.set_view_width(c.view_width);
        for (auto [x, y] : c.motions) mouse.motion(x, y);
        int dx = 0, dy = 0;
        for (const auto& call : g_mouse_calls) {
            EXPECT_GE(call[0], -128);
            EXPECT_LE(call[0], 127);
            EXPECT_GE(call[1], -128);
            EXPECT_LE(call[1], 127);
            EXPECT_TRUE(call[0] != 0 || call[1] != 0) << "no empty motion";
            dx += call[0];
            dy += call[1];
        }
        EXPECT_EQ(dx, c.total_dx);
        EXPECT_EQ(dy, c.total_dy);
    }
    kh::set_mouse_handler(nullptr);
}

TEST(WindowMouse, ButtonsAreReportedWhenTheyChange) {
    reset_host_input();
    g_mouse_calls.clear();
    kh::set_mouse_handler(&record_mouse);
    kh::MouseInput mouse;
    mouse.button(SDL_BUTTON_LEFT, true);
    mouse.button(SDL_BUTTON_LEFT, true);  // no change, no call
    mouse.button(SDL_BUTTON_RIGHT, true);
    mouse.button(SDL_BUTTON_MIDDLE, true);  // not a bus-mouse button
    mouse.motion(2, 0);
    mouse.button(SDL_BUTTON_LEFT, false);
    const std::vector<std::array<int, 4>> want = {{0, 0, 1, 0}, {0, 0, 1, 1}, {2, 0, 1, 1}, {0, 0, 0, 1}};
    EXPECT_EQ(g_mouse_calls, want);
    kh::set_mouse_handler(nullptr);
}

// --- game controller ---------------------------------------------------------

namespace {

// A virtual controller, as SDL offers for tests; its events are routed as
// the backend routes them.
class VirtualPad {
public:
    bool attach() {
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return false;
        initialised_ = true;
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index_ < 0) return false;
        pump();
        if (pads.open_count() != 1) return false;
        joystick_ = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index_));
        // Triggers at rest (the raw axis low end reads 0 on the controller).
        axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        return joystick_ != nullptr;
    }
    ~VirtualPad() {
        pads.close_all();
        if (index_ >= 0 && !detached_) SDL_JoystickDetachVirtual(index_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
        pump();
    }
    void axis(SDL_GameControllerAxis a, int value) {
        SDL_JoystickSetVirtualAxis(joystick_, a, static_cast<Sint16>(value));
        pump();
    }
    void detach() {
        SDL_JoystickDetachVirtual(index_);
        detached_ = true;
        pump();
    }
    void pump() {
        SDL_GameControllerUpdate();
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            switch (ev.type) {
                case SDL_CONTROLLERDEVICEADDED:
                    pads.device_added(ev.cdevice.which);
                    break;
                case SDL_CONTROLLERDEVICEREMOVED:
                    pads.device_removed(ev.cdevice.which);
                    break;
                case SDL_CONTROLLERBUTTONDOWN:
                case SDL_CONTROLLERBUTTONUP:
                    pads.button(ev.cbutton, now_ns);
                    break;
                case SDL_CONTROLLERAXISMOTION:
                    pads.axis(ev.caxis, now_ns);
                    break;
                default:
                    break;
            }
        }
    }
    kh::KeyMatrixFeed feed;
    kh::GamepadInput pads{feed};
    uint64_t now_ns = 0;

private:
    bool initialised_ = false;
    bool detached_ = false;
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

void expect_only_held(int code) {
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(kh::key_held(static_cast<uint8_t>(k)), k == code) << k;
    }
}

}  // namespace

TEST(WindowGamepad, ButtonsHoldKeysAndTypeTheirCharacters) {
    reset_host_input();
    VirtualPad pad;
    if (!pad.attach()) GTEST_SKIP() << "no virtual controller: " << SDL_GetError();
    struct Case {
        const char* what;
        SDL_GameControllerButton button;
        int code;
        uint8_t typed;
    };
    const std::vector<Case> cases = {
        {"A: throttle", SDL_CONTROLLER_BUTTON_A, kh::key::X, 'x'},
        {"B: brake", SDL_CONTROLLER_BUTTON_B, kh::key::Z, 'z'},
        {"Start", SDL_CONTROLLER_BUTTON_START, kh::key::RETURN, 13},
        {"Back", SDL_CONTROLLER_BUTTON_BACK, kh::key::ESC, 27},
        {"D-pad up", SDL_CONTROLLER_BUTTON_DPAD_UP, kh::key::UP, kh::typed::UP},
        {"D-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, kh::key::DOWN, kh::typed::DOWN},
        {"D-pad left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, kh::key::LEFT, kh::typed::LEFT},
        {"D-pad right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kh::key::RIGHT, kh::typed::RIGHT},
        {"right shoulder: gear up", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, kh::key::UP, kh::typed::UP},
        {"left shoulder: gear down", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, kh::key::DOWN, kh::typed::DOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pad.button(c.button, true);
        expect_only_held(c.code);
        EXPECT_EQ(take_typed(), std::vector<uint8_t>{c.typed});
        pad.button(c.button, false);
        kh::idle();
        expect_only_held(-1);
        EXPECT_TRUE(take_typed().empty());
    }
}

TEST(WindowGamepad, StickHasADeadZoneTriggersPressAndUnplugReleases) {
    reset_host_input();
    VirtualPad pad;
    if (!pad.attach()) GTEST_SKIP() << "no virtual controller: " << SDL_GetError();

    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -10000);  // inside the dead zone
    expect_only_held(-1);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -20000);
    expect_only_held(kh::key::LEFT);
    EXPECT_EQ(take_typed(), std::vector<uint8_t>{kh::typed::LEFT});
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -14000);  // between the thresholds: still held
    expect_only_held(kh::key::LEFT);
    EXPECT_TRUE(take_typed().empty());
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -9000);
    kh::idle();
    expect_only_held(-1);

    // Leaning hard with the stick a little down does not shift down.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 20000);
    expect_only_held(kh::key::RIGHT);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 25000);
    take_typed();
    kh::idle();
    expect_only_held(kh::key::DOWN);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    kh::idle();

    // A held direction repeats like a keyboard key.
    take_typed();
    pad.now_ns = 1'000'000'000;
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    EXPECT_EQ(take_typed().size(), 1u);
    EXPECT_FALSE(pad.pads.repeat(pad.now_ns + kh::GamepadInput::REPEAT_DELAY_NS - 1));
    EXPECT_TRUE(pad.pads.repeat(pad.now_ns + kh::GamepadInput::REPEAT_DELAY_NS));
    EXPECT_TRUE(
        pad.pads.repeat(pad.now_ns + kh::GamepadInput::REPEAT_DELAY_NS + kh::GamepadInput::REPEAT_PERIOD_NS));
    EXPECT_EQ(take_typed(), (std::vector<uint8_t>{kh::typed::DOWN, kh::typed::DOWN}));
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    EXPECT_EQ(pad.pads.next_repeat_ns(), UINT64_MAX);
    kh::idle();

    // Triggers: right is throttle, left is brake, pressed beyond half way.
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);  // reads half way: not pressed
    expect_only_held(-1);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    expect_only_held(kh::key::X);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    take_typed();
    kh::idle();
    expect_only_held(kh::key::Z);
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    kh::idle();

    // Unplugged while the throttle is held: the key comes up.
    pad.button(SDL_CONTROLLER_BUTTON_A, true);
    take_typed();
    pad.detach();
    EXPECT_EQ(pad.pads.open_count(), 0);
    kh::idle();
    expect_only_held(-1);
}

// --- beeper ------------------------------------------------------------------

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
        for (int i = 0; i < 100 && sdl_audio_threads() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
        for (int i = 0; i < 100 && sdl_audio_threads() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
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
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    struct stat st {};
    while (stat(path.c_str(), &st) != 0 || static_cast<size_t>(st.st_size) < samples * 2) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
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

// --- Ticks -------------------------------------------------------------------

namespace {
uint64_t g_fake_monotonic = 0;
uint64_t fake_monotonic() { return g_fake_monotonic; }
std::vector<uint64_t> g_tick_times;
uint64_t g_machine_now = 0;
void record_tick() { g_tick_times.push_back(g_machine_now); }
}  // namespace

TEST(WindowTicks, TheMachineClockSkipsStallsAndNothingElse) {
    constexpr uint64_t MS = 1'000'000;
    g_fake_monotonic = 5000 * MS;
    kh::MachineClock clock(&fake_monotonic);
    struct Step {
        const char* what;
        uint64_t advance_ms;
        uint64_t meant_until_ms;  // machine time the sleep was meant to end, 0: none
        uint64_t machine_ms;      // the machine's time after the look
    };
    const std::vector<Step> steps = {
        {"the start", 0, 0, 0},
        {"busy for a while", 800, 0, 800},
        {"a sleep that ends a little late", 2000, 2700, 2800},
        {"a long sleep on time", 2500, 5300, 5300},
        {"stopped for three seconds", 3000, 0, 5300},
        {"running on", 40, 0, 5340},
        {"a sleep that woke five seconds late", 5100, 5440, 5440},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        g_fake_monotonic += st.advance_ms * MS;
        EXPECT_EQ(clock.look(st.meant_until_ms * MS), st.machine_ms * MS);
        EXPECT_EQ(clock.now_ns(), st.machine_ms * MS);
        EXPECT_EQ(clock.monotonic_at(clock.now_ns()), g_fake_monotonic);
    }
}

TEST(WindowTicks, TicksFallInOrderNeverEarlyAndNoneIsLost) {
    constexpr uint64_t MS = 1'000'000;
    g_tick_times.clear();
    kh::TickCounter ticks;
    auto at = [&](uint64_t t) {
        g_machine_now = t;
        return ticks.deliver(t);
    };
    // Ticks before the handler is installed count for nobody.
    EXPECT_EQ(at(25 * MS), 0u);
    ticks.set_handler(&record_tick, 25 * MS);
    EXPECT_EQ(at(30 * MS - 1), 0u) << "a Tick before its time";
    EXPECT_EQ(ticks.time_of(ticks.next_index()), 30 * MS);
    EXPECT_EQ(at(30 * MS), 1u);
    EXPECT_EQ(at(65 * MS), 3u) << "late: the missed ones at once";
    EXPECT_EQ(at(65 * MS), 0u);
    EXPECT_EQ(at(2000 * MS), 194u) << "long late: every one of them";
    // Removed at 2025 ms: the two Ticks due go to it; none after.
    g_machine_now = 2025 * MS;
    ticks.set_handler(nullptr, 2025 * MS);
    EXPECT_EQ(at(2100 * MS), 0u);
    // Installed again: counting goes on from the next Tick.
    g_machine_now = 2105 * MS;
    ticks.set_handler(&record_tick, 2105 * MS);
    EXPECT_EQ(at(2105 * MS), 0u);
    EXPECT_EQ(at(2110 * MS), 1u);
    ASSERT_EQ(g_tick_times.size(), 201u);
    // Tick n (3..200, 201 and 202, then 211) never before n x 10 ms, and in
    // order.
    for (size_t i = 0; i < 200; ++i) EXPECT_GE(g_tick_times[i], (i + 3) * 10 * MS) << i;
    EXPECT_GE(g_tick_times[200], 2110 * MS);
    for (size_t i = 0; i + 1 < g_tick_times.size(); ++i) EXPECT_LE(g_tick_times[i], g_tick_times[i + 1]);
    EXPECT_EQ(ticks.next_index(), 212u);
}

// --- presentation ------------------------------------------------------------

TEST(WindowScreen, PictureIsScaledByWholeMultiplesWithBorders) {
    struct Case {
        int out_w, out_h;
        kh::ViewRect want;
    };
    const std::vector<Case> cases = {
        {1280, 800, {0, 0, 1280, 800}},   {640, 400, {0, 0, 640, 400}},
        {1300, 900, {10, 50, 1280, 800}}, {1920, 1080, {320, 140, 1280, 800}},
        {2560, 1600, {0, 0, 2560, 1600}}, {1919, 1200, {319, 200, 1280, 800}},
        {639, 400, {0, 0, 639, 399}},     {320, 400, {0, 100, 320, 200}},
        {1000, 200, {340, 0, 320, 200}},  {0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.out_w) + "x" + std::to_string(c.out_h));
        kh::ViewRect v = kh::fit_view(c.out_w, c.out_h);
        EXPECT_EQ(v.x, c.want.x);
        EXPECT_EQ(v.y, c.want.y);
        EXPECT_EQ(v.w, c.want.w);
        EXPECT_EQ(v.h, c.want.h);
    }
    EXPECT_EQ(kh::fitting_scale(2, 1920, 1050), 2);
    EXPECT_EQ(kh::fitting_scale(2, 1366, 740), 1);
    EXPECT_EQ(kh::fitting_scale(4, 1920, 1080), 2);
    EXPECT_EQ(kh::fitting_scale(3, 100, 100), 1);
}

TEST(WindowScreen, ScalerCopiesEachScreenPixelIntoItsBlock) {
    std::vector<uint32_t> src(kh::SCREEN_WIDTH * kh::SCREEN_HEIGHT);
    for (int y = 0; y < kh::SCREEN_HEIGHT; ++y)
        for (int x = 0; x < kh::SCREEN_WIDTH; ++x)
            src[y * kh::SCREEN_WIDTH + x] = static_cast<uint32_t>(y << 12 | x);
    const uint32_t BORDER = 0xDEADBEEF;
    for (auto [out_w, out_h] :
         std::vector<std::pair<int, int>>{{1300, 810}, {1920, 1200}, {640, 400}, {330, 210}}) {
        SCOPED_TRACE(std::to_string(out_w) + "x" + std::to_string(out_h));
        kh::ViewRect v = kh::fit_view(out_w, out_h);
        int pitch = out_w * 4 + 16;  // rows padded, as window surfaces may be
        std::vector<uint8_t> dst(static_cast<size_t>(pitch) * out_h);
        for (size_t i = 0; i + 4 <= dst.size(); i += 4) std::memcpy(&dst[i], &BORDER, 4);
        kh::scale_picture(src.data(), dst.data(), pitch, v);
        int bad = 0;
        for (int y = 0; y < out_h; ++y) {
            for (int x = 0; x < out_w; ++x) {
                uint32_t got;
                std::memcpy(&got, &dst[static_cast<size_t>(y) * pitch + x * 4], 4);
                bool inside = x >= v.x && x < v.x + v.w && y >= v.y && y < v.y + v.h;
                uint32_t want = BORDER;
                if (inside) {
                    int sx = static_cast<int>(int64_t{x - v.x} * kh::SCREEN_WIDTH / v.w);
                    int sy = static_cast<int>(int64_t{y - v.y} * kh::SCREEN_HEIGHT / v.h);
                    want = src[sy * kh::SCREEN_WIDTH + sx];
                }
                if (got != want && ++bad < 5) ADD_FAILURE() << "pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(bad, 0);
    }
}

TEST(WindowScreen, NumberedShotsNeverReplaceAFile) {
    TempDir dir;
    kvr::test::write_file(dir.file("kvr-0001.png"), "keep");
    std::vector<uint32_t> pixels(kh::SCREEN_WIDTH * kh::SCREEN_HEIGHT);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    EXPECT_EQ(kh::save_numbered_shot(dir.path().string(), pixels.data()), "kvr-0002.png");
    EXPECT_EQ(kh::save_numbered_shot(dir.path().string(), pixels.data()), "kvr-0003.png");
    EXPECT_EQ(kvr::test::read_file(dir.file("kvr-0001.png")), "keep");
    Image img;
    ASSERT_TRUE(load_png(dir.file("kvr-0002.png"), img));
    ASSERT_EQ(img.width, kh::SCREEN_WIDTH);
    ASSERT_EQ(img.height, kh::SCREEN_HEIGHT);
    for (int i : {0, 1, 12345, 255999}) EXPECT_EQ(img.at(i % 640, i / 640), pixels[static_cast<size_t>(i)]);
    // An unwritable place reports failure and leaves nothing.
    EXPECT_EQ(kh::save_numbered_shot(dir.file("missing"), pixels.data()), "");
}

TEST(WindowScreen, AHardwareRendererIsChosenOnlyWhereThereIsGraphicsHardware) {
    const std::vector<std::string> drivers = {"opengl", "opengles2", "software"};
    const std::vector<bool> accelerated = {true, true, false};
    struct Case {
        const char* what;
        const char* video;
        bool gpu;
        const char* hint;
        int renderer;
    };
    const std::vector<Case> cases = {
        {"an X server without direct rendering (Xvfb)", "x11", false, "", -1},
        {"graphics hardware: the first hardware renderer", "x11", true, "", 0},
        {"Wayland with a render node", "wayland", true, "", 0},
        {"the user asked for OpenGL ES", "x11", true, "opengles2", 1},
        {"the user's choice in any case", "x11", true, "OpenGL", 0},
        {"the user asked for software: the window's pixels", "x11", true, "software", -1},
        {"a renderer SDL does not have", "x11", true, "metal", -1},
        {"the user asked for OpenGL without hardware", "x11", false, "opengl", -1},
        {"the dummy video driver", "dummy", true, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kh::DisplayFacts facts;
        facts.video_driver = c.video;
        facts.render_drivers = drivers;
        facts.render_accelerated = accelerated;
        facts.gpu = c.gpu;
        facts.render_driver_hint = c.hint;
        EXPECT_EQ(kh::choose_presentation(facts).renderer, c.renderer);
    }
    // No hardware renderer in SDL at all.
    kh::DisplayFacts soft;
    soft.video_driver = "x11";
    soft.render_drivers = {"software"};
    soft.render_accelerated = {false};
    soft.gpu = true;
    EXPECT_EQ(kh::choose_presentation(soft).renderer, -1);
}

// --- the program in a window -------------------------------------------------

namespace {

// A private X server for one test, so that tests running side by side never
// share keyboard focus. Needs Xvfb; without it the display of the session
// is used.
class XServer {
public:
    bool start() {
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
            std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1200x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        display_ = ":" + number;
        // Ready when a client gets through, not merely when it says so:
        // many servers starting at once are slow to take connections.
        for (int i = 0; i < 100; ++i) {
            if (!sh("xdotool getdisplaygeometry").empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

    // Runs a shell command with this display; returns its output.
    std::string sh(const std::string& cmd) const {
        std::string full = "DISPLAY=" + display_ + " " + cmd + " 2>/dev/null";
        std::string out;
        if (FILE* p = popen(full.c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// kvr started in a window in its own directory.
class WindowRun {
public:
    WindowRun(const XServer& x, const std::filesystem::path& dir, std::vector<std::string> args)
        : x_(x), dir_(dir) {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(dir.c_str()) != 0) _exit(126);
            int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out, 1);
            dup2(err, 2);
            setenv("DISPLAY", x.display().c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            std::vector<char*> argv{const_cast<char*>(KVR_BINARY)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KVR_BINARY, argv.data());
            _exit(127);
        }
    }
    ~WindowRun() {
        if (pid_ > 0 && !finished_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

    // The window's id once it is mapped, or "" after the timeout.
    std::string wait_for_window() {
        for (int i = 0; i < 100; ++i) {
            std::string id = x_.sh("xdotool search --onlyvisible --name '^KV-R$'");
            if (!id.empty()) {
                window_ = id.substr(0, id.find('\n'));
                x_.sh("xdotool windowfocus --sync " + window_);
                return window_;
            }
            if (!running()) return "";
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }
    void key(const std::string& name) { x_.sh("xdotool key --delay 60 " + name); }

    bool running() {
        if (finished_) return false;
        int status = 0;
        pid_t r = wait4(pid_, &status, WNOHANG, &usage_);
        if (r == pid_) {
            finished_ = true;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (WIFSIGNALED(status)) std::fprintf(stderr, "kvr ended by signal %d\n", WTERMSIG(status));
            return false;
        }
        return true;
    }
    // Waits up to `seconds` for the end; returns the exit status, -2 if it
    // did not end.
    int wait_exit(double seconds) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (running()) {
            if (std::chrono::steady_clock::now() > end) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exit_code_;
    }
    double cpu_seconds() const {
        return usage_.ru_utime.tv_sec + usage_.ru_utime.tv_usec * 1e-6 + usage_.ru_stime.tv_sec +
               usage_.ru_stime.tv_usec * 1e-6;
    }
    std::string err() const { return kvr::test::read_file((dir_ / "stderr.txt").string()); }

private:
    const XServer& x_;
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool finished_ = false;
    int exit_code_ = -1;
    rusage usage_{};
    std::string window_;
};

#define NEED_X(x)                                                                    \
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY: window tests skipped"; \
    XServer x;                                                                       \
    if (!x.start()) GTEST_SKIP() << "no X server could be started";

// The window backend of this process, on the test's own X server and
// without sound, with the default options. False (and error) when no window
// opens.
bool install_window_backend(const XServer& x, std::string& error) {
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    int status = 0;
    auto backend = kh::make_window_backend(kh::HostOptions{}, kh::Script{}, error, status);
    if (!backend) return false;
    kh::install_backend(std::move(backend));
    return true;
}

// Asks the window to close as a window manager does (WM_DELETE_WINDOW).
bool close_window(const std::string& display, unsigned long window) {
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
            ev.xclient.type = ClientMessage;
            ev.xclient.window = window;
            ev.xclient.message_type = intern(d, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(intern(d, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            ok = send(d, window, False, NoEventMask, &ev) != 0;
            flush(d);
            close_display(d);
        }
    }
    dlclose(x11);
    return ok;
}

// The pixels the X server holds for the window, as RGB.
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
        set_error_handler([](Display*, XErrorEvent*) { return 0; });
        if (Display* d = open_display(display.c_str())) {
            XWindowAttributes attr{};
            if (get_attributes(d, window, &attr)) {
                if (XImage* img = get_image(d, window, 0, 0, static_cast<unsigned>(attr.width),
                                            static_cast<unsigned>(attr.height), AllPlanes, ZPixmap)) {
                    out.width = attr.width;
                    out.height = attr.height;
                    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
                    for (int y = 0; y < out.height; ++y) {
                        for (int x = 0; x < out.width; ++x) {
                            unsigned long p = XGetPixel(img, x, y);
                            size_t i = (static_cast<size_t>(y) * out.width + x) * 3;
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
    dlclose(x11);
    return ok;
}

}  // namespace

// A bar over lines 100..139, in the window only.
class BarOverlay final : public kh::Overlay {
public:
    kh::RowBand lines() const override { return {100, 140}; }
    void draw_line(int y, uint32_t* line) const override {
        for (int x = 40; x < 200; ++x) line[x] = 0x00FF8800;
        (void)y;
    }
};

// The presenter on the private server: each picture reaches the window's
// pixels at twice its size, a partly changed one as well, an overlay shows
// over the lines it covers and goes again, and the source of what is on
// show (what a screenshot saves) never has the overlay.
TEST(WindowScreen, ThePresenterShowsEachPictureAndOverlaysInTheWindowOnly) {
    NEED_X(x);
    setenv("DISPLAY", x.display().c_str(), 1);
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("presenter test", 0, 0, 1280, 800, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    const unsigned long xid = info.info.x11.window;
    auto& v = kh::video();
    const auto saved = std::make_unique<kh::VideoState>(v);
    {
        kh::Presenter presenter;
        std::string error;
        ASSERT_TRUE(presenter.open(window, error)) << error;
        EXPECT_FALSE(presenter.uses_renderer()) << "no graphics hardware here: the window's own pixels";
        for (int i = 0; i < 30; ++i) {  // mapped and exposed
            SDL_PumpEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        auto expect_window_shows = [&](const std::vector<uint32_t>& picture, const char* what) {
            SCOPED_TRACE(what);
            Image got;
            ASSERT_TRUE(grab_window(x.display(), xid, got));
            ASSERT_EQ(got.width, 1280);
            ASSERT_EQ(got.height, 800);
            int bad = 0;
            for (int y = 0; y < 800; ++y)
                for (int x2 = 0; x2 < 1280; ++x2)
                    if (got.at(x2, y) != (picture[(y / 2) * 640 + x2 / 2] & 0xFFFFFF) && ++bad <= 3)
                        ADD_FAILURE() << "window pixel " << x2 << "," << y;
            EXPECT_EQ(bad, 0);
        };
        auto composed = [](const kh::ScreenSource& s) {
            std::vector<uint32_t> p(640 * 400);
            kh::compose_screen(s, p.data());
            return p;
        };
        // A menu picture with text.
        v.display_page = 0;
        v.lines200 = false;
        v.graphics_shown = true;
        kvr::load_palette(kvr::NORMAL_PALETTE);
        for (int i = 0; i < kh::PAGE_PIXELS; ++i)
            v.pages[0].pixels[i] = static_cast<uint8_t>((i / 640 + i % 640 / 16) & 15);
        for (int c = 0; c < kh::TEXT_CELLS; ++c) {
            v.text_code[c] = static_cast<uint16_t>('A' + c % 26);
            v.text_attr[c] = c / 80 == 3 ? 0xE1 : 0xE0;
        }
        presenter.show(kh::machine_screen());
        expect_window_shows(composed(kh::machine_screen()), "first picture");

        // A few rows and one text cell change; the flipped page differs in
        // part from the one shown.
        std::memcpy(v.pages[1].pixels, v.pages[0].pixels, kh::PAGE_PIXELS);
        for (int y = 200; y < 210; ++y) std::memset(v.pages[1].row(y), 2, 640);
        v.display_page = 1;
        v.text_code[3 * 80 + 5] = '#';
        v.text_attr[10 * 80 + 7] = 0x45;
        presenter.show(kh::machine_screen());
        const std::vector<uint32_t> second = composed(kh::machine_screen());
        expect_window_shows(second, "second picture, changed in part");

        const BarOverlay bar;
        presenter.set_overlay(&bar);
        std::vector<uint32_t> with_bar = second;
        for (int y = 100; y < 140; ++y) bar.draw_line(y, with_bar.data() + y * 640);
        expect_window_shows(with_bar, "with the overlay");
        EXPECT_EQ(composed(presenter.shown()), second) << "the picture on show has no overlay";
        presenter.set_overlay(nullptr);
        expect_window_shows(second, "the overlay gone");
    }
    v = *saved;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

// The title screen as a headless run shows it: what a window must show.
bool headless_title(Image& title) {
    TempDir headless;
    return kvr::test::run_kvr(headless.path(), {}, "wait 300\nshot title.png\n").exit_code == 0 &&
           load_png(headless.file("title.png"), title);
}

// True when the window shows `picture` laid out by fit_view for the
// window's real size.
bool shows_laid_out(const Image& got, const Image& picture, kh::Aspect aspect = kh::Aspect::Square) {
    const kh::ViewRect v = kh::fit_view(got.width, got.height, aspect);
    for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
            const bool inside = x >= v.x && x < v.x + v.w && y >= v.y && y < v.y + v.h;
            const uint32_t want = inside ? picture.at((x - v.x) * 640 / v.w, (y - v.y) * 400 / v.h) : 0;
            if (got.at(x, y) != want) return false;
        }
    }
    return true;
}

// Waits up to `seconds` until the window shows `picture` (the program has
// reached that screen); false if it never does.
bool wait_until_shown(const XServer& x, const std::string& window, const Image& picture, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        Image got;
        if (grab_window(x.display(), std::stoul(window), got) && shows_laid_out(got, picture)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

}  // namespace

TEST(WindowRun, EscapeOnTheTitleEndsTheProgramWithStatusZero) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    // On the title menu, with the curtain open, however long that takes on
    // a busy machine.
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    EXPECT_TRUE(run.err().empty()) << run.err();
}

TEST(WindowRun, F12SavesWhatTheHeadlessRunShows) {
    NEED_X(x);
    TempDir headless;
    auto h = kvr::test::run_kvr(headless.path(), {}, "wait 300\nshot title.png\n");
    ASSERT_EQ(h.exit_code, 0) << h.err;
    Image want;
    ASSERT_TRUE(load_png(headless.file("title.png"), want));

    TempDir dir;
    kvr::test::write_file(dir.file("kvr-0001.png"), "not ours");
    WindowRun run(x, dir.path(), {});
    ASSERT_FALSE(run.wait_for_window().empty()) << run.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    run.key("F12");
    Image got;
    bool saved = false;
    for (int i = 0; i < 100 && !saved; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        saved = load_png(dir.file("kvr-0002.png"), got);
    }
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    ASSERT_TRUE(saved) << run.err();
    EXPECT_EQ(kvr::test::read_file(dir.file("kvr-0001.png")), "not ours");
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_TRUE(got.rgb == want.rgb) << "the window's picture differs from the headless composition";
}

TEST(WindowRun, CtrlCIsIgnoredAndClosingTheWindowQuits) {
    NEED_X(x);
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    Image title;
    ASSERT_TRUE(headless_title(title));
    ASSERT_TRUE(wait_until_shown(x, window, title, 20)) << run.err();  // on the title menu
    kill(run.pid(), SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_TRUE(run.running()) << "Ctrl-C ended the game";
    ASSERT_TRUE(close_window(x.display(), std::stoul(window)));
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

TEST(WindowRun, AScriptDrivesTheWindowInRealTimeAndItsEndQuits) {
    NEED_X(x);
    TempDir dir;
    kvr::test::write_file(dir.file("script.txt"), "wait 100\nshot a.png\nwait 50\n");
    auto start = std::chrono::steady_clock::now();
    WindowRun run(x, dir.path(), {"--script=script.txt"});
    EXPECT_EQ(run.wait_exit(20), 0) << run.err();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.5) << "the script's waits are real time";
    Image img;
    EXPECT_TRUE(load_png(dir.file("a.png"), img));
}

TEST(WindowRun, TheWindowShowsThePictureAtTwiceItsSize) {
    NEED_X(x);
    TempDir dir;
    // The title, then the selection screen: the second picture replaces
    // the first in part, row by row.
    kvr::test::write_file(dir.file("script.txt"), "wait 150\ntap RETURN\nwait 150\nshot sel.png\nwait 120\n");
    WindowRun run(x, dir.path(), {"--script=script.txt"});
    std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    Image want;
    for (int i = 0; i < 100 && !load_png(dir.file("sel.png"), want); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(want.width, 640);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Image got;
    ASSERT_TRUE(grab_window(x.display(), std::stoul(window), got));
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    ASSERT_EQ(got.width, 1280);
    ASSERT_EQ(got.height, 800);
    int bad = 0;
    for (int y = 0; y < 800; ++y)
        for (int x2 = 0; x2 < 1280; ++x2)
            if (got.at(x2, y) != want.at(x2 / 2, y / 2) && ++bad <= 3)
                ADD_FAILURE() << "window pixel " << x2 << "," << y;
    EXPECT_EQ(bad, 0);
}

TEST(WindowRun, AResizedWindowShowsWholeMultiplesWithBlackBorders) {
    NEED_X(x);
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // on the title menu
    run.key("F12");
    Image want;
    for (int i = 0; i < 100 && !load_png(dir.file("kvr-0001.png"), want); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(want.width, 640) << run.err();
    // The shot's name shown over the picture is gone again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    struct Case {
        int w, h;
        kh::ViewRect view;
    };
    for (const Case& c : {Case{1400, 1000, {60, 100, 1280, 800}}, Case{700, 500, {30, 50, 640, 400}}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Wholly on the screen, so that the server has all of its pixels.
        x.sh("xdotool windowmove --sync " + window + " 0 0");
        x.sh("xdotool windowsize --sync " + window + " " + std::to_string(c.w) + " " + std::to_string(c.h));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Image got;
        ASSERT_TRUE(grab_window(x.display(), std::stoul(window), got));
        ASSERT_EQ(got.width, c.w);
        ASSERT_EQ(got.height, c.h);
        int scale = c.view.w / 640, bad = 0;
        for (int y = 0; y < c.h; ++y) {
            for (int x2 = 0; x2 < c.w; ++x2) {
                bool inside =
                    x2 >= c.view.x && x2 < c.view.x + c.view.w && y >= c.view.y && y < c.view.y + c.view.h;
                uint32_t expected = inside ? want.at((x2 - c.view.x) / scale, (y - c.view.y) / scale) : 0;
                if (got.at(x2, y) != expected && ++bad <= 3)
                    ADD_FAILURE() << "window pixel " << x2 << "," << y;
            }
        }
        EXPECT_EQ(bad, 0);
    }
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

// The backend in this process: a flipped picture is in the window when the
// flip returns, without waiting for a retrace; a second flip in the same
// retrace period waits for the next one (the pacing rule), and its picture
// is in the window when it returns.
TEST(WindowRun, AFlippedPictureIsInTheWindowWhenTheFlipReturns) {
    NEED_X(x);
    std::string error;
    ASSERT_TRUE(install_window_backend(x, error)) << error;
    std::string window = x.sh("xdotool search --onlyvisible --name '^KV-R$'");
    ASSERT_FALSE(window.empty());
    const unsigned long xid = std::stoul(window.substr(0, window.find('\n')));
    x.sh("xdotool windowmove --sync " + window.substr(0, window.find('\n')) + " 0 0");
    kvr::graphics_start();
    for (int i = 0; i < 20; ++i) kvr::wait_vsync();  // mapped and shown
    // The window pixel of screen pixel (100, 100) at scale 2.
    auto window_shows = [&](uint8_t colour) {
        Image got;
        if (!grab_window(x.display(), xid, got)) return false;
        const uint8_t* rgb = kvr::NORMAL_PALETTE[colour];
        const uint32_t want = (rgb[0] * 17u << 16) | (rgb[1] * 17u << 8) | rgb[2] * 17u;
        return got.at(201, 201) == want;
    };
    auto draw = [](int page, uint8_t colour) {
        kvr::set_draw_page(page);
        kvr::clear_draw_page(colour);
    };
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        kvr::wait_vsync();
        draw(1, 2);
        const uint64_t before = kh::retrace_count();
        kvr::set_display_page(1);
        EXPECT_EQ(kh::retrace_count(), before) << "the first flip of a period waited";
        EXPECT_TRUE(window_shows(2)) << "not in the window when the flip returned";
        draw(0, 4);
        const uint64_t first = kh::retrace_count();
        kvr::set_display_page(0);
        if (first == before) {
            EXPECT_GT(kh::retrace_count(), first) << "a second flip in one period did not wait";
        }
        EXPECT_TRUE(window_shows(4));
    }
    kh::remove_backend();
}

// The backend in this process, on the private server: real X input
// through SDL into the key matrix, the typed-key buffer and the mouse.
TEST(WindowRun, DesktopKeysAndMouseReachTheMachine) {
    NEED_X(x);
    reset_host_input();
    std::string error;
    ASSERT_TRUE(install_window_backend(x, error)) << error;
    // Waits as wait_vsync does, a retrace at a time.
    auto idle_for = [](int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            kh::retrace_count();
            kh::idle();
        }
    };
    std::string window = x.sh("xdotool search --onlyvisible --name '^KV-R$'");
    ASSERT_FALSE(window.empty());
    window = window.substr(0, window.find('\n'));
    x.sh("xdotool windowfocus --sync " + window + " mousemove --window " + window + " 640 400");
    idle_for(300);

    x.sh("xdotool keydown x");
    idle_for(150);
    EXPECT_TRUE(kh::key_held(kh::key::X));
    EXPECT_EQ(take_typed(), std::vector<uint8_t>{'x'});
    x.sh("xdotool keyup x key KP_2 key Return");
    idle_for(150);
    EXPECT_FALSE(kh::key_held(kh::key::X));
    EXPECT_EQ(take_typed(), (std::vector<uint8_t>{kh::typed::DOWN, 13}));

    // With the mouse driver installed, motion arrives in screen pixels:
    // the window shows each one as 2 x 2.
    g_mouse_calls.clear();
    kh::set_mouse_handler(&record_mouse);
    idle_for(200);
    g_mouse_calls.clear();
    x.sh("xdotool mousemove_relative -- 100 60");
    idle_for(200);
    x.sh("xdotool mousemove_relative -- 41 -21");
    idle_for(200);
    x.sh("xdotool click 1");
    idle_for(200);
    int dx = 0, dy = 0;
    bool pressed = false, released = false;
    for (const auto& c : g_mouse_calls) {
        dx += c[0];
        dy += c[1];
        if (c[2]) pressed = true;
        if (pressed && !c[2]) released = true;
    }
    // 100 + 41 window pixels: 50 + 20 counts, one pixel kept; 60 - 21: 30 - 10,
    // minus one pixel kept.
    EXPECT_EQ(dx, 70);
    EXPECT_EQ(dy, 20);
    EXPECT_TRUE(pressed && released);
    kh::set_mouse_handler(nullptr);

    // A controller plugged in while the game runs is taken up.
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    if (index >= 0) {
        idle_for(400);
        SDL_Joystick* joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
        ASSERT_NE(joystick, nullptr) << "the controller was not opened";
        take_typed();
        SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_START, 1);
        idle_for(100);
        EXPECT_TRUE(kh::key_held(kh::key::RETURN));
        EXPECT_EQ(take_typed(), std::vector<uint8_t>{13});
        SDL_JoystickDetachVirtual(index);
        idle_for(100);
        EXPECT_FALSE(kh::key_held(kh::key::RETURN));
    }
    kh::remove_backend();
    reset_host_input();
}

// --- measurements (run by hand: --gtest_also_run_disabled_tests) -------------

namespace {

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec * 1e-6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6;
}

double measure_seconds() {
    const char* s = std::getenv("KVR_MEASURE_SECONDS");
    return s ? std::atof(s) : 60.0;
}

// CPU seconds a process has used so far (all its threads).
double proc_cpu_seconds(pid_t pid) {
    std::string stat = kvr::test::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs kvr in a window with a script; measures its CPU over `seconds`
// from `settle` seconds after the start.
void measure_run(const char* what, const std::vector<std::string>& args, const TempDir& dir, double settle,
                 double seconds) {
    NEED_X(x);
    WindowRun run(x, dir.path(), args);
    ASSERT_FALSE(run.wait_for_window().empty()) << run.err();
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    double cpu0 = proc_cpu_seconds(run.pid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu = proc_cpu_seconds(run.pid()) - cpu0;
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%s: %.2f s CPU over %.1f s: %.2f %% of one core\n", what, cpu, elapsed,
                100.0 * cpu / elapsed);
    ASSERT_TRUE(run.running()) << "the run ended before the measurement did";
}

}  // namespace

// The whole kvr process at the title menu, waiting for a key: from the
// start (what /usr/bin/time would say) and once it has settled.
TEST(WindowMeasure, DISABLED_TitleMenuCpu) {
    NEED_X(x);
    double seconds = measure_seconds();
    {
        TempDir dir;
        kvr::test::write_file(dir.file("script.txt"),
                              "wait " + std::to_string(static_cast<int>(seconds * 100)) + "\n");
        WindowRun run(x, dir.path(), {"--script=script.txt"});
        ASSERT_EQ(run.wait_exit(seconds + 30), 0);
        std::printf("title menu, whole run: %.2f s CPU over %.0f s: %.2f %% of one core\n", run.cpu_seconds(),
                    seconds, 100.0 * run.cpu_seconds() / seconds);
    }
    TempDir dir;
    measure_run("title menu, settled", {}, dir, 3, seconds);
}

// A race on the sample course at the default pace, full throttle, from
// the green light on. Needs the sample courses beside the built program.
TEST(WindowMeasure, DISABLED_RaceCpu) {
    TempDir dir;
    std::filesystem::path samples = std::filesystem::path(KVR_BINARY).parent_path() / "samples";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(samples, ec))
        std::filesystem::copy(entry.path(), dir.path() / entry.path().filename(), ec);
    if (!std::filesystem::exists(dir.path() / "BAYSIDE.kvr"))
        GTEST_SKIP() << "no sample course in " << samples;
    double seconds = measure_seconds();
    // Title: Race; selection: Course, the first course, Race Start.
    kvr::test::write_file(dir.file("script.txt"),
                          "wait 150\ntap RETURN\nwait 150\ntap DOWN\ntap RETURN\nwait 150\ntap RETURN\n"
                          "wait 150\ntap DOWN\ntap RETURN\nwait 400\ndown X\nwait " +
                              std::to_string(static_cast<int>(seconds * 100) + 3000) + "\n");
    measure_run("race", {"--script=script.txt"}, dir, 12, seconds);
}

// A race-like load in this process: a page drawn and flipped every
// pace_ticks + 1 Ticks (the default 5), the engine note changing each frame.
// With KVR_MEASURE_EVERY_RETRACE=1 it flips at every retrace instead (the
// editor's pace).
TEST(WindowMeasure, DISABLED_BusyScreenCpuAndTicks) {
    NEED_X(x);
    std::string error;
    ASSERT_TRUE(install_window_backend(x, error)) << error;
    bool every_retrace = std::getenv("KVR_MEASURE_EVERY_RETRACE") != nullptr;
    kvr::graphics_start();
    kvr::enter_race_mode();
    kvr::install_timer();
    kvr::beeper_on();
    double seconds = measure_seconds();
    double cpu0 = process_cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    uint64_t tick_base = 0;
    kvr::countdown_ticks.store(0);
    int page = 0, frames = 0;
    for (;;) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (elapsed >= seconds) break;
        page ^= 1;
        kvr::set_draw_page(page);
        uint8_t* pixels = kvr::draw_page_pixels();
        for (int y = 0; y < 200; ++y) std::memset(pixels + y * 640, (y + frames) & 15, 640);
        kvr::set_display_page(page);
        kvr::set_beep_divisor(static_cast<uint16_t>(29000 + (frames % 100) * 100));
        if (every_retrace) {
            kvr::wait_vsync();
        } else {
            for (uint16_t n = kvr::frame_ticks.load(); n <= 5; n = kvr::frame_ticks.load())
                kvr::wait_for_ticks(static_cast<uint16_t>(6 - n));
            kvr::frame_ticks.store(0);
        }
        uint16_t t = kvr::countdown_ticks.exchange(0);
        tick_base += t;
        ++frames;
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    tick_base += kvr::countdown_ticks.load();
    double cpu = process_cpu_seconds() - cpu0;
    kvr::beeper_off();
    kvr::remove_timer();
    kvr::enter_menu_mode();
    kh::remove_backend();
    std::printf("%s: %d frames in %.1f s (%.1f per second); CPU %.3f s: %.2f %% of one core\n",
                every_retrace ? "flip every retrace" : "race pace", frames, elapsed, frames / elapsed, cpu,
                100.0 * cpu / elapsed);
    const double off = 100.0 * (static_cast<double>(tick_base) - elapsed * 100) / (elapsed * 100);
    std::printf("Ticks: %llu in %.3f s, expected %.0f: %+.3f %% (within 0.5 %%: %s)\n",
                static_cast<unsigned long long>(tick_base), elapsed, elapsed * 100, off,
                std::abs(off) <= 0.5 ? "met" : "MISSED");
    EXPECT_LE(std::abs(off), 0.5);
}

// --- window extras: pause, overlays, fullscreen without a window manager,
// absolute pointers ------------------------------------------------------------

TEST(WindowExtras, FullscreenWithoutAWindowManagerIsLaidOutForTheRealSize) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    for (int toggle = 0; toggle < 2; ++toggle) {
        SCOPED_TRACE(toggle == 0 ? "fullscreen" : "back");
        run.key("F11");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        Image got;
        ASSERT_TRUE(grab_window(x.display(), std::stoul(window), got));
        EXPECT_TRUE(shows_laid_out(got, title)) << got.width << "x" << got.height;
    }
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

namespace {

// The top left of the white pixels inside the editor's drawing window:
// the game's pointer (the course area is green, its frame is left out).
std::pair<int, int> pointer_place(const Image& shot) {
    int x0 = 9999, y0 = 9999;
    for (int y = 4; y < 396; ++y)
        for (int x = 124; x < 516; ++x)
            if (shot.at(x, y) == 0xFFFFFF) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
            }
    return {x0, y0};
}

}  // namespace

TEST(WindowExtras, AbsolutePointerMotionMovesTheEditorsPointer) {
    NEED_X(x);
    TempDir dir;
    // Title, Edit; a shot before and after the pointer is placed from outside.
    kvr::test::write_file(
        dir.file("script.txt"),
        "wait 150\ntap DOWN\ntap RETURN\nwait 250\nshot before.png\nwait 400\nshot after.png\n"
        "wait 50\n");
    WindowRun run(x, dir.path(), {"--script=script.txt"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    Image before, after;
    for (int i = 0; i < 200 && !load_png(dir.file("before.png"), before); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(before.width, 640) << run.err();
    // Warped, as a tablet or a VNC pointer does: 200 window pixels are 100
    // screen pixels at twice the size.
    x.sh("xdotool mousemove --window " + window + " 640 400");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x.sh("xdotool mousemove --window " + window + " 840 600");
    EXPECT_EQ(run.wait_exit(20), 0) << run.err();
    ASSERT_TRUE(load_png(dir.file("after.png"), after));
    const auto [bx, by] = pointer_place(before);
    const auto [ax, ay] = pointer_place(after);
    ASSERT_LT(bx, 9999) << "no pointer before";
    EXPECT_EQ(ax - bx, 100);
    EXPECT_EQ(ay - by, 100);
}

TEST(WindowExtras, PauseAndTheShotsNameShowOverThePictureInTheWindowOnly) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    auto grab = [&] {
        Image got;
        EXPECT_TRUE(grab_window(x.display(), std::stoul(window), got));
        return got;
    };
    // Pixels of the window (at twice the size) that differ from the title.
    auto differing = [&](const Image& got, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x2 = x0; x2 < x1; ++x2) n += got.at(x2, y) != title.at(x2 / 2, y / 2);
        return n;
    };

    run.key("F3");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    Image paused = grab();
    EXPECT_GT(differing(paused, 440, 300, 840, 500), 5000) << "no PAUSE in the middle";
    EXPECT_EQ(differing(paused, 0, 0, 1280, 280), 0);
    // A shot while paused is the picture without the word; its name shows.
    run.key("F12");
    Image shot;
    for (int i = 0; i < 100 && !load_png(dir.file("kvr-0001.png"), shot); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(shot.rgb == title.rgb);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(differing(grab(), 0, 700, 640, 800), 1000) << "no name of the shot";
    // Going on: the word goes at once, the name after a while; nothing else
    // ever changed.
    run.key("Pause");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(differing(grab(), 0, 0, 1280, 680), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    EXPECT_EQ(differing(grab(), 0, 0, 1280, 800), 0);
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

// The pause stands the machine's clock still: no Tick falls while paused,
// and counting goes on from where it stopped, with no burst for the time
// paused; the script's time goes on through the pause.
TEST(WindowTicks, NoTicksFallWhileTheMachineIsPaused) {
    constexpr uint64_t MS = 1'000'000;
    g_fake_monotonic = 7000 * MS;
    g_tick_times.clear();
    kh::MachineClock clock(&fake_monotonic);
    kh::TickCounter ticks;
    ticks.set_handler(&record_tick, clock.look());
    auto advance = [&](uint64_t ms) {
        g_fake_monotonic += ms * MS;
        g_machine_now = clock.look();
        return ticks.deliver(g_machine_now);
    };
    EXPECT_EQ(advance(200), 20u);
    clock.pause();
    EXPECT_TRUE(clock.paused());
    EXPECT_EQ(advance(300), 0u);
    EXPECT_EQ(advance(3000), 0u) << "a long pause is no stall";
    EXPECT_EQ(clock.now_ns(), 200 * MS);
    EXPECT_EQ(clock.script_ns(), 3500 * MS);
    clock.resume();
    EXPECT_EQ(advance(0), 0u);
    EXPECT_EQ(advance(200), 20u);
    EXPECT_EQ(clock.now_ns(), 400 * MS);
    EXPECT_EQ(clock.script_ns(), 3700 * MS);
    EXPECT_EQ(clock.monotonic_at(clock.now_ns()), g_fake_monotonic);
    ASSERT_EQ(g_tick_times.size(), 40u);
    for (size_t i = 0; i < g_tick_times.size(); ++i) EXPECT_GE(g_tick_times[i], (i + 1) * 10 * MS) << i;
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

TEST(WindowExtras, AResizedWindowsSizeIsKeptForTheNextStart) {
    NEED_X(x);
    TempDir dir;
    const std::string conf = dir.file("kvr.conf");
    kvr::test::write_file(conf, "# mine\nvolume = 80\n");
    {
        WindowRun run(x, dir.path(), {"--config=kvr.conf"});
        const std::string window = run.wait_for_window();
        ASSERT_FALSE(window.empty()) << run.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        x.sh("xdotool windowsize --sync " + window + " 900 700");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        run.key("Escape");
        EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    }
    EXPECT_EQ(kvr::test::read_file(conf), "# mine\nvolume = 80\nwindow_size = [900, 700]\n");
    // The next start opens at that size; --scale wins for its run.
    for (const auto& [args, w, h] :
         {std::tuple{std::vector<std::string>{"--config=kvr.conf"}, 900, 700},
          std::tuple{std::vector<std::string>{"--config=kvr.conf", "--scale=1"}, 640, 400}}) {
        WindowRun run(x, dir.path(), args);
        const std::string window = run.wait_for_window();
        ASSERT_FALSE(window.empty()) << run.err();
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        Image got;
        ASSERT_TRUE(grab_window(x.display(), std::stoul(window), got));
        EXPECT_EQ(got.width, w);
        EXPECT_EQ(got.height, h);
        run.key("Escape");
        EXPECT_EQ(run.wait_exit(30), 0) << run.err();
    }
    EXPECT_EQ(kvr::test::read_file(conf), "# mine\nvolume = 80\nwindow_size = [900, 700]\n");
}

TEST(WindowScreen, TheOriginalMonitorsShapeFillsTheLargest4To3Rectangle) {
    struct Case {
        int w, h;
        kh::ViewRect view;
    };
    for (const Case& c : {Case{1280, 960, {0, 0, 1280, 960}}, Case{1280, 800, {107, 0, 1066, 800}},
                          Case{1000, 1000, {0, 125, 1000, 750}}, Case{640, 400, {53, 0, 533, 400}}}) {
        const kh::ViewRect v = kh::fit_view(c.w, c.h, kh::Aspect::FourThree);
        EXPECT_EQ(std::tie(v.x, v.y, v.w, v.h), std::tie(c.view.x, c.view.y, c.view.w, c.view.h))
            << c.w << "x" << c.h;
    }
    const kh::ViewRect square = kh::fit_view(1280, 960, kh::Aspect::Square);
    EXPECT_EQ(square.w, 1280);
    EXPECT_EQ(square.h, 800);
}

TEST(WindowExtras, TheFourToThreeShapeOpensAndShowsThePictureSharp) {
    NEED_X(x);
    Image title;
    ASSERT_TRUE(headless_title(title));
    TempDir dir;
    WindowRun run(x, dir.path(), {"--aspect=4:3"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    Image got;
    ASSERT_TRUE(grab_window(x.display(), std::stoul(window), got));
    EXPECT_EQ(got.width, 1280);
    EXPECT_EQ(got.height, 960);
    // Every window pixel is one screen pixel's colour: nothing blurred.
    EXPECT_TRUE(shows_laid_out(got, title, kh::Aspect::FourThree));
    run.key("Escape");
    EXPECT_EQ(run.wait_exit(30), 0) << run.err();
}

TEST(WindowGamepad, ReboundButtonsHoldTheirGameKeysAndPause) {
    reset_host_input();
    VirtualPad pad;
    if (!pad.attach()) GTEST_SKIP() << "no virtual controller: " << SDL_GetError();
    kh::Bindings& bindings = kh::settings().bindings;
    const kh::Bindings saved = bindings;
    bindings.pad[static_cast<int>(kh::GameKey::Throttle)] = {"x", "+righty"};
    bindings.pad[static_cast<int>(kh::GameKey::Pause)] = {"y"};
    pad.button(SDL_CONTROLLER_BUTTON_A, true);  // no longer the throttle
    expect_only_held(-1);
    pad.button(SDL_CONTROLLER_BUTTON_A, false);
    pad.button(SDL_CONTROLLER_BUTTON_X, true);
    expect_only_held(kh::key::X);
    EXPECT_EQ(take_typed(), std::vector<uint8_t>{'x'});
    pad.button(SDL_CONTROLLER_BUTTON_X, false);
    kh::idle();
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 30000);
    expect_only_held(kh::key::X);
    EXPECT_EQ(take_typed(), std::vector<uint8_t>{'x'});
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, 0);
    kh::idle();
    expect_only_held(-1);
    EXPECT_FALSE(pad.pads.take_pause());
    pad.button(SDL_CONTROLLER_BUTTON_Y, true);
    EXPECT_TRUE(pad.pads.take_pause());
    EXPECT_FALSE(pad.pads.take_pause());
    pad.button(SDL_CONTROLLER_BUTTON_Y, false);
    expect_only_held(-1);
    take_typed();
    bindings = saved;
}
