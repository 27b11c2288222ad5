/*
 * Times the player against a reference run, place by place, where a place is a (lap, section)
 * pair. prepare rides the reference once and notes the frame of its first arrival at each place;
 * after_frame then looks up the player's places in that table as the race goes on.
 * choose_split_reference picks the run to prepare with, and the remaining functions turn splits
 * into text and log rows. prepare must come before each race, since it also clears the player's
 * progress.
 */
#include "game/splits.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "game/ghost.h"
#include "game/machines.h"
#include "game/race_rules.h"
#include "game/race_state.h"
#include "game/watch.h"
#include "os/log_file.h"

namespace kvr {

namespace {

// Forward: a later lap, or a later section of the same lap.
bool forward(std::pair<int, int> from, std::pair<int, int> to) {
    return to.first > from.first || (to.first == from.first && to.second > from.second);
}

os::LogFile& splits_log() {
    static os::LogFile log;
    return log;
}

}  // namespace

void SplitTimer::prepare(const uint8_t* run, int model) {
    reference_.clear();
    done_.clear();
    lap_splits_.clear();
    last_ = {0, 0};
    // Must exist before the race tables are changed below: its scope is what puts them back, on
    // either way out of the loop.
    const RaceTablesKeeper keeper;
    last_section = find_last_section();
    BikeState& bike = bikes[1];
    put_on_start(bike);
    bike.model = static_cast<int16_t>(model);
    std::pair<int, int> last{bike.lap, bike.section};
    int standing = 0;
    const int frames = run_frames(run);
    for (int f = 0; f < MAX_RUN_FRAMES; ++f) {
        step_ghost_run(1, run);
        const std::pair<int, int> now{bike.lap, bike.section};
        // emplace keeps the first frame: a bike that rolls back from section 4 to 3 and enters 4
        // again does not move its entry.
        if (now != last && forward(last, now)) reference_.emplace(now, f);
        last = now;
        if (bike.lap >= LAPS_TO_WIN) break;
        // With its bytes used up and the bike at rest, the run can gain no more places. Two such
        // frames in a row end the ride short of the finish.
        const bool still = bike.ghost_pos >= frames && bike.speed == 0 && bike.rpm == 0;
        standing = still ? standing + 1 : 0;
        if (standing >= 2) break;
    }
}

std::optional<Split> SplitTimer::after_frame(int frame, int16_t lap, int16_t section, uint16_t budget) {
    const std::pair<int, int> now{lap, section};
    const std::pair<int, int> before = last_;
    // Updated before the early returns, so riding backwards also moves last_ back; done_ then
    // stops a second split when the player comes forward again.
    last_ = now;
    if (now == before || !forward(before, now) || done_.count(now)) return std::nullopt;
    const auto ref = reference_.find(now);
    if (ref == reference_.end()) return std::nullopt;
    done_.insert(now);
    Split s;
    s.lap = lap;
    s.section = section;
    s.frame = frame;
    s.reference_frame = ref->second;
    // Player at frame 620, reference at 600, budget 5: 20 x 5 = 100 ticks behind.
    s.gap_ticks = static_cast<int32_t>(frame - ref->second) * budget;
    if (section == 0) lap_splits_.push_back(s);
    return s;
}

bool choose_split_reference(bool best, int player_model, std::vector<uint8_t>& run, int& model) {
    int chosen = -1, fewest = 0;
    for (int k = 0; k < 3; ++k) {
        if (!best && k != player_model) continue;
        const uint8_t* r = ghost_runs[k];
        const int n = run_frames(r);
        if (n == 0 || !is_model(bikes[k + 1].model)) continue;
        if (best) {
            // The fewest frames to the finish; a run that never finishes is
            // no "best".
            SplitTimer probe;
            probe.prepare(r, bikes[k + 1].model);
            // Lengths are compared in recorded frames, and a tie keeps the earlier slot. The
            // chosen >= 0 test is needed because fewest starts at 0.
            if (!probe.finishes() || (chosen >= 0 && n >= fewest)) continue;
        }
        fewest = n;
        chosen = k;
    }
    if (chosen < 0) return false;
    const uint8_t* r = ghost_runs[chosen];
    run.assign(r, r + run_frames(r));
    run.push_back(RUN_END);
    model = bikes[chosen + 1].model;
    return true;
}

std::string split_text(int32_t gap_ticks) {
    const uint32_t magnitude = static_cast<uint32_t>(std::abs(gap_ticks));
    char field[8] = "-\"--\"--";
    // 59999 ticks are 9 minutes 59.99 seconds, the most that fits the field's single minute digit.
    // The limit also keeps larger gaps from wrapping in the cast.
    format_time(field, static_cast<uint16_t>(std::min<uint32_t>(magnitude, 59999)));
    return std::string(gap_ticks < 0 ? "-" : "+") + field;
}

Result<void> splits_log_open(const std::string& path) {
    if (path.empty()) return success();
    if (Result<void> opened = splits_log().open(path, "splits"); !opened) return opened;
    splits_log().write("lap,section,frame,reference_frame,gap_ticks\n");
    return success();
}

void splits_log_write(const Split& s) {
    if (!splits_log().is_open()) return;
    char row[96];
    const int n = std::snprintf(row, sizeof row, "%d,%d,%d,%d,%d\n", s.lap, s.section, s.frame,
                                s.reference_frame, static_cast<int>(s.gap_ticks));
    if (n > 0) splits_log().write(std::string_view(row, static_cast<std::size_t>(n)));
}

}  // namespace kvr
