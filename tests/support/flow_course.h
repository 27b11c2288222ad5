// A raceable course saved the way the course editor saves one, a script
// builder that keeps count of virtual time, and a ride computed in-process
// with the real dynamics whose controls a script can replay key for key.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"
#include "game/controls.h"
#include "game/course_file.h"
#include "game/dynamics.h"
#include "game/edge_geometry.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"
#include "race_course.h"
#include "screens/race_run.h"
#include "support/editor_loop.h"

namespace kvr::test {

// A rounded rectangle in editor units, driven clockwise from the middle of
// its west side heading north: 165 x 230 units with corners of radius 40.
inline std::vector<WorldPoint> flow_course_points() {
    std::vector<WorldPoint> pts = rounded_rectangle(80, 150, 40, 25, 5);
    for (WorldPoint& p : pts) {
        p.x -= 80;
        p.z -= 75;
    }
    return pts;
}

// Builds the cross-sections of a closed loop as the editor does (first
// point, corners, the closing corner at point 0, barrier heights) and
// saves it with save_course under `name` in the current directory. Leaves
// the track arrays in world units, as save_course does.
inline void save_editor_course(const std::vector<WorldPoint>& pts, const char* name) {
    const int n = static_cast<int>(pts.size());
    ASSERT_LT(n, 166);
    std::vector<EditorPoint> editor;
    for (const WorldPoint& p : pts) editor.push_back({static_cast<int16_t>(p.x), static_cast<int16_t>(p.z)});
    ASSERT_TRUE(lay_editor_loop(editor)) << "a corner the editor refuses";
    set_editor_heights(n + 1);
    ASSERT_TRUE(loop_segments_ok(n)) << "a segment the editor refuses";
    ASSERT_EQ(save_course(name, static_cast<int16_t>(6 * n)), 0);
}

// Writes a script while keeping count of the virtual time it has reached.
class ScriptBuilder {
public:
    uint64_t now() const { return now_; }
    ScriptBuilder& wait(uint64_t ticks) {
        if (ticks > 0) out_ << "wait " << ticks << "\n";
        now_ += ticks;
        return *this;
    }
    // Waits until the given tick (which must not have passed).
    ScriptBuilder& until(uint64_t tick) {
        EXPECT_GE(tick, now_);
        return wait(tick > now_ ? tick - now_ : 0);
    }
    ScriptBuilder& tap(const std::string& key) {
        out_ << "tap " << key << "\n";
        now_ += 6;
        return *this;
    }
    ScriptBuilder& line(const std::string& text) {
        out_ << text << "\n";
        return *this;
    }
    ScriptBuilder& shot(const std::string& file) { return line("shot " + file); }
    std::string text() const { return out_.str(); }

private:
    std::ostringstream out_;
    uint64_t now_ = 0;
};

// Script lines at given ticks, written into a script in time order (lines
// at the same tick keep the order they were added in).
class Timeline {
public:
    void add(uint64_t tick, const std::string& line) { events_.push_back({tick, events_.size(), line}); }
    void emit(ScriptBuilder& script) {
        std::sort(events_.begin(), events_.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.seq < b.seq;
        });
        for (const Event& e : events_) {
            script.until(e.tick);
            script.line(e.line);
        }
        events_.clear();
    }

private:
    struct Event {
        uint64_t tick;
        std::size_t seq;
        std::string line;
    };
    std::vector<Event> events_;
};

// The keys of the script language that give the race's control bits.
struct ControlKey {
    uint16_t bit;
    const char* key;
};
inline constexpr ControlKey CONTROL_KEYS[] = {
    {CTL_ACCEL, "X"},     {CTL_BRAKE, "Z"}, {CTL_LEFT, "LEFT"},
    {CTL_RIGHT, "RIGHT"}, {CTL_UP, "UP"},   {CTL_DOWN, "DOWN"},
};

// Frame k reads its controls at tick first + frame_ticks x k: presses and
// releases keys at those ticks so that frame k reads controls[k], and
// releases everything on the frame after the last one.
inline void add_controls(Timeline& timeline, uint64_t first, uint64_t frame_ticks,
                         const std::vector<uint16_t>& controls) {
    uint16_t held = 0;
    for (std::size_t k = 0; k <= controls.size(); ++k) {
        const uint16_t want = k < controls.size() ? controls[k] : 0;
        if (want == held) continue;
        const uint64_t tick = first + frame_ticks * k;
        for (const ControlKey& c : CONTROL_KEYS) {
            if ((held & c.bit) && !(want & c.bit)) timeline.add(tick, std::string("up ") + c.key);
            if (!(held & c.bit) && (want & c.bit)) timeline.add(tick, std::string("down ") + c.key);
        }
        held = want;
    }
}

// The player's ride around the loaded course, computed with the real set-up,
// the frame loop's control filter and the dynamics: the controls held in
// each frame until the frame that completes lap 3.
inline std::vector<uint16_t> plan_winning_ride(int max_frames = 4000) {
    setup_race();
    Rider rider;
    std::vector<uint16_t> held;
    for (int f = 0; f < max_frames && bikes[0].lap != 3; ++f) {
        const uint16_t c = rider.controls(0);
        held.push_back(c);
        current_slot = 0;
        control_word = filter_player_controls(c);
        update_bike();
    }
    return held;
}

}  // namespace kvr::test
