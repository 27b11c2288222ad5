// Plays a parsed script against a clock: the actions whose time has come
// are handed to the backend's input, shots are written, and the script's
// end (or a `quit`) asks the program to quit. Both backends play scripts
// through it; they differ only in how a key or the mouse reaches the
// machine and in what their clock is.
#pragma once

#include <cstdint>
#include <string>

#include "host/script.h"

namespace kvr::host {

// Where the script's input goes.
class ScriptInput {
public:
    virtual ~ScriptInput() = default;
    virtual void key_down(uint8_t code) = 0;
    virtual void key_up(uint8_t code) = 0;
    virtual void mouse_move(int dx, int dy) = 0;
    // button 0 left, 1 right.
    virtual void mouse_button(int button, bool pressed) = 0;
    // A host key by its name, through the key bindings.
    virtual void host_key(const std::string& name, bool down) = 0;
};

class ScriptPlayer {
public:
    // An inactive player (no script given) never acts and never quits.
    ScriptPlayer(Script script, bool active) : script_(std::move(script)), done_(!active) {}

    // The time of the next action or of the script's end; UINT64_MAX when
    // the script has ended.
    uint64_t next_ns() const;
    // Runs every action due at now_ns, in order. True when anything ran or
    // the script ended.
    bool run_due(uint64_t now_ns, ScriptInput& input);
    // The script has asked the program to quit (its end, or `quit`).
    bool quit_requested() const { return quit_; }

private:
    void run(const ScriptAction& a, ScriptInput& input);

    Script script_;
    size_t next_ = 0;
    bool done_;
    bool quit_ = false;
};

}  // namespace kvr::host
