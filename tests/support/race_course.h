// Hand-made courses and a simple rider for the race tests: track arrays
// built from a closed loop of control points in world units, the start of a
// race as the race set-up leaves it, and a controller that rides toward the
// road ahead.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/fixed_math.h"
#include "game/controls.h"
#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"

namespace kvr::test {

struct WorldPoint {
    int x, z;
};

constexpr int ROAD_HALF = ROAD_HALF_WIDTH * WORLD_SCALE;    // 468 world units
constexpr int BARRIER_HALF = BARRIER_OFFSET * WORLD_SCALE;  // 780 world units

// Fills the track arrays with one cross-section per control point of the
// closed loop `points` (driven in list order): road edges and barriers
// mitred at every corner, entry 0 on the right. Start pose: the first
// point, heading `start_heading`.
inline void build_loop_course(const std::vector<WorldPoint>& points, int16_t start_heading) {
    const int count = static_cast<int>(points.size());
    auto unit = [](WorldPoint a, WorldPoint b) {
        const double dx = b.x - a.x, dz = b.z - a.z;
        const double len = std::sqrt(dx * dx + dz * dz);
        return std::pair<double, double>(dx / len, dz / len);
    };
    for (int i = 0; i < count; ++i) {
        const WorldPoint prev = points[(i + count - 1) % count];
        const WorldPoint cur = points[i];
        const WorldPoint next = points[(i + 1) % count];
        auto [ux1, uz1] = unit(prev, cur);
        auto [ux2, uz2] = unit(cur, next);
        // Right-hand normals of both segments and their mitre.
        const double nx1 = uz1, nz1 = -ux1, nx2 = uz2, nz2 = -ux2;
        const double scale = 1.0 / (1.0 + nx1 * nx2 + nz1 * nz2);
        const double mx = (nx1 + nx2) * scale, mz = (nz1 + nz2) * scale;
        const int widths[6] = {ROAD_HALF,    -ROAD_HALF,    BARRIER_HALF,
                               BARRIER_HALF, -BARRIER_HALF, -BARRIER_HALF};
        for (int k = 0; k < 6; ++k) {
            edge_x[6 * i + k] = static_cast<int16_t>(std::lround(cur.x + widths[k] * mx));
            edge_z[6 * i + k] = static_cast<int16_t>(std::lround(cur.z + widths[k] * mz));
            edge_y[6 * i + k] = static_cast<int16_t>((k == 3 || k == 5) ? BARRIER_HEIGHT : 0);
        }
    }
    edge_x[6 * count] = edge_y[6 * count] = edge_z[6 * count] = END_MARK;
    StartPose = {
        static_cast<int16_t>(points[0].x), 0, static_cast<int16_t>(points[0].z), 0, start_heading, 0};
}

// A rectangle with rounded corners, driven clockwise seen from above
// (right turns): starts on the west straight heading north. Straights of
// `straight` units, corners of radius `radius` made of `corner_steps`
// sections, control points about `spacing` apart on the straights.
inline std::vector<WorldPoint> rounded_rectangle(int straight_x, int straight_z, int radius, int spacing,
                                                 int corner_steps) {
    std::vector<WorldPoint> pts;
    const double pi = 3.14159265358979323846;
    auto straight_run = [&](WorldPoint from, int dx, int dz, int length) {
        const int steps = std::max(1, length / spacing);
        for (int i = 0; i < steps; ++i)
            pts.push_back({from.x + dx * length * i / steps, from.z + dz * length * i / steps});
    };
    auto corner = [&](double cx, double cz, double from_deg) {
        for (int i = 0; i < corner_steps; ++i) {
            const double a = (from_deg - 90.0 * i / corner_steps) * pi / 180.0;
            pts.push_back({static_cast<int>(std::lround(cx + radius * std::cos(a))),
                           static_cast<int>(std::lround(cz + radius * std::sin(a)))});
        }
    };
    const int x0 = 0, z0 = 0;
    // West straight, going north; angles are measured from +x toward +z.
    straight_run({x0, z0}, 0, 1, straight_z);
    corner(x0 + radius, z0 + straight_z, 180.0);
    straight_run({x0 + radius, z0 + straight_z + radius}, 1, 0, straight_x);
    corner(x0 + radius + straight_x, z0 + straight_z, 90.0);
    straight_run({x0 + 2 * radius + straight_x, z0 + straight_z}, 0, -1, straight_z);
    corner(x0 + radius + straight_x, z0, 0.0);
    straight_run({x0 + radius + straight_x, z0 - radius}, -1, 0, straight_x);
    corner(x0 + radius, z0, -90.0);
    return pts;
}

// The race set-up as it concerns the dynamics: last_section from the
// track arrays, every bike on the start pose and standing.
inline void start_race() {
    int s = 0;
    while (edge_x[s + 6] != END_MARK) s += 6;
    last_section = static_cast<int16_t>(s);
    for (BikeState& b : bikes) {
        b.pos_x = StartPose.x;
        b.pos_y = StartPose.y;
        b.pos_z = StartPose.z;
        b.pitch = 0;
        b.heading = StartPose.heading;
        b.heading_fine = static_cast<int16_t>(StartPose.heading * 64);
        b.lean = 0;
        b.lap = b.section = b.speed = b.rpm = b.gear = 0;
        b.ghost_pos = 0;
    }
    reset_lap_time_text();
    frame_count = 0;
    shift_latch = false;
    race_clock = 0;
}

// The road centre of cross-section s.
inline WorldPoint section_centre(int s) {
    return {(edge_x[s] + edge_x[s + 1]) / 2, (edge_z[s] + edge_z[s + 1]) / 2};
}

// Rides slot `slot` toward the road centre a few sections ahead: leans into
// the turn in proportion to the heading error, brakes for sharp turns and
// shifts gears by revolutions, never holding a gear key two frames running
// (the frame loop would swallow the second). A wandering rider heads for
// the right barrier for 30 frames out of every 300, so that its run leaves
// the road and hits the barrier.
class Rider {
public:
    explicit Rider(bool wander = false) : wander_(wander) {}

    uint16_t controls(int slot) {
        const BikeState& b = bikes[slot];
        int s = b.section;
        for (int i = 0; i < 3; ++i) s = s + 6 > last_section ? 0 : s + 6;
        WorldPoint target = section_centre(s);
        ++frames_;
        if (wander_ && frames_ % 300 >= 200 && frames_ % 300 < 230) {
            // For a while now and then: well beyond the right barrier.
            target = {target.x + 3 * (edge_x[s + 2] - target.x), target.z + 3 * (edge_z[s + 2] - target.z)};
        }
        const double dx = target.x - b.pos_x, dz = target.z - b.pos_z;
        const double hx = SineTable[b.heading], hz = SineTable[b.heading + 90];
        const double err = std::atan2(hx * dz - hz * dx, hx * dx + hz * dz) * 180.0 / 3.14159265358979;
        const int lean = b.lean <= 180 ? b.lean : b.lean - 360;
        const int want = std::clamp(static_cast<int>(err * 3), -32, 32);
        uint16_t c = 0;
        if (lean < want - 2) c |= CTL_LEFT;
        if (lean > want + 2) c |= CTL_RIGHT;
        const double abs_err = std::abs(err);
        if (abs_err < 12 || b.speed < 120) {
            c |= CTL_ACCEL;
        } else if (abs_err > 25 && b.speed > 260) {
            c |= CTL_BRAKE;
        }
        if (!shifted_) {
            if (b.rpm > 2550 && b.gear < 5)
                c |= CTL_UP;
            else if (b.rpm < 1100 && b.gear > 0)
                c |= CTL_DOWN;
        }
        shifted_ = (c & (CTL_UP | CTL_DOWN)) != 0;
        return c;
    }

private:
    bool wander_;
    int frames_ = 0;
    bool shifted_ = false;
};

// A race on the rounded test loop against three ghosts, one per machine,
// each ridden by the test rider (the third wandering into the barrier now
// and then), with the player on Model B: set up as the countdown leaves it.
inline void set_up_race_against_test_ghosts() {
    build_loop_course(rounded_rectangle(6000, 12000, 3000, 1500, 6), 0);
    for (int k = 0; k < 3; ++k) {
        start_race();
        bikes[0].model = static_cast<int16_t>(k);
        Rider rider(k == 2);
        int n = 0;
        while (n < MAX_RUN_FRAMES && bikes[0].lap < 3) {
            current_slot = 0;
            control_word = filter_player_controls(rider.controls(0));
            ghost_runs[k][n++] = static_cast<uint8_t>(control_word);
            update_bike();
        }
        ghost_runs[k][n] = RUN_END;
    }
    for (int k = 1; k <= 3; ++k) bikes[k].model = static_cast<int16_t>(k - 1);
    bikes[0].model = 1;
    setup_race();
}

}  // namespace kvr::test
