/*
 * Fills an empty league with the bundled courses and their ghosts, all under one player. Courses
 * go through check_course and ghosts are ridden again by check_run; what fails is skipped, and the
 * times stored come from that ride.
 */
#include "league/samples.h"

#include <ostream>

#include "league/codec.h"
#include "league/judge.h"

namespace kvr::league {

namespace {

// Stored as the player's token hash: not hex, so no token's hash is ever
// equal to it.
constexpr const char* NO_TOKEN = "none: the league's sample courses";

}  // namespace

// Compares the key, not the spelling, so a name that shares its key with SAMPLES_PLAYER is
// reserved too.
bool reserved_player_name(const std::string& name) { return name_key(name) == SAMPLES_PLAYER; }

void store_samples_once(Store& store, int64_t now_ms, std::ostream& log) {
    if (!store.list_courses(0, 1).empty()) return;
    // The creation doubles as the claim: a caller that gets false leaves the samples to whoever
    // made the player.
    if (!store.create_player(SAMPLES_PLAYER, NO_TOKEN, now_ms)) return;
    const std::optional<Player> player = store.player_by_token_hash(NO_TOKEN);
    if (!player) return;
    int courses = 0, runs = 0;
    for (const BundledCourse& sample : bundled_samples()) {
        const CourseCheck check = check_course(sample.course);
        if (!check.ok) continue;
        const std::string id = sha256_hex(sample.course);
        store.add_course(CourseRecord{id, sample.name, check.points, sample.course}, now_ms);
        ++courses;
        for (const RecordBlock& block : read_record(sample.record)) {
            if (!block.sound || block.frames.empty()) continue;
            const std::vector<uint8_t> run = run_of(block.frames);
            const RunCheck ride = check_run(sample.course, block.model, run);
            if (!ride.finished) continue;
            store.store_run(id, block.model, *player, run, ride.times, now_ms);
            ++runs;
        }
    }
    log << "kvr-league: stored the " << courses << " sample courses and " << runs
        << " ghosts under the player " << SAMPLES_PLAYER << std::endl;
}

}  // namespace kvr::league
