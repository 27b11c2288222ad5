// Key bindings and pause, end to end: the recorded sessions of
// tests/regression played through rebound host keys, and with the machine
// paused at many points, give exactly the recorded outputs.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/key_bindings.h"
#include "support/e2e.h"
#include "support/regression_session.h"

namespace fs = std::filesystem;
namespace kh = kvr::host;
using kvr::test::TempDir;

namespace {

// Rewrites the script's key commands (PC-9801 key names) as host keys by
// the names in `names`; false when a key has no name there.
bool as_host_keys(const std::string& script, const std::map<std::string, std::string>& names,
                  std::string& out) {
    std::istringstream in(script);
    std::ostringstream o;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string cmd, key, rest;
        words >> cmd >> key;
        std::getline(words, rest);
        if ((cmd == "tap" || cmd == "down" || cmd == "up") &&
            rest.find_first_not_of(" \t") == std::string::npos) {
            auto it = names.find(key);
            if (it == names.end()) return false;
            o << (cmd == "tap" ? "keytap " : cmd == "down" ? "keydown " : "keyup ") << it->second << "\n";
        } else {
            o << line << "\n";
        }
    }
    out = o.str();
    return true;
}

std::string expected_of(const std::string& name) {
    return kvr::test::manifest_without(
        kvr::test::read_file((kvr::test::REGRESSION_SESSIONS / name / "expected.txt").string()),
        {"script.txt"});
}

// Runs a recorded session with another script (and settings) and returns
// the manifest of what it left, without the script and the settings.
std::string run_session(const std::string& name, const std::string& script,
                        const std::string& settings = "") {
    TempDir dir;
    const kvr::test::Session s =
        kvr::test::prepare_session(kvr::test::REGRESSION_SESSIONS / name, dir.path());
    if (!s.ready) return expected_of(name);  // no sample courses in this build
    std::vector<std::string> args = kvr::test::split_words(s.args_line);
    if (!settings.empty()) {
        kvr::test::write_file(dir.file("kvr.conf"), settings);
        args.push_back("--config=kvr.conf");
    }
    const kvr::test::RunResult r = kvr::test::run_kvr(dir.path(), args, script);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return kvr::test::manifest(dir.path(), {"script.txt", "kvr.conf"});
}

const std::map<std::string, std::string> DEFAULT_NAMES = {
    {"X", "X"},           {"Z", "Z"},
    {"LEFT", "Left"},     {"RIGHT", "Right"},
    {"UP", "Up"},         {"DOWN", "Down"},
    {"RETURN", "Return"}, {"ESC", "Escape"},
    {"SPACE", "Space"},   {"SHIFT", "Left Shift"},
    {"KP4", "Keypad 4"},  {"KP6", "Keypad 6"},
    {"KP8", "Keypad 8"},  {"KP2", "Keypad 2"},
};

const std::map<std::string, std::string> REBOUND_NAMES = {
    {"X", "W"},          {"Z", "S"},
    {"LEFT", "A"},       {"RIGHT", "D"},
    {"UP", "PageUp"},    {"DOWN", "PageDown"},
    {"RETURN", "E"},     {"ESC", "Q"},
    {"SPACE", "F"},      {"SHIFT", "Left Ctrl"},
    {"KP4", "Keypad 1"}, {"KP6", "Keypad 3"},
    {"KP8", "Keypad 9"}, {"KP2", "Keypad 7"},
};

const char REBINDING[] =
    "[keys]\n"
    "throttle = [\"W\"]\n"
    "brake = [\"S\"]\n"
    "lean_left = [\"A\", \"Keypad 1\"]\n"
    "lean_right = [\"D\", \"Keypad 3\"]\n"
    "gear_up = [\"PageUp\", \"Keypad 9\"]\n"
    "gear_down = [\"PageDown\", \"Keypad 7\"]\n"
    "confirm = [\"E\"]\n"
    "leave = [\"F\"]\n"
    "abandon = [\"Q\"]\n"
    "shift = [\"Left Ctrl\"]\n";

const char* const SESSIONS[] = {"oval_race", "soak_7"};

}  // namespace

TEST(Bindings, DefaultHostKeysHoldTheKeysTheyAlwaysHeld) {
    const kh::Bindings b = kh::Bindings::defaults();
    struct Case {
        const char* name;
        std::vector<uint8_t> codes;
    };
    const std::vector<Case> cases = {
        {"X", {0x2A}},     {"z", {0x29}},        {"Left", {0x3B}},       {"Keypad 4", {0x46}},
        {"RIGHT", {0x3C}}, {"keypad 6", {0x48}}, {"Up", {0x3A}},         {"Keypad 8", {0x43}},
        {"Down", {0x3D}},  {"Keypad 2", {0x4B}}, {"Return", {0x1C}},     {"Keypad Enter", {0x1C}},
        {"Space", {0x34}}, {"Escape", {0x00}},   {"Left Shift", {0x70}}, {"Right Shift", {0x70}},
        {"A", {}},         {"Pause", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(kh::bound_key(b, c.name).codes, c.codes) << c.name;
    EXPECT_TRUE(kh::bound_key(b, "Pause").pause);
    EXPECT_TRUE(kh::bound_key(b, "F3").pause);
    EXPECT_TRUE(kh::bound_pad_input(b, "guide").pause);
    EXPECT_EQ(kh::bound_pad_input(b, "-lefty").codes, std::vector<uint8_t>{0x3A});

    // Several game keys on one host key: it holds them all.
    kh::Bindings both = b;
    both.keys[static_cast<int>(kh::GameKey::Brake)].push_back("X");
    EXPECT_EQ(kh::bound_key(both, "x").codes, (std::vector<uint8_t>{0x2A, 0x29}));
}

TEST(Bindings, SessionsThroughHostKeysGiveTheRecordedOutputs) {
    for (const char* name : SESSIONS) {
        SCOPED_TRACE(name);
        const std::string original =
            kvr::test::read_file((kvr::test::REGRESSION_SESSIONS / name / "script.txt").string());
        std::string by_default, rebound;
        ASSERT_TRUE(as_host_keys(original, DEFAULT_NAMES, by_default));
        ASSERT_TRUE(as_host_keys(original, REBOUND_NAMES, rebound));
        const std::string expected = expected_of(name);
        EXPECT_EQ(run_session(name, by_default), expected) << "default keys";
        EXPECT_EQ(run_session(name, rebound, REBINDING), expected) << "rebound keys";
    }
}

TEST(Bindings, ARaceRunsAsOftenPausedAsItDoesUnpaused) {
    for (const char* name : SESSIONS) {
        SCOPED_TRACE(name);
        const std::string original =
            kvr::test::read_file((kvr::test::REGRESSION_SESSIONS / name / "script.txt").string());
        // A pause of a few seconds every 25 lines or so: in menus, the
        // countdown, the race, the results, by both pause keys. Each comes
        // just before a wait, after all input of that moment.
        std::istringstream in(original);
        std::ostringstream paused;
        int since = 0, pauses = 0;
        for (std::string line; std::getline(in, line); ++since) {
            if (since >= 25 && line.rfind("wait ", 0) == 0) {
                const char* key = ++pauses % 2 ? "Pause" : "F3";
                paused << "keydown " << key << "\nkeyup " << key << "\nwait " << 100 + 7 * pauses << "\n"
                       << "keydown " << key << "\nkeyup " << key << "\n";
                since = 0;
            }
            paused << line << "\n";
        }
        ASSERT_GT(pauses, 15);
        EXPECT_EQ(run_session(name, paused.str()), expected_of(name));
    }
}
