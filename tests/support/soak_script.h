// A seeded random headless script that plays the whole program for a given
// number of display frames: the title menu, the selection screens with both
// choosers, races ridden at random and abandoned with ESC, and editor
// sessions that leave at once, leave with ESC, or close a course and answer
// the save dialog (no, yes with a name, yes and ESC in the name entry).
//
// The script cannot see the screen, so every step waits long enough for
// the screen it expects, and each session starts and ends on the title menu
// with its selection on "Race". It never types ESC on the title menu (that
// would be Exit) and never rides long enough for a race to end by itself.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/edge_geometry.h"
#include "game/track.h"
#include "host/machine.h"
#include "support/editor_loop.h"

namespace kvr::test {

struct SoakScript {
    std::string text;
    uint64_t ticks = 0;  // virtual time the script lasts
    int races = 0;       // races started (each abandoned with ESC)
    int editor_sessions = 0;
    std::set<std::string> saved_names;  // courses the editor saves
    std::string warm_marker;            // shot written once every kind of session has run once
    std::string end_marker;             // shot written at the very end
};

// Display frames (vertical retraces) in Ticks of virtual time, rounded up.
inline uint64_t frames_to_ticks(uint64_t frames) {
    return (frames * host::RETRACE_NS + host::TICK_NS - 1) / host::TICK_NS;
}

class SoakScriptWriter {
public:
    explicit SoakScriptWriter(uint32_t seed) : rng_(seed) {}

    SoakScript write(uint64_t frames) {
        const uint64_t end = frames_to_ticks(frames);
        wait(150);  // the title menu's curtain
        // Every kind of session once, then the memory baseline.
        race(true);
        editor(EditorKind::Save);
        selection_and_back();
        title_moves();
        editor(EditorKind::Leave);
        shot(out_.warm_marker = "soak-warm.png");
        while (now_ < end) {
            const int pick = uniform(0, 99);
            if (pick < 45)
                race(uniform(0, 1) == 1);
            else if (pick < 80)
                editor(static_cast<EditorKind>(uniform(0, 4)));
            else if (pick < 90)
                selection_and_back();
            else
                title_moves();
            if (uniform(0, 9) == 0) shot("soak-shot.png");
        }
        shot(out_.end_marker = "soak-end.png");
        out_.text = text_.str();
        out_.ticks = now_;
        return out_;
    }

private:
    enum class EditorKind { Leave, Escape, Save, SaveThenEscape, No };

    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    void line(const std::string& l) { text_ << l << "\n"; }
    void wait(uint64_t t) {
        if (t == 0) return;
        line("wait " + std::to_string(t));
        now_ += t;
    }
    void tap(const char* key, uint64_t after = 10) {
        line(std::string("tap ") + key);
        now_ += 6;
        wait(after);
    }
    // The race reads the keys once per frame (6 Ticks): a key held for 8
    // Ticks is seen at least once.
    void hold(const char* key, uint64_t after) {
        line(std::string("down ") + key);
        wait(8);
        line(std::string("up ") + key);
        wait(after);
    }
    void shot(const std::string& file) { line("shot " + file); }
    // A click holds the button for 3 Ticks and waits 3 after it.
    void click(const char* button) {
        line(std::string("click ") + button);
        now_ += 6;
    }

    // Race, the choosers, Race Start, a random ride, ESC.
    void race(bool machine) {
        ++out_.races;
        tap("RETURN", 160);  // the selection screen
        if (machine) {
            tap("RETURN", 20);
            for (int i = uniform(0, 4); i > 0; --i) tap(uniform(0, 1) ? "UP" : "DOWN", 8);
            tap(uniform(0, 3) ? "RETURN" : "ESC", 20);
        }
        // The course chooser always loads a course: the editor unloads it.
        tap("DOWN", 8);
        tap("RETURN", 20);
        for (int i = uniform(0, 6); i > 0; --i) tap(uniform(0, 3) ? "DOWN" : "UP", 8);
        tap("RETURN", 30);
        tap("DOWN", 8);
        tap("RETURN", 800);  // the countdown to the green light
        ride(static_cast<uint64_t>(uniform(300, 2500)));
        hold("ESC", 320);  // the race abandoned; back on the title menu
    }

    // Mostly throttle, steering now and then, sometimes braking or a gear.
    void ride(uint64_t ticks) {
        static const char* KEYS[] = {"X", "Z", "LEFT", "RIGHT"};
        bool held[4] = {};
        const uint64_t until = now_ + ticks;
        while (now_ < until) {
            const bool want[4] = {uniform(0, 9) < 8, uniform(0, 9) == 0, uniform(0, 3) == 0,
                                  uniform(0, 3) == 0};
            for (int k = 0; k < 4; ++k) {
                if (want[k] != held[k]) line(std::string(want[k] ? "down " : "up ") + KEYS[k]);
                held[k] = want[k];
            }
            if (uniform(0, 5) == 0) hold(uniform(0, 1) ? "UP" : "DOWN", 0);
            wait(static_cast<uint64_t>(uniform(10, 60)));
        }
        for (int k = 0; k < 4; ++k)
            if (held[k]) line(std::string("up ") + KEYS[k]);
    }

    void selection_and_back() {
        tap("RETURN", 160);
        if (uniform(0, 1)) {
            tap("RETURN", 20);
            tap(uniform(0, 1) ? "UP" : "DOWN", 8);
            tap("ESC", 20);
        }
        tap("ESC", 200);
    }

    // The title menu's selection moved round and back to "Race".
    void title_moves() {
        int n = 0;
        for (int i = uniform(1, 5); i > 0; --i) {
            const bool up = uniform(0, 1) == 1;
            tap(up ? "UP" : "DOWN", 8);
            n = (n + (up ? 2 : 1)) % 3;
        }
        while (n != 0) {
            tap("DOWN", 8);
            n = (n + 1) % 3;
        }
    }

    // Moves the pointer to editor point (ex, ey) and lets a frame show it.
    void pointer_to(int ex, int ey) {
        const int sx = ex + 320, sy = 200 - ey;
        line("move " + std::to_string(sx - x_) + " " + std::to_string(sy - y_));
        x_ = sx;
        y_ = sy;
        wait(5);
    }

    void editor(EditorKind kind) {
        ++out_.editor_sessions;
        tap("DOWN", 8);
        tap("RETURN", 200);
        // The pointer to the drawing window's top-left corner (120, 0).
        line("move -1000 -1000");
        x_ = 120;
        y_ = 0;
        wait(5);
        if (kind == EditorKind::Leave) {
            // One or two points and a right click leave at once.
            for (int i = uniform(0, 2); i > 0; --i) {
                pointer_to(uniform(-150, 150), uniform(-150, 150));
                click("left");
                wait(6);
            }
            click("right");
            wait(6 + 300);
            return;
        }
        if (kind == EditorKind::Escape) {
            for (int i = uniform(0, 6); i > 0; --i) {
                pointer_to(uniform(-150, 150), uniform(-150, 150));
                click("left");
                wait(6);
            }
            tap("ESC", 300);
            return;
        }
        const std::vector<EditorPoint> course = closed_course();
        for (const EditorPoint& p : course) {
            pointer_to(p.x, p.y);
            click("left");
            wait(6);
        }
        click("right");
        wait(6 + 30);
        // The dialog's pointer to its top-left corner, then onto an answer.
        line("move -1000 -1000");
        line(kind == EditorKind::No ? "move 90 40" : "move 30 40");
        wait(5);
        click("left");
        wait(6 + 10);
        if (kind == EditorKind::No) {
            wait(300);
            return;
        }
        std::string name;
        for (int i = uniform(1, 8); i > 0; --i) name.push_back(static_cast<char>('a' + uniform(0, 25)));
        line("type " + name);
        now_ += 6 * name.size();
        if (kind == EditorKind::SaveThenEscape) {
            tap("ESC", 300);  // typed: cancels the name entry
            return;
        }
        out_.saved_names.insert(name);
        tap("RETURN", 300);
    }

    // A course the editor closes without a beep: a squashed regular polygon
    // of 5 to 9 points, checked with the editor's own edge geometry.
    std::vector<EditorPoint> closed_course() {
        for (;;) {
            const int n = uniform(5, 9);
            const int cx = uniform(-30, 30), cy = uniform(-30, 30);
            const int rx = uniform(90, 150), ry = uniform(90, 150);
            const bool clockwise = uniform(0, 1) == 1;
            const double turn = (clockwise ? -2 : 2) * 3.14159265358979 / n,
                         start = uniform(0, 359) * 3.14159265358979 / 180;
            std::vector<EditorPoint> p;
            for (int k = 0; k < n; ++k)
                p.push_back({static_cast<int16_t>(cx + std::lround(rx * std::cos(start + k * turn))),
                             static_cast<int16_t>(cy + std::lround(ry * std::sin(start + k * turn)))});
            if (closes(p)) return p;
        }
    }

    // The corners and segments of the closed loop, as the editor tests them.
    static bool closes(const std::vector<EditorPoint>& p) {
        const int n = static_cast<int>(p.size());
        if (!lay_editor_loop(p) || !loop_segments_ok(n)) return false;
        for (int s = 1; s < n; ++s)
            if (!segment_ok(6 * (s - 1), 6 * s)) return false;
        return true;
    }

    std::mt19937 rng_;
    std::ostringstream text_;
    uint64_t now_ = 0;
    int x_ = 320, y_ = 200;
    SoakScript out_;
};

}  // namespace kvr::test
