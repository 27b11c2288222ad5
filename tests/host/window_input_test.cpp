// The window backend's input: host keys into the PC-9801 key matrix and the
// typed-key buffer, mouse motion and buttons, and game controllers.
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <vector>

#include "config/settings.h"
#include "host/key_bindings.h"
#include "host/machine.h"
#include "host/sdl/gamepad.h"
#include "host/sdl/keyboard.h"
#include "host/sdl/mouse.h"
#include "host/sdl/window.h"
#include "support/host_input.h"

namespace kh = kvr::host;
using kvr::test::mouse_calls;
using kvr::test::record_mouse;
using kvr::test::reset_host_input;
using kvr::test::take_typed;

namespace {

// Starts from a zeroed event, so fields not set here, such as the modifier state, stay zero. A
// SHIFT case therefore differs only in the text that follows the press.
SDL_KeyboardEvent key_event(SDL_Scancode sc, SDL_Keycode sym, bool down, bool repeat = false) {
    SDL_KeyboardEvent e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.repeat = repeat ? 1 : 0;
    e.keysym.scancode = sc;
    e.keysym.sym = sym;
    return e;
}

// Copies into the event's fixed array; snprintf cuts a longer string short and still ends it with
// a zero. SDL text is UTF-8, so one Cyrillic letter arrives as two bytes.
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
        // The complete buffer after the press and its text, so a character typed twice fails as
        // surely as a missing one.
        std::vector<uint8_t> typed;
    };
    // Some keys type on the press itself and others through the text event, and no key may do
    // both. Keypad 8 shows it: the host sends "8" after the press, yet the buffer must hold the
    // cursor-up code alone.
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
        {"Insert", SDL_SCANCODE_INSERT, SDLK_INSERT, nullptr, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_host_input();
        kh::KeyMatrixFeed feed;
        kh::KeyboardInput keyboard(feed);
        keyboard.key_down(key_event(c.sc, c.sym, true));
        if (c.text) keyboard.text_input(text_event(c.text));
        if (c.code >= 0) {
            // Checked before any idle: a press has to reach the matrix at once, and only a release
            // may be put off.
            EXPECT_TRUE(kh::key_held(static_cast<uint8_t>(c.code)));
        }
        // A code of -1 alone does not claim an empty matrix. The AZERTY 1 row has it too, but
        // tests only the text, so the full scan is limited to Insert.
        if (c.code == -1 && c.sc == SDL_SCANCODE_INSERT) {
            for (int k = 0; k < 128; ++k) EXPECT_FALSE(kh::key_held(static_cast<uint8_t>(k))) << k;
        }
        // Taking the characters before the release matters: a key whose character is still unread
        // stays down, and the scan after the idle would then find it.
        EXPECT_EQ(take_typed(), c.typed);
        keyboard.key_up(key_event(c.sc, c.sym, false));
        kh::idle();  // a deferred release falls due once the menu has read the key
        // Scanning all 128 codes, not just the expected one, also finds a key pressed under one
        // code and released under another.
        for (int k = 0; k < 128; ++k) EXPECT_FALSE(kh::key_held(static_cast<uint8_t>(k))) << k;
    }
}

TEST(WindowKeyboard, BindingsMustNameARealKey) {
    // The rejected names are near misses: a transposed "Lfet", the bare prefix "Keypad", a blank,
    // and "Xx", which begins with a good name. Lower-case "x" must pass as well as "X".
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
    kvr::config::Settings s;
    std::vector<kvr::config::SettingsProblem> problems;
    // Parsing still returns true with a bad name in the text; the fault goes into the problems
    // list instead. The name check is passed in as a function.
    ASSERT_TRUE(kvr::config::parse_settings("[keys]\nlean_left = [\"A\", \"Lfet\"]\nbrake = [\"S\"]\n", s,
                                            problems, kh::known_host_key_name));
    // An assertion that stops the test, because the lines below index the first problem and an
    // empty list has none.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 2);
    EXPECT_NE(problems[0].what.find("\"Lfet\""), std::string::npos) << problems[0].what;
    const int lean_left = static_cast<int>(kh::GameKey::LeanLeft);
    // "A" is a good name, but one bad entry rejects the whole list: the result must be the
    // defaults, not a list holding just "A".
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
    // The three characters have been taken already, so this release takes effect at once and the
    // check below needs no idle.
    keyboard.key_up(key_event(SDL_SCANCODE_DOWN, SDLK_DOWN, false));
    EXPECT_FALSE(kh::key_held(kh::key::DOWN));

    // A tap that is over before the menu looks: the key stays down until
    // the menu has taken its character and sampled the matrix.
    keyboard.key_down(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN, true));
    keyboard.key_up(key_event(SDL_SCANCODE_RETURN, SDLK_RETURN, false));
    ASSERT_TRUE(kh::typed_key_available());
    // Reading the character must not let the key go by itself. Code that reads the buffer first
    // and the matrix second still has to find RETURN held; the idle after that ends the press.
    EXPECT_EQ(kh::pop_typed_key(), 13);
    EXPECT_TRUE(kh::key_held(kh::key::RETURN));
    kh::idle();
    EXPECT_FALSE(kh::key_held(kh::key::RETURN));

    // Both SHIFT keys: SHIFT is up only when both are.
    keyboard.key_down(key_event(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true));
    keyboard.key_down(key_event(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true));
    // Two host keys feed one matrix key, so a release may clear it only when no other host key
    // still holds it. SHIFT types nothing, so neither release has to wait for a reader.
    keyboard.key_up(key_event(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false));
    EXPECT_TRUE(kh::key_held(kh::key::SHIFT));
    keyboard.key_up(key_event(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false));
    EXPECT_FALSE(kh::key_held(kh::key::SHIFT));

    // Focus lost with keys down: all of them come up.
    keyboard.key_down(key_event(SDL_SCANCODE_X, SDLK_x, true));
    keyboard.key_down(key_event(SDL_SCANCODE_LEFT, SDLK_LEFT, true));
    // Empties the buffer first, since an unread cursor character could put off a release as it did
    // for the RETURN tap above. The checks after release_all run without an idle.
    take_typed();
    keyboard.release_all();
    EXPECT_FALSE(kh::key_held(kh::key::X));
    EXPECT_FALSE(kh::key_held(kh::key::LEFT));
    // The release the host sends later does no harm.
    keyboard.key_up(key_event(SDL_SCANCODE_X, SDLK_x, false));
    EXPECT_FALSE(kh::key_held(kh::key::X));
}

// --- mouse -------------------------------------------------------------------

TEST(WindowMouse, MotionIsCountedInScreenPixelsWhateverTheScale) {
    struct Case {
        const char* what;
        // Width of the view in host pixels. A width of 640 is scale 1, so 1280 is scale 2 and 320
        // is half scale.
        int view_width;
        std::vector<std::pair<int, int>> motions;
        // Sums over all handler calls, because one motion may be split into several calls or cause
        // none.
        int total_dx, total_dy;
    };
    // Host pixels are divided by the scale and the remainder is carried. At scale 3, 1+1+1+2 is 5
    // host pixels: one screen pixel, with 2 left over. At scale 4, 3-3+4 is 4, so exactly one;
    // rounding each motion by itself could lose or invent a pixel. At half scale each count
    // doubles, so 3 becomes 6.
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
        mouse_calls.clear();
        kh::set_mouse_handler(&record_mouse);
        kh::MouseInput mouse;
        // The height follows from the width in the page's own proportions, so both axes get the
        // same scale.
        mouse.set_view_size(c.view_width, c.view_width * kh::PAGE_HEIGHT / kh::PAGE_WIDTH);
        // One MouseInput takes the whole row, as the remainder has to survive from one motion to
        // the next.
        for (auto [x, y] : c.motions) mouse.motion(x, y);
        int dx = 0, dy = 0;
        for (const auto& call : mouse_calls) {
            // Each call must fit a signed byte. The row with 300 and -400 therefore needs at least
            // four calls, since three steps of -128 reach only -384.
            EXPECT_GE(call[0], -128);
            EXPECT_LE(call[0], 127);
            EXPECT_GE(call[1], -128);
            EXPECT_LE(call[1], 127);
            // A motion that does not yet make up a whole screen pixel must stay silent: at scale 2
            // the first (1, 1) gives no call and the second gives one.
            EXPECT_TRUE(call[0] != 0 || call[1] != 0) << "no empty motion";
            dx += call[0];
            dy += call[1];
        }
        EXPECT_EQ(dx, c.total_dx);
        EXPECT_EQ(dy, c.total_dy);
    }
    // The handler is set globally and would outlive this test, so it is taken out again.
    kh::set_mouse_handler(nullptr);
}

TEST(WindowMouse, ButtonsAreReportedWhenTheyChange) {
    reset_host_input();
    mouse_calls.clear();
    kh::set_mouse_handler(&record_mouse);
    kh::MouseInput mouse;
    mouse.button(SDL_BUTTON_LEFT, true);
    mouse.button(SDL_BUTTON_LEFT, true);  // no change, no call
    mouse.button(SDL_BUTTON_RIGHT, true);
    mouse.button(SDL_BUTTON_MIDDLE, true);  // not a bus-mouse button
    mouse.motion(2, 0);
    kh::mouse_buttons_read();  // a poll has seen the presses
    // The poll has read both presses, so this release is reported immediately, with the right
    // button still down.
    mouse.button(SDL_BUTTON_LEFT, false);
    // Each entry is dx, dy, left, right. The repeated left press and the middle button add
    // nothing, and the motion carries the current button state along with its 2 pixels.
    const std::vector<std::array<int, 4>> want = {{0, 0, 1, 0}, {0, 0, 1, 1}, {2, 0, 1, 1}, {0, 0, 0, 1}};
    EXPECT_EQ(mouse_calls, want);
    kh::set_mouse_handler(nullptr);
}

// A click that is over before the game polls holds the button down for the
// driver until a poll has read it; the release follows at the next wait.
// A press that lasts across polls is told as it happens.
TEST(WindowMouse, AClickBetweenTwoPollsIsSeenByOnePoll) {
    reset_host_input();
    mouse_calls.clear();
    kh::set_mouse_handler(&record_mouse);
    kh::MouseInput mouse;
    mouse.button(SDL_BUTTON_LEFT, true);
    mouse.button(SDL_BUTTON_LEFT, false);
    kh::idle();  // waits before the poll keep the press
    EXPECT_EQ(mouse_calls, (std::vector<std::array<int, 4>>{{0, 0, 1, 0}}));
    // Reading marks the press as seen but does not deliver the release. That waits for the next
    // idle, so the button cannot change during the poll that reads it.
    kh::mouse_buttons_read();
    EXPECT_EQ(mouse_calls.size(), 1u) << "the poll itself still sees the press";
    kh::idle();
    EXPECT_EQ(mouse_calls, (std::vector<std::array<int, 4>>{{0, 0, 1, 0}, {0, 0, 0, 0}}));
    // A second poll and idle must add no call, which shows that the deferred release was used up.
    kh::mouse_buttons_read();
    kh::idle();
    EXPECT_EQ(mouse_calls.size(), 2u) << "seen once";

    // Press, release and press again before a poll: one press, still held.
    mouse_calls.clear();
    mouse.button(SDL_BUTTON_RIGHT, true);
    mouse.button(SDL_BUTTON_RIGHT, false);
    mouse.button(SDL_BUTTON_RIGHT, true);
    // The second press has to cancel the release that was waiting. Otherwise the idle after this
    // poll would deliver it, and the last call would show the right button up while it is held.
    kh::mouse_buttons_read();
    kh::idle();
    EXPECT_EQ(mouse_calls.back(), (std::array<int, 4>{0, 0, 0, 1}));
    mouse.button(SDL_BUTTON_RIGHT, false);
    EXPECT_EQ(mouse_calls.back(), (std::array<int, 4>{0, 0, 0, 0})) << "a read press is let go at once";
    kh::set_mouse_handler(nullptr);
}

// --- game controller ---------------------------------------------------------

namespace {

// A virtual controller, as SDL offers for tests; its events are routed as
// the backend routes them.
class VirtualPad {
public:
    // Returns false when SDL offers no virtual controller, and the tests then skip. The flag and
    // the index are set as each step succeeds, so the destructor undoes just what was done.
    bool attach() {
        // Stops SDL's event loop from updating joysticks by itself; state changes become events
        // only through the explicit update in pump.
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        if (SDL_Init(SDL_INIT_GAMECONTROLLER) != 0) return false;
        initialised_ = true;
        index_ = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
        if (index_ < 0) return false;
        pump();
        // The pump has let pads open the new device. A real controller plugged into the host would
        // make the count 2, and the test is then skipped instead of running with foreign input.
        if (pads.open_count() != 1) return false;
        // SDL finds a joystick by instance id only once it is open, so this has to follow the
        // pump.
        joystick_ = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index_));
        // Triggers at rest (the raw axis low end reads 0 on the controller).
        axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        return joystick_ != nullptr;
    }
    // The controllers are closed by hand because pads, a member, is destroyed only after this
    // body, when the SDL subsystem is already shut down. A device that a test has detached is not
    // detached again, as its index is no longer valid.
    ~VirtualPad() {
        pads.close_all();
        if (index_ >= 0 && !detached_) SDL_JoystickDetachVirtual(index_);
        if (initialised_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // Setting the virtual state produces no event until the next update, so the pump follows; when
    // this returns, pads has handled the change.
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
                    // For an added device SDL gives a device index here, but for a removed one an
                    // instance id. The two numbers are not interchangeable.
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
    // Must be declared before pads, which is built with a reference to it; members are initialised
    // in order of declaration.
    kh::KeyMatrixFeed feed;
    kh::GamepadInput pads{feed};
    // The clock passed along with button and axis events. It moves only when a test sets it, so
    // repeat timing does not depend on how fast the test runs.
    uint64_t now_ns = 0;

private:
    bool initialised_ = false;
    bool detached_ = false;
    int index_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

// Checks the whole matrix, so an extra key fails as well as a missing one. A code of -1 matches no
// key and asks for an empty matrix.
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
    // All rows share one pad. Each must end with an empty matrix and buffer, or its leftovers
    // would show up in the next row.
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
    // Pressing and releasing use different thresholds. -10000 does not press and -20000 does; once
    // held, -14000 keeps the key and -9000 lets it go. A stick trembling near one value thus
    // cannot make the key flicker.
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
    // 20000 was enough to press LEFT on the other axis, so size alone cannot decide here: with X
    // at 30000, only RIGHT may be held.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 20000);
    expect_only_held(kh::key::RIGHT);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 25000);
    // RIGHT's character is still unread, which can keep that key down after the stick has left it.
    // Taking the characters and idling once leaves DOWN alone.
    take_typed();
    kh::idle();
    expect_only_held(kh::key::DOWN);
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    kh::idle();

    // A held direction repeats like a keyboard key.
    take_typed();
    // Set before the press, because the delay counts from the time passed with that event.
    pad.now_ns = 1'000'000'000;
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    EXPECT_EQ(take_typed().size(), 1u);
    // The delay is exact: one nanosecond early types nothing, and the full delay types the first
    // repeat. The next one is due a period later.
    EXPECT_FALSE(pad.pads.repeat(pad.now_ns + kh::GamepadInput::REPEAT_DELAY_NS - 1));
    EXPECT_TRUE(pad.pads.repeat(pad.now_ns + kh::GamepadInput::REPEAT_DELAY_NS));
    EXPECT_TRUE(
        pad.pads.repeat(pad.now_ns + kh::GamepadInput::REPEAT_DELAY_NS + kh::GamepadInput::REPEAT_PERIOD_NS));
    EXPECT_EQ(take_typed(), (std::vector<uint8_t>{kh::typed::DOWN, kh::typed::DOWN}));
    pad.button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    // With no direction held there is no repeat to come, shown by the largest possible time, which
    // any real deadline comes before.
    EXPECT_EQ(pad.pads.next_repeat_ns(), UINT64_MAX);
    kh::idle();

    // Triggers: right is throttle, left is brake, pressed beyond half way.
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 0);  // reads half way: not pressed
    expect_only_held(-1);
    // SDL maps the raw range -32768 to 32767 onto 0 to 32767 for a trigger. Raw 0 thus reads about
    // 16384 and is not enough, while raw 32767 reads as fully pressed.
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
    // With the character taken, the one idle after the unplugging is enough to bring the key up.
    take_typed();
    pad.detach();
    EXPECT_EQ(pad.pads.open_count(), 0);
    kh::idle();
    expect_only_held(-1);
}

TEST(WindowGamepad, ReboundButtonsHoldTheirGameKeysAndPause) {
    reset_host_input();
    VirtualPad pad;
    if (!pad.attach()) GTEST_SKIP() << "no virtual controller: " << SDL_GetError();
    // A reference to the live setup, edited after the pad was attached: the new bindings must take
    // effect without opening the controller again.
    kh::Bindings& bindings = kh::edit_machine_setup().bindings;
    // A copy, put back at the end so later tests see the old bindings. The checks in between do
    // not stop the test when they fail, so the restore is still reached.
    const kh::Bindings saved = bindings;
    // The watch controls' inputs out of the way: only the rebound ones act.
    for (int k = static_cast<int>(kh::GameKey::Runs); k < kh::GAME_KEY_COUNT; ++k) bindings.pad[k].clear();
    // Two inputs for one game key: a button, and the right stick's Y axis in its positive
    // direction. The "x" is the controller's button name, not the keyboard key that the throttle
    // holds.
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
    // Taking the pause request clears it, so one press pauses once: the second call returns false
    // although Y is still down.
    EXPECT_TRUE(pad.pads.take_pause());
    EXPECT_FALSE(pad.pads.take_pause());
    pad.button(SDL_CONTROLLER_BUTTON_Y, false);
    expect_only_held(-1);
    take_typed();
    bindings = saved;
}
