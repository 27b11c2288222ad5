#include "autopilot/autopilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/fixed_math.h"
#include "game/controls.h"
#include "game/dynamics.h"
#include "game/ghost.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/track.h"
#include "screens/race_run.h"

namespace kvr::autopilot {

namespace {

constexpr double PI = 3.14159265358979323846;
// Racing-line gates are laid across the road about this far apart (world
// units); the line is smoothed over them.
constexpr double GATE_SPACING = 150.0;
constexpr int SMOOTHING_PASSES = 2500;
constexpr double SMOOTHING_RELAXATION = 1.85;
constexpr double ROAD_HALF = ROAD_HALF_WIDTH * WORLD_SCALE;
// Full lean, and the speed loss per frame of braking while off the
// throttle (8 by the brake, 8 by the engine).
constexpr int FULL_LEAN = 32;
constexpr double BRAKING_LOSS = 16.0;
constexpr double BRAKING_SHARE = 0.85;
// The speed plan never asks for more than the fastest machine reaches.
constexpr double TOP_SPEED = 680.0;
// A frame's worth of race clock, as the default pacing gives it.
constexpr uint16_t FRAME_TICKS = 5;
// Bounds of the style search.
constexpr double GRIP_LOW = 0.40;
constexpr double GRIP_HIGH = 2.00;
constexpr int GRIP_STEPS = 7;

struct V2 {
    double x, z;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.z + b.z}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.z - b.z}; }
V2 operator*(double k, V2 a) { return {k * a.x, k * a.z}; }
double dot(V2 a, V2 b) { return a.x * b.x + a.z * b.z; }
double cross(V2 a, V2 b) { return a.x * b.z - a.z * b.x; }
double norm(V2 a) { return std::sqrt(dot(a, a)); }

V2 edge(int s, int k) { return {static_cast<double>(edge_x[s + k]), static_cast<double>(edge_z[s + k])}; }

int find_last_section() {
    int s = 0;
    while (s + 2 * EDGES_PER_POINT < TRACK_CAPACITY && edge_x[s + EDGES_PER_POINT] != END_MARK)
        s += EDGES_PER_POINT;
    return s;
}

int signed_lean(int16_t lean) { return lean <= 180 ? lean : lean - 360; }

// A gate across the road: centre c, half-width vector h towards the right
// edge; the racing line crosses it at c + a h.
struct Gate {
    V2 c, h;
    double a = 0, a_max = 0;
    V2 p{};
    double s = 0;  // distance along the racing line from gate 0
};

// A racing line through gates laid across the road of the loaded course,
// smoothed for least bending within a share of the road's width.
class Line {
public:
    explicit Line(double share) : share_(share) {
        lay_gates();
        smooth();
        measure();
    }

    double share() const { return share_; }
    int size() const { return static_cast<int>(gates_.size()); }
    const Gate& gate(int i) const { return gates_[static_cast<size_t>(wrap(i))]; }
    int wrap(int i) const { return ((i % size()) + size()) % size(); }
    double length() const { return length_; }
    // Unsigned curvature of the line at gate i (1 / radius).
    double curvature(int i) const { return curvature_[static_cast<size_t>(wrap(i))]; }

    // The gate nearest to pos, looking a little back and further ahead of
    // the last one found.
    int locate(V2 pos, int hint) const {
        int best = hint;
        double best_d = 1e300;
        for (int i = hint - 3; i <= hint + 12; ++i) {
            const V2 d2 = gate(i).p - pos;
            const double d = dot(d2, d2);
            if (d < best_d) {
                best_d = d;
                best = wrap(i);
            }
        }
        return best;
    }

    // Distance along the line of pos, near gate i (may run past the
    // line's length).
    double along(V2 pos, int i) const {
        const V2 a = gate(i).p;
        const V2 d = gate(i + 1).p - a;
        const double len = norm(d);
        const double t = len > 0 ? std::clamp(dot(pos - a, d) / (len * len), -1.0, 2.0) : 0.0;
        return gate(i).s + t * len;
    }

    // The racing line at distance s from gate 0, searching from gate i.
    V2 point_at(double s, int i) const {
        s = std::fmod(s, length_);
        if (s < 0) s += length_;
        int k = i;
        for (int guard = 0; guard <= size(); ++guard) {
            const double s0 = gate(k).s;
            const double s1 = wrap(k + 1) == 0 ? length_ : gate(k + 1).s;
            if (s >= s0 && s < s1) {
                const double t = (s - s0) / (s1 - s0);
                return gate(k).p + t * (gate(k + 1).p - gate(k).p);
            }
            ++k;
        }
        return gate(i).p;
    }

private:
    void lay_gates() {
        const int last = find_last_section();
        // The same distance from the road's edge everywhere, the corners'
        // wider cross-sections included.
        const double margin = (1.0 - share_) * ROAD_HALF;
        for (int s = 0; s <= last; s += EDGES_PER_POINT) {
            const int n = s + EDGES_PER_POINT > last ? 0 : s + EDGES_PER_POINT;
            const V2 r0 = edge(s, EDGE_ROAD_RIGHT), l0 = edge(s, EDGE_ROAD_LEFT);
            const V2 r1 = edge(n, EDGE_ROAD_RIGHT), l1 = edge(n, EDGE_ROAD_LEFT);
            const double len = norm(0.5 * (r1 + l1) - 0.5 * (r0 + l0));
            const int pieces = std::max(1, static_cast<int>(std::lround(len / GATE_SPACING)));
            for (int j = 0; j < pieces; ++j) {
                const double t = static_cast<double>(j) / pieces;
                const V2 r = r0 + t * (r1 - r0);
                const V2 l = l0 + t * (l1 - l0);
                Gate g;
                g.c = 0.5 * (r + l);
                g.h = 0.5 * (r - l);
                const double half = norm(g.h);
                g.a_max = half > margin ? (half - margin) / half : 0.0;
                g.p = g.c;
                gates_.push_back(g);
            }
        }
    }

    // Over-relaxed coordinate descent on the squared second differences of
    // the line (its bending), each point kept on its gate within the
    // allowed width.
    void smooth() {
        const int n = size();
        if (n < 5) return;
        std::vector<int> at(static_cast<size_t>(n) + 4);  // gate index of i - 2, wrapped
        for (int i = 0; i < n + 4; ++i) at[static_cast<size_t>(i)] = wrap(i - 2);
        std::vector<double> inv_hh(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double hh = dot(gates_[static_cast<size_t>(i)].h, gates_[static_cast<size_t>(i)].h);
            inv_hh[static_cast<size_t>(i)] = hh > 0 ? 1.0 / hh : 0.0;
        }
        for (int pass = 0; pass < SMOOTHING_PASSES; ++pass) {
            for (int i = 0; i < n; ++i) {
                const size_t k = static_cast<size_t>(i);
                Gate& g = gates_[k];
                const V2 near =
                    gates_[static_cast<size_t>(at[k + 1])].p + gates_[static_cast<size_t>(at[k + 3])].p;
                const V2 far =
                    gates_[static_cast<size_t>(at[k])].p + gates_[static_cast<size_t>(at[k + 4])].p;
                const V2 want = (1.0 / 6.0) * (4.0 * near - far);
                const double best = dot(want - g.c, g.h) * inv_hh[k];
                g.a = std::clamp(g.a + SMOOTHING_RELAXATION * (best - g.a), -g.a_max, g.a_max);
                g.p = g.c + g.a * g.h;
            }
        }
    }

    void measure() {
        double s = 0;
        for (int i = 0; i < size(); ++i) {
            gates_[static_cast<size_t>(i)].s = s;
            s += norm(gate(i + 1).p - gate(i).p);
        }
        length_ = s;
        for (int i = 0; i < size(); ++i) {
            const V2 a = gate(i - 2).p, b = gate(i).p, c = gate(i + 2).p;
            const double den = norm(b - a) * norm(c - b) * norm(c - a);
            curvature_.push_back(den > 0 ? std::abs(2.0 * cross(b - a, c - a)) / den : 0.0);
        }
    }

    double share_;
    std::vector<Gate> gates_;
    std::vector<double> curvature_;
    double length_ = 0;
};

// The speeds a machine is to ride along a line: corner speeds from the
// line's curvature and the machine's turn rate at full lean, and braking
// zones before them.
class SpeedPlan {
public:
    SpeedPlan(const Line& line, int model, double grip) : line_(line) {
        const double turn = FULL_LEAN * steer_gain[model] / 64.0 * PI / 180.0;  // radians per frame
        const int n = line.size();
        speed_.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double k = line.curvature(i);
            const double v = k > 1e-9 ? grip * turn / k : 1e9;  // world units per frame
            speed_[static_cast<size_t>(i)] = std::min(TOP_SPEED, 4.0 * v);
        }
        // Braking: speed^2 falls by 8 x the loss per frame for each world
        // unit ridden; the plan counts on a little less than the full loss.
        for (int round = 0; round < 2; ++round) {
            for (int i = n - 1; i >= 0; --i) {
                const double d = norm(line.gate(i + 1).p - line.gate(i).p);
                const double next = speed_[static_cast<size_t>(line.wrap(i + 1))];
                double& here = speed_[static_cast<size_t>(i)];
                here = std::min(here, std::sqrt(next * next + 8.0 * BRAKING_SHARE * BRAKING_LOSS * d));
            }
        }
    }

    // Planned speed over the next few gates.
    double target(int i) const { return std::min({at(i), at(i + 1), at(i + 2)}); }

private:
    double at(int i) const { return speed_[static_cast<size_t>(line_.wrap(i))]; }
    const Line& line_;
    std::vector<double> speed_;
};

// Speed gained in one frame at full throttle in gear g, or lost when the
// engine is over the limit there.
double acceleration(int model, int gear, int16_t speed) {
    const int16_t r = gear_ratio[model][gear];
    const int32_t rpm = static_cast<int32_t>(speed) * r / 8;
    if (rpm >= RPM_LIMIT) return -8.0;
    return torque[model][gear][rpm / TORQUE_BAND_WIDTH] * 8.0 / r;
}

class Rider {
public:
    Rider(const Line& line, const SpeedPlan& speeds, int model, const Style& style)
        : line_(line), speeds_(speeds), model_(model), style_(style) {}

    uint16_t keys(const BikeState& b) {
        const V2 pos{static_cast<double>(b.pos_x), static_cast<double>(b.pos_z)};
        gate_ = line_.locate(pos, gate_);
        const double v = b.speed / 4.0;
        uint16_t keys = 0;

        // Lean: pure pursuit of a point on the line ahead. The bike moves
        // along its whole-degree heading.
        const double reach = std::max(350.0, style_.lookahead * v);
        const V2 aim = line_.point_at(line_.along(pos, gate_) + reach, gate_);
        const V2 forward{SineTable[b.heading] / 16384.0, SineTable[b.heading + 90] / 16384.0};
        const V2 to = aim - pos;
        const double dist = std::max(1.0, norm(to));
        const double left = cross(forward, to) / dist;  // sine of the angle, left positive
        const double rate = v * 2.0 * left / dist;      // radians per frame
        const double per_lean = steer_gain[model_] / 64.0 * PI / 180.0;
        const double want = std::clamp(rate / per_lean, -double(FULL_LEAN), double(FULL_LEAN));
        const int lean = signed_lean(b.lean);
        if (want > lean + 2)
            keys |= CTL_LEFT;
        else if (want < lean - 2)
            keys |= CTL_RIGHT;

        // Speed: throttle up to the plan, coast just above it, brake beyond.
        const double target = speeds_.target(gate_);
        if (b.speed > target + 12)
            keys |= CTL_BRAKE;
        else if (b.speed < target)
            keys |= CTL_ACCEL;

        // Gears: one press toward the gear that pulls hardest at this speed,
        // released for a frame before the next.
        if (!pressed_) {
            int best = b.gear;
            double best_accel = acceleration(model_, b.gear, b.speed);
            for (int g = 0; g < GEAR_COUNT; ++g) {
                const double a = acceleration(model_, g, b.speed);
                if (a > best_accel + 0.01) {
                    best = g;
                    best_accel = a;
                }
            }
            if (best > b.gear)
                keys |= CTL_UP;
            else if (best < b.gear)
                keys |= CTL_DOWN;
        }
        pressed_ = (keys & (CTL_UP | CTL_DOWN)) != 0;
        return keys;
    }

private:
    const Line& line_;
    const SpeedPlan& speeds_;
    int model_;
    Style style_;
    int gate_ = 0;
    bool pressed_ = false;
};

bool off_road(const BikeState& b) {
    const int s = b.section;
    const int n = s + EDGES_PER_POINT > last_section ? 0 : s + EDGES_PER_POINT;
    return turn_sign(edge_x[s], edge_z[s], edge_x[n], edge_z[n], b.pos_x, b.pos_z) < 0 ||
           turn_sign(edge_x[s + 1], edge_z[s + 1], edge_x[n + 1], edge_z[n + 1], b.pos_x, b.pos_z) > 0;
}

// A barrier stops the bike dead from any speed; braking alone takes off at
// most 17 a frame.
bool hit_barrier(int16_t before, int16_t after) { return after == 0 && before > 17; }

}  // namespace

struct Autopilot::Lines {
    std::vector<std::unique_ptr<Line>> all;
    const Line& get(double share) {
        for (const auto& l : all) {
            if (l->share() == share) return *l;
        }
        all.push_back(std::make_unique<Line>(share));
        return *all.back();
    }
};

Autopilot::Autopilot() : lines_(std::make_unique<Lines>()) {}
Autopilot::~Autopilot() = default;

Ride Autopilot::ride(int model, int slot, const Style& style, int frame_limit) {
    Ride out;
    // The race's own set-up: every bike on the start pose.
    setup_race();
    race_clock = 0;
    BikeState& b = bikes[slot];
    b.model = static_cast<int16_t>(model);
    const Line& line = lines_->get(style.line);
    const SpeedPlan speeds(line, model, style.grip);
    Rider rider(line, speeds, model, style);
    for (int frame = 0; frame < frame_limit; ++frame) {
        race_clock = static_cast<uint16_t>(race_clock + FRAME_TICKS);
        const uint16_t held = rider.keys(b);
        current_slot = slot;
        control_word = filter_player_controls(held);
        const int16_t before = b.speed;
        const int16_t lap_before = b.lap;
        update_bike();
        out.bytes.push_back(static_cast<uint8_t>(control_word & 0xFF));
        if (hit_barrier(before, b.speed)) {
            ++out.barrier_hits;
            return out;
        }
        if (off_road(b)) ++out.offroad_frames;
        if (b.lap > lap_before && b.lap >= 1 && b.lap <= 3) out.lap_frames[b.lap - 1] = frame + 1;
        if (b.lap == 3) {
            out.finished = true;
            break;
        }
    }
    for (int k = 2; k > 0; --k) out.lap_frames[k] -= out.lap_frames[k - 1];
    return out;
}

Ride Autopilot::best_ride(int model, int slot, double margin, int frame_limit, std::string& report) {
    static constexpr double LINES[] = {0.8, 0.6};
    static constexpr double LOOKAHEADS[] = {8.0, 12.0, 16.0};
    auto clean = [](const Ride& r) { return r.finished && r.barrier_hits == 0; };
    Ride best;
    Style best_style;
    int tried = 0;
    for (double line : LINES) {
        for (double look : LOOKAHEADS) {
            // The fastest grip that rides without hitting a barrier, by
            // bisection. A ride is cut short once it is no faster than the
            // best so far: it cannot win, and it did not crash.
            double lo = GRIP_LOW, hi = GRIP_HIGH;
            for (int step = 0; step < GRIP_STEPS; ++step) {
                const double grip = 0.5 * (lo + hi);
                const Style style{grip, line, look};
                Ride r = ride(model, slot, style, best.finished ? best.frames() - 1 : frame_limit);
                ++tried;
                if (clean(r)) {
                    best = r;
                    best_style = style;
                }
                if (r.barrier_hits == 0)
                    lo = grip;
                else
                    hi = grip;
            }
        }
    }
    char text[240];
    if (!best.finished) {
        std::snprintf(text, sizeof text, "no clean ride in %d tries", tried);
        report = text;
        return best;
    }
    // The ghost rides the best style with less grip, slower by about
    // `margin` of the best time, so that a good player can beat it: the
    // grip is bisected for the fastest clean ride that is no faster than
    // that.
    const int wanted = static_cast<int>(best.frames() * (1.0 + margin) + 0.5);
    Ride ghost = best;
    Style ghost_style = best_style;
    double lo = GRIP_LOW, hi = best_style.grip;
    for (int step = 0; step < GRIP_STEPS; ++step) {
        Style style = best_style;
        style.grip = 0.5 * (lo + hi);
        Ride r = ride(model, slot, style, frame_limit);
        ++tried;
        if (clean(r) && r.frames() >= wanted) {
            if (ghost.frames() < wanted || r.frames() < ghost.frames()) {
                ghost = r;
                ghost_style = style;
            }
            lo = style.grip;
        } else {
            hi = style.grip;
        }
    }
    std::snprintf(text, sizeof text,
                  "best %d frames (grip %.2f, line %.1f, lookahead %.0f); ghost %d frames "
                  "(grip %.2f, %+.1f%%); %d rides",
                  best.frames(), best_style.grip, best_style.line, best_style.lookahead, ghost.frames(),
                  ghost_style.grip, 100.0 * (ghost.frames() - best.frames()) / best.frames(), tried);
    report = text;
    return ghost;
}

ReplayCheck replay_ghosts() {
    ReplayCheck out;
    setup_race();
    race_clock = 0;
    for (int k = 0; k < 3; ++k) {
        out.frames[k] = run_frames(ghost_runs[k]);
        out.finish_frame[k] = -1;
    }
    const int frames = std::max({out.frames[0], out.frames[1], out.frames[2]});
    for (int frame = 0; frame <= frames; ++frame) {
        race_clock = static_cast<uint16_t>(race_clock + FRAME_TICKS);
        int16_t before[3];
        for (int k = 0; k < 3; ++k) before[k] = bikes[k + 1].speed;
        step_rivals();
        for (int k = 0; k < 3; ++k) {
            const BikeState& b = bikes[k + 1];
            if (frame == 0) out.first_lap[k] = b.lap;
            if (frame < out.frames[k] && hit_barrier(before[k], b.speed)) ++out.barrier_hits[k];
            if (b.lap == 3 && out.finish_frame[k] < 0) out.finish_frame[k] = frame;
            if (frame == out.frames[k] - 1) out.lap_after_end[k] = b.lap;
        }
    }
    return out;
}

}  // namespace kvr::autopilot
