// Ghost runs: recording, replay through the dynamics, the record file with
// its validation and safe replacement, and the race trace.
#include "game/ghost.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "game/controls.h"
#include "game/course_file.h"
#include "game/dynamics.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/trace.h"
#include "game/track.h"
#include "host/backend.h"
#include "host/headless.h"
#include "host/machine.h"
#include "host/script.h"
#include "platform/dos_files.h"
#include "platform/video.h"
#include "screens/picture.h"
#include "screens/save_prompt.h"
#include "support/bytes.h"
#include "support/e2e.h"
#include "support/flow_course.h"
#include "support/play_directory.h"
#include "support/race_course.h"

using namespace kvr;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs each test in a fresh current directory, with the program-start race
// state, the rounded-rectangle course and the record file name
// "OVAL    .rec" as the selection screen builds it.
class GhostTest : public test::PlayDirectoryTest {
protected:
    void SetUp() override {
        PlayDirectoryTest::SetUp();
        unload_course();
        test::build_loop_course(test::rounded_rectangle(6000, 12000, 3000, 1500, 6), 0);
        test::start_race();
        std::strcpy(record_file_name, "OVAL    .rec");
    }

    static Bytes read_bytes(const std::string& name) {
        const std::string s = test::read_file(name);
        return Bytes(s.begin(), s.end());
    }
    static void write_bytes(const std::string& name, const Bytes& b) {
        test::write_file(name, std::string(b.begin(), b.end()));
    }
    // One record-file block.
    static Bytes block(uint16_t model, uint16_t n, const Bytes& run) {
        Bytes b = {static_cast<uint8_t>(model), static_cast<uint8_t>(model >> 8), static_cast<uint8_t>(n),
                   static_cast<uint8_t>(n >> 8)};
        test::append(b, run);
        return b;
    }
    static Bytes sound_run(int frames, uint8_t byte) {
        Bytes r(static_cast<size_t>(frames), byte);
        r.push_back(RUN_END);
        return r;
    }
    static Bytes run_of(int k) { return Bytes(ghost_runs[k], ghost_runs[k] + run_frames(ghost_runs[k]) + 1); }
};

// A recorded race: the player's state after every frame.
struct RecordedRace {
    std::vector<BikeState> states;
};

// Rides a race as the frame loop does: pace (the clock advances), read the
// controls, move the player, record the frame, step the rivals; until lap 3
// or the frame limit. The recording is terminated at the end.
RecordedRace ride_race(int16_t model, bool wander) {
    test::start_race();
    bikes[0].model = model;
    test::Rider rider(wander);
    RecordedRace race;
    while (frame_count < MAX_RUN_FRAMES && bikes[0].lap < 3) {
        race_clock = static_cast<uint16_t>(race_clock + 5);
        current_slot = 0;
        control_word = rider.controls(0);
        update_bike();
        record_frame();
        race.states.push_back(bikes[0]);
        step_rivals();
    }
    end_recording();
    return race;
}

void expect_same_state(const BikeState& ghost, const BikeState& rec, size_t frame) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    ASSERT_EQ(ghost.pos_x, rec.pos_x);
    ASSERT_EQ(ghost.pos_y, rec.pos_y);
    ASSERT_EQ(ghost.pos_z, rec.pos_z);
    ASSERT_EQ(ghost.heading_fine, rec.heading_fine);
    ASSERT_EQ(ghost.heading, rec.heading);
    ASSERT_EQ(ghost.lean, rec.lean);
    ASSERT_EQ(ghost.model, rec.model);
    ASSERT_EQ(ghost.speed, rec.speed);
    ASSERT_EQ(ghost.rpm, rec.rpm);
    ASSERT_EQ(ghost.gear, rec.gear);
    ASSERT_EQ(ghost.section, rec.section);
    ASSERT_EQ(ghost.lap, rec.lap);
    ASSERT_EQ(ghost.applied_control, rec.applied_control);
    // Lap clocks survive from race to race; only entries 0..lap are
    // this race's.
    for (int n = 0; n <= rec.lap && n < LAP_CLOCK_ENTRIES; ++n)
        ASSERT_EQ(ghost.lap_clock[n], rec.lap_clock[n]);
}

TEST_F(GhostTest, SavedRunsReplayAsGhostsThatRetraceThemExactly) {
    // One race per machine, each stored as that machine's ghost, then the
    // file is written, the memory wiped and the file read back.
    RecordedRace races[3];
    for (int16_t m = 0; m < 3; ++m) {
        races[m] = ride_race(m, /*wander=*/true);
        ASSERT_EQ(bikes[0].lap, 3) << "the rider finishes the race";
        ASSERT_LT(frame_count, MAX_RUN_FRAMES);
        store_recording();
    }
    ASSERT_EQ(save_record_file(), 0);
    std::memset(ghost_runs, 0x11, sizeof ghost_runs);
    bikes[1].model = bikes[2].model = bikes[3].model = 1;
    ASSERT_EQ(load_record_file(), RECORD_FILE_OK);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(bikes[k].model, k - 1);

    // The three ghosts race together while the player stands still.
    test::start_race();
    bikes[0].model = 1;
    size_t longest = 0;
    for (const auto& r : races) longest = std::max(longest, r.states.size());
    for (size_t f = 0; f < longest + 100; ++f) {
        race_clock = static_cast<uint16_t>(race_clock + 5);
        current_slot = 0;
        control_word = 0;
        update_bike();
        step_rivals();
        for (int m = 0; m < 3; ++m) {
            const BikeState& ghost = bikes[m + 1];
            const auto& states = races[m].states;
            if (f < states.size()) {
                expect_same_state(ghost, states[f], f);
                ASSERT_EQ(ghost.ghost_pos, f + 1);
            } else {
                // After its run: braking and upright, parked past the line.
                EXPECT_EQ(ghost.ghost_pos, states.size());
                EXPECT_EQ(ghost.lap, 3);
                EXPECT_NE(ghost.applied_control & CTL_BRAKE, 0);
            }
        }
        if (::testing::Test::HasFatalFailure()) return;
    }
    for (int m = 0; m < 3; ++m) EXPECT_EQ(bikes[m + 1].speed, 0);
}

TEST_F(GhostTest, EmptyRunsStandStillOnTheStartLine) {
    for (int f = 0; f < 200; ++f) step_rivals();
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(bikes[k].pos_x, StartPose.x);
        EXPECT_EQ(bikes[k].pos_z, StartPose.z);
        EXPECT_EQ(bikes[k].lap, -1);
        EXPECT_EQ(bikes[k].section, last_section);
        EXPECT_EQ(bikes[k].ghost_pos, 0);
        EXPECT_EQ(bikes[k].applied_control, CTL_BRAKE);
    }
}

TEST_F(GhostTest, ARunThatEndsWhileLeaningBrakesAndStraightensUp) {
    struct Case {
        uint16_t steer;
        int16_t lean_at_end;
    };
    const Case cases[] = {{CTL_LEFT, 32}, {CTL_RIGHT, 328}};
    for (const Case& c : cases) {
        test::start_race();
        // 30 frames of throttle, then 10 of steering: the run ends leaning.
        uint8_t* run = ghost_runs[1];
        int n = 0;
        for (; n < 30; ++n) run[n] = CTL_ACCEL;
        for (; n < 40; ++n) run[n] = static_cast<uint8_t>(CTL_ACCEL | c.steer);
        run[n] = RUN_END;
        for (int f = 0; f < 40; ++f) step_rivals();
        BikeState& b = bikes[2];
        ASSERT_EQ(b.lean, c.lean_at_end);
        ASSERT_GT(b.speed, 0);
        int16_t lean = b.lean;
        int16_t last_x = 0, last_z = 0;
        int stopped_frames = 0;
        for (int f = 0; f < 80; ++f) {
            step_rivals();
            EXPECT_EQ(b.ghost_pos, 40);
            EXPECT_NE(b.applied_control & CTL_BRAKE, 0);
            // Back toward upright by 4 degrees per frame, then held there.
            if (c.steer == CTL_LEFT)
                lean = static_cast<int16_t>(std::max(0, lean - 4));
            else
                lean = static_cast<int16_t>(std::min(360, lean + 4));
            EXPECT_EQ(b.lean, lean) << "frame " << f;
            if (b.speed == 0) {
                if (stopped_frames++ > 0) {
                    EXPECT_EQ(b.pos_x, last_x);
                    EXPECT_EQ(b.pos_z, last_z);
                }
                last_x = b.pos_x;
                last_z = b.pos_z;
            }
        }
        EXPECT_GT(stopped_frames, 10);
    }
}

TEST_F(GhostTest, ARunWithoutTerminatorStopsAtTheEndOfTheBuffer) {
    std::memset(ghost_runs[0], CTL_ACCEL | CTL_LEFT, MAX_RUN_BYTES);
    for (int f = 0; f < MAX_RUN_FRAMES; ++f) step_rivals();
    EXPECT_EQ(bikes[1].ghost_pos, MAX_RUN_FRAMES);
    EXPECT_EQ(bikes[1].applied_control, CTL_ACCEL | CTL_LEFT);
    // The byte after 9499 frames is taken as the end of the run.
    step_rivals();
    EXPECT_EQ(bikes[1].applied_control, CTL_BRAKE | CTL_RIGHT);
    for (int f = 0; f < 50; ++f) step_rivals();
    EXPECT_EQ(bikes[1].ghost_pos, MAX_RUN_FRAMES);
    EXPECT_EQ(bikes[1].applied_control, CTL_BRAKE);
}

TEST_F(GhostTest, RecordingHoldsAtMost9499FramesAndItsTerminator) {
    control_word = CTL_ACCEL | CTL_ESC;  // only the low byte is recorded
    for (int f = 0; f < MAX_RUN_BYTES + 10; ++f) record_frame();
    EXPECT_EQ(frame_count, MAX_RUN_FRAMES);
    end_recording();
    EXPECT_EQ(recording[0], CTL_ACCEL);
    EXPECT_EQ(recording[MAX_RUN_FRAMES - 1], CTL_ACCEL);
    EXPECT_EQ(recording[MAX_RUN_FRAMES], RUN_END);
    EXPECT_EQ(run_frames(recording), MAX_RUN_FRAMES);

    frame_count = 3;
    end_recording();
    EXPECT_EQ(run_frames(recording), 3);
}

TEST_F(GhostTest, ThreeEmptyRunsMakeA15ByteFile) {
    ASSERT_EQ(save_record_file(), 0);
    EXPECT_EQ(read_bytes("OVAL.rec"), (Bytes{0, 0, 0, 0, 0x80, 1, 0, 0, 0, 0x80, 2, 0, 0, 0, 0x80}));
    EXPECT_FALSE(fs::exists("OVAL    .rec"));

    // Read back with other models: the file's models are taken.
    write_bytes("OVAL.rec", Bytes{2, 0, 0, 0, 0x80, 0, 0, 0, 0, 0x80, 1, 0, 0, 0, 0x80});
    std::memset(ghost_runs, CTL_ACCEL, sizeof ghost_runs);
    EXPECT_EQ(load_record_file(), RECORD_FILE_OK);
    EXPECT_EQ(bikes[1].model, 2);
    EXPECT_EQ(bikes[2].model, 0);
    EXPECT_EQ(bikes[3].model, 1);
    for (auto& run : ghost_runs) EXPECT_EQ(run[0], RUN_END);
}

TEST_F(GhostTest, A9499FrameRunIsStoredAsA9500BytePayload) {
    const Bytes longest = sound_run(MAX_RUN_FRAMES, CTL_ACCEL | CTL_UP);
    std::memcpy(ghost_runs[1], longest.data(), longest.size());
    ASSERT_EQ(save_record_file(), 0);
    const Bytes file = read_bytes("OVAL.rec");
    ASSERT_EQ(file.size(), 5u + (4u + 9500u) + 5u);
    EXPECT_EQ(file[7], 9499 & 0xFF);
    EXPECT_EQ(file[8], 9499 >> 8);
    EXPECT_EQ(file[9 + 9498], CTL_ACCEL | CTL_UP);
    EXPECT_EQ(file[9 + 9499], RUN_END);

    std::memset(ghost_runs, 0, sizeof ghost_runs);
    EXPECT_EQ(load_record_file(), RECORD_FILE_OK);
    EXPECT_EQ(run_of(1), longest);
    EXPECT_EQ(ghost_runs[0][0], RUN_END);
    EXPECT_EQ(ghost_runs[2][0], RUN_END);
}

TEST_F(GhostTest, UnsoundBlocksAreReadAsEmptyRunsAndKeepTheSlotsModel) {
    const Bytes good1 = sound_run(5, CTL_ACCEL);
    const Bytes good3 = sound_run(7, CTL_BRAKE);
    struct Case {
        const char* what;
        Bytes file;
        bool keep1, keep3;  // whether blocks 1 and 3 survive; block 2 never does
    };
    Bytes inner_end = sound_run(6, CTL_ACCEL);
    inner_end[2] = RUN_END;
    Bytes no_end = sound_run(6, CTL_ACCEL);
    no_end.back() = CTL_ACCEL;
    const Bytes too_long = sound_run(9500, CTL_ACCEL);
    auto file = [&](const Bytes& middle) {
        Bytes f = block(2, 5, good1);
        f.insert(f.end(), middle.begin(), middle.end());
        const Bytes b3 = block(0, 7, good3);
        f.insert(f.end(), b3.begin(), b3.end());
        return f;
    };
    auto cut = [](Bytes f, size_t size) {
        f.resize(size);
        return f;
    };
    const Case cases[] = {
        {"length above 9499", file(block(1, 9500, too_long)), true, true},
        {"last byte not the terminator", file(block(1, 6, no_end)), true, true},
        {"terminator inside the run", file(block(1, 6, inner_end)), true, true},
        {"model 3", file(block(3, 6, sound_run(6, CTL_ACCEL))), true, true},
        {"model 0xFFFF", file(block(0xFFFF, 6, sound_run(6, CTL_ACCEL))), true, true},
        {"ends inside the second run", cut(file(block(1, 6, sound_run(6, CTL_ACCEL))), 10 + 4 + 3), true,
         false},
        {"ends inside the second header", cut(file(block(1, 6, sound_run(6, CTL_ACCEL))), 10 + 3), true,
         false},
        {"length 65535 and a short file", file(block(1, 0xFFFF, sound_run(6, CTL_ACCEL))), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_bytes("OVAL.rec", c.file);
        std::memset(ghost_runs, CTL_LEFT, sizeof ghost_runs);
        bikes[1].model = 1;
        bikes[2].model = 2;
        bikes[3].model = 1;
        EXPECT_EQ(load_record_file(), RECORD_FILE_DAMAGED);
        EXPECT_EQ(run_of(0), good1);
        EXPECT_EQ(bikes[1].model, 2);
        EXPECT_EQ(ghost_runs[1][0], RUN_END);
        EXPECT_EQ(bikes[2].model, 2) << "a refused block leaves the model";
        if (c.keep3) {
            EXPECT_EQ(run_of(2), good3);
            EXPECT_EQ(bikes[3].model, 0);
        } else {
            EXPECT_EQ(ghost_runs[2][0], RUN_END);
            EXPECT_EQ(bikes[3].model, 1);
        }
    }
    // A bad first block alone, and an empty file.
    write_bytes("OVAL.rec", Bytes{9, 0, 1, 0, 0x80});
    EXPECT_EQ(load_record_file(), RECORD_FILE_DAMAGED);
    for (auto& run : ghost_runs) EXPECT_EQ(run[0], RUN_END);
    write_bytes("OVAL.rec", Bytes{});
    EXPECT_EQ(load_record_file(), RECORD_FILE_DAMAGED);
    for (auto& run : ghost_runs) EXPECT_EQ(run[0], RUN_END);
}

TEST_F(GhostTest, AMissingFileGivesThreeEmptyRunsAndKeepsTheModels) {
    std::memset(ghost_runs, CTL_ACCEL, sizeof ghost_runs);
    bikes[1].model = 2;
    bikes[2].model = 2;
    bikes[3].model = 0;
    EXPECT_EQ(load_record_file(), RECORD_FILE_MISSING);
    for (auto& run : ghost_runs) EXPECT_EQ(run[0], RUN_END);
    EXPECT_EQ(bikes[1].model, 2);
    EXPECT_EQ(bikes[2].model, 2);
    EXPECT_EQ(bikes[3].model, 0);

    record_file_name[0] = 0;  // no course chosen: nothing to read or write
    EXPECT_EQ(load_record_file(), RECORD_FILE_MISSING);
    EXPECT_EQ(save_record_file(), -1);
}

TEST_F(GhostTest, TheFileIsFoundWithoutRegardToCaseAndReplacedInPlace) {
    write_bytes("oval.REC", block(0, 2, sound_run(2, CTL_ACCEL)));
    EXPECT_EQ(load_record_file(), RECORD_FILE_DAMAGED);  // blocks 2 and 3 are missing
    EXPECT_EQ(run_of(0), sound_run(2, CTL_ACCEL));

    ASSERT_EQ(save_record_file(), 0);
    EXPECT_FALSE(fs::exists("OVAL.rec") && fs::exists("oval.REC") && !fs::equivalent("OVAL.rec", "oval.REC"))
        << "no second file beside the old one";
    EXPECT_EQ(read_bytes("oval.REC").size(), 4u + 3u + 5u + 5u);
    int files = 0;
    for (const auto& e : fs::directory_iterator(".")) files += e.path().filename() != "." ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(GhostTest, AJapaneseCourseNameGivesAUtf8FileName) {
    // "コース" as the selection screen builds it, in Shift-JIS.
    std::strcpy(record_file_name, "\x83\x52\x81\x5b\x83\x58  .rec");
    ASSERT_EQ(save_record_file(), 0);
    EXPECT_EQ(read_bytes("\xe3\x82\xb3\xe3\x83\xbc\xe3\x82\xb9.rec").size(), 15u);
    EXPECT_EQ(load_record_file(), RECORD_FILE_OK);
}

// A write that stops after `budget` bytes in all.
size_t write_budget = 0;
size_t short_write(size_t size) {
    const size_t n = std::min(size, write_budget);
    write_budget -= n;
    return n;
}

TEST_F(GhostTest, AFailedSaveKeepsTheOldFile) {
    const Bytes old = {0, 0, 0, 0, 0x80, 1, 0, 1, 0, CTL_ACCEL, 0x80, 2, 0, 0, 0, 0x80};
    enum class Failure { ReadOnly, WriteStops };
    for (Failure failure : {Failure::ReadOnly, Failure::WriteStops}) {
        SCOPED_TRACE(failure == Failure::ReadOnly ? "read-only" : "write stops");
        if (fs::exists("OVAL.rec")) fs::permissions("OVAL.rec", fs::perms::owner_all);
        write_bytes("OVAL.rec", old);
        if (failure == Failure::ReadOnly) {
            // Kept as MS-DOS keeps a file with the read-only attribute.
            fs::permissions("OVAL.rec",
                            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        } else {
            write_budget = 20;
            file_write_fn = short_write;
        }
        std::memcpy(ghost_runs[2], sound_run(50, CTL_ACCEL).data(), 51);
        EXPECT_EQ(save_record_file(), -1);
        file_write_fn = default_file_write;
        EXPECT_EQ(read_bytes("OVAL.rec"), old);
        EXPECT_EQ(run_frames(ghost_runs[2]), 50) << "the run in memory is kept";
        int files = 0;
        for (const auto& e : fs::directory_iterator(".")) files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1) << "no temporary file is left behind";
    }
}

TEST_F(GhostTest, ARecordFileThatCannotBeReadIsNeverReplaced) {
    // Neither a directory nor a FIFO of that name is opened; the runs read
    // as empty, and a save would destroy whatever the name holds.
    fs::create_directory("OVAL.rec");
    EXPECT_EQ(load_record_file(), RECORD_FILE_UNREADABLE);
    std::memcpy(ghost_runs[1], sound_run(9, CTL_ACCEL).data(), 10);
    EXPECT_EQ(save_record_file(), -1);
    EXPECT_TRUE(fs::is_directory("OVAL.rec"));
    fs::remove("OVAL.rec");
    ASSERT_EQ(mkfifo("OVAL.rec", 0644), 0);
    EXPECT_EQ(load_record_file(), RECORD_FILE_UNREADABLE);
    EXPECT_EQ(ghost_runs[1][0], RUN_END);
    EXPECT_EQ(save_record_file(), -1);
    EXPECT_TRUE(fs::is_fifo("OVAL.rec"));
}

TEST_F(GhostTest, ARunStoredByAnotherGameMeanwhileIsKept) {
    const Bytes a = sound_run(5, CTL_ACCEL), b = sound_run(6, CTL_BRAKE), c = sound_run(7, CTL_LEFT);
    Bytes file = block(0, 5, a);
    for (const Bytes& more : {block(1, 0, {RUN_END}), block(2, 0, {RUN_END})})
        file.insert(file.end(), more.begin(), more.end());
    write_bytes("OVAL.rec", file);
    ASSERT_EQ(load_record_file(), RECORD_FILE_OK);
    // Another game stores a Model B run; this one then a Model C run.
    Bytes theirs = block(0, 5, a);
    for (const Bytes& more : {block(1, 6, b), block(2, 0, {RUN_END})})
        theirs.insert(theirs.end(), more.begin(), more.end());
    write_bytes("OVAL.rec", theirs);
    std::memcpy(ghost_runs[2], c.data(), c.size());
    ASSERT_EQ(save_record_file(), 0);
    Bytes both = block(0, 5, a);
    for (const Bytes& more : {block(1, 6, b), block(2, 7, c)})
        both.insert(both.end(), more.begin(), more.end());
    EXPECT_EQ(read_bytes("OVAL.rec"), both);
    // This game's own change stays its own: a second save writes it again.
    ASSERT_EQ(save_record_file(), 0);
    EXPECT_EQ(read_bytes("OVAL.rec"), both);
}

TEST_F(GhostTest, ARunIsNotStoredOnceItsCourseFileHoldsAnotherCourse) {
    test::save_editor_course(test::flow_course_points(), "OVAL.kvr");
    std::strcpy(course_file_name, "OVAL    .KVR");
    ASSERT_EQ(load_course(), 0);
    ASSERT_EQ(load_record_file(), RECORD_FILE_MISSING);
    std::memcpy(ghost_runs[1], sound_run(9, CTL_ACCEL).data(), 10);
    ASSERT_EQ(save_record_file(), 0);
    const Bytes saved = read_bytes("OVAL.rec");
    // Another game's editor puts a different course under the name.
    test::write_file("OVAL.kvr", test::read_file("OVAL.kvr") + "x");
    std::memcpy(ghost_runs[1], sound_run(8, CTL_ACCEL).data(), 9);
    EXPECT_EQ(save_record_file(), -1);
    EXPECT_EQ(read_bytes("OVAL.rec"), saved);
}

TEST_F(GhostTest, AFasterSecondRunReplacesOnlyItsMachinesBlock) {
    // First race with Model C, wandering, then a cleaner and faster one.
    ride_race(2, /*wander=*/true);
    store_recording();
    const Bytes other0 = sound_run(3, CTL_ACCEL), other1 = sound_run(4, CTL_BRAKE);
    std::memcpy(ghost_runs[0], other0.data(), other0.size());
    std::memcpy(ghost_runs[1], other1.data(), other1.size());
    ASSERT_EQ(save_record_file(), 0);
    const Bytes first = read_bytes("OVAL.rec");
    const int slow = run_frames(ghost_runs[2]);

    ride_race(2, /*wander=*/false);
    const int fast = frame_count;
    ASSERT_LT(fast, slow);
    store_recording();
    ASSERT_EQ(save_record_file(), 0);
    const Bytes second = read_bytes("OVAL.rec");
    const size_t head = (4 + 4) + (4 + 5);  // blocks 1 and 2
    ASSERT_EQ(second.size(), head + 4 + fast + 1u);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + head, second.begin()));
    EXPECT_EQ(second[head], 2);
    EXPECT_EQ(second[head + 2] | (second[head + 3] << 8), fast);
    EXPECT_TRUE(std::equal(recording, recording + fast + 1, second.begin() + head + 4));
}

TEST_F(GhostTest, AStoredRunRidesWithTheMachineItWasRecordedOn) {
    // A loaded file gave slot 1 (the Model A ghost) model 2; a Model A run
    // stored there replays as Model A.
    bikes[1].model = 2;
    bikes[0].model = 0;
    frame_count = 0;
    control_word = CTL_ACCEL;
    record_frame();
    end_recording();
    store_recording();
    EXPECT_EQ(bikes[1].model, 0);
    EXPECT_EQ(run_of(0), (Bytes{CTL_ACCEL, RUN_END}));
}

// Answers the save prompt with the keys of a headless script.
class SavePromptTest : public GhostTest {
protected:
    void TearDown() override {
        host::remove_backend();
        GhostTest::TearDown();
    }
    // Runs save_prompt with the script; false when the script ran out (the
    // prompt did not end).
    bool answer(const std::string& script_text) {
        host::remove_backend();
        auto parsed = host::parse_script(script_text);
        EXPECT_TRUE(parsed.ok()) << parsed.error().message;
        host::Script script = parsed.ok() ? std::move(*parsed) : host::Script{};
        // The prompt returns on the press of RETURN: a key left held by the
        // case before must not reach this one.
        for (int code = 0; code < 0x80; ++code) host::set_key_held(static_cast<uint8_t>(code), false);
        host::clear_typed_keys();
        host::install_backend(host::make_headless_backend(std::move(script), 0));
        graphics_start();
        for (int page = 0; page < 2; ++page) {
            set_draw_page(page);
            clear_draw_page(1);  // the results picture underneath
        }
        try {
            save_prompt();
        } catch (const host::QuitRequest&) {
            return false;
        }
        return true;
    }
};

TEST_F(SavePromptTest, YesStoresTheRunOfThePlayersMachineAndWritesTheFile) {
    struct Case {
        const char* keys;
        bool saved;
    };
    const Case cases[] = {
        {"tap RETURN\n", true},
        {"tap RIGHT\ntap RETURN\n", false},
        {"tap KP4\ntap RETURN\n", false},
        {"tap LEFT\ntap RIGHT\ntap RETURN\n", true},
        {"tap ESC\ntap SPACE\ntap RETURN\n", true},  // ESC means nothing here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        fs::remove("OVAL.rec");
        std::memcpy(ghost_runs[1], sound_run(2, CTL_BRAKE).data(), 3);
        bikes[0].model = 1;
        frame_count = 0;
        control_word = CTL_ACCEL;
        for (int f = 0; f < 6; ++f) record_frame();
        end_recording();
        ASSERT_TRUE(answer(c.keys));
        if (c.saved) {
            EXPECT_EQ(run_of(1), sound_run(6, CTL_ACCEL));
            const Bytes file = read_bytes("OVAL.rec");
            ASSERT_EQ(file.size(), 5u + 11u + 5u);
            EXPECT_EQ(Bytes(file.begin() + 5, file.begin() + 16), block(1, 6, sound_run(6, CTL_ACCEL)));
        } else {
            EXPECT_EQ(run_of(1), sound_run(2, CTL_BRAKE));
            EXPECT_FALSE(fs::exists("OVAL.rec"));
        }
    }
}

TEST_F(SavePromptTest, DrawsTheQuestionWithTheSelectedAnswerHighlighted) {
    const uint8_t first_page = page_toggle;
    ASSERT_TRUE(answer("wait 5\nshot yes.png\ntap RIGHT\nwait 5\nshot no.png\ntap RETURN\n"));
    // Two pictures, each on the other page: yes, then no.
    EXPECT_EQ(page_toggle, first_page);
    test::Image yes, no;
    ASSERT_TRUE(test::load_png("yes.png", yes));
    ASSERT_TRUE(test::load_png("no.png", no));
    // The box: frame colour 7 (white) at its corner, fill 9 inside, the
    // results picture (colour 1) just outside.
    const auto px = [](const test::Image& img, int x, int y) {
        const size_t i = (static_cast<size_t>(y) * img.width + x) * 3;
        return std::array<int, 3>{img.rgb[i], img.rgb[i + 1], img.rgb[i + 2]};
    };
    EXPECT_EQ(px(yes, 263, 175), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(px(yes, 370, 196), (std::array<int, 3>{0, 0, 204}));
    EXPECT_EQ(px(yes, 262, 175), (std::array<int, 3>{0, 0, 255}));
    // The highlight moves from the yes field to the no field.
    auto red_in = [&](const test::Image& img, int x0, int x1) {
        int red = 0;
        for (int y = 208; y < 224; ++y)
            for (int x = x0; x < x1; ++x) red += px(img, x, y)[0] > 150 && px(img, x, y)[2] < 100;
        return red;
    };
    EXPECT_GT(red_in(yes, 272, 320), 100);
    EXPECT_EQ(red_in(yes, 320, 368), 0);
    EXPECT_EQ(red_in(no, 272, 320), 0);
    EXPECT_GT(red_in(no, 320, 368), 100);
}

TEST_F(GhostTest, TraceWritesARowPerSlotAndFrameAndAppendsLaterRaces) {
    trace_reset("trace.csv");
    const Bytes run = sound_run(20, CTL_ACCEL);
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> lines;
        for (size_t pos = 0; pos < text.size();) {
            const size_t nl = text.find('\n', pos);
            lines.push_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
        return lines;
    };
    for (int race = 0; race < 2; ++race) {
        test::start_race();
        std::memcpy(ghost_runs[0], run.data(), run.size());
        trace_begin_race();
        for (int f = 0; f < 3; ++f) {
            race_clock = static_cast<uint16_t>(race_clock + 5);
            current_slot = 0;
            control_word = CTL_ACCEL | CTL_LEFT | CTL_ESC;
            update_bike();
            record_frame();
            step_rivals();
            trace_race_frame(static_cast<uint32_t>(1000 * race + 6 * f),
                             f < 2 ? TracePhase::Race : TracePhase::Goal);
            // Each frame's rows are in the file at once.
            EXPECT_EQ(lines_of(test::read_file("trace.csv")).size(), 1u + (race * 3 + f + 1) * 4u);
        }
    }
    const std::vector<std::string> lines = lines_of(test::read_file("trace.csv"));
    trace_reset();
    ASSERT_EQ(lines.size(), 1u + 2 * 3 * 4);
    EXPECT_EQ(lines[0],
              "frame,tick,phase,slot,control,pos_x,pos_z,heading_fine,heading,lean,speed,rpm,gear,"
              "section,lap,race_clock");
    // The first frame from a standstill on the start line, all counted back
    // behind it: the player (Model B) leans left and opens the throttle
    // (rpm 114, speed 2, turning 4 x 7 / 64 degrees to the left); the Model A
    // ghost opens the throttle; the two empty runs brake.
    const std::string last = std::to_string(last_section);
    EXPECT_EQ(lines[1], "0,0,race,0,24,0,0,23012,359,4,2,114,0," + last + ",-1,5");
    EXPECT_EQ(lines[2], "0,0,race,1,16,0,0,0,0,0,2,88,0," + last + ",-1,5");
    EXPECT_EQ(lines[3], "0,0,race,2,32,0,0,0,0,0,0,0,0," + last + ",-1,5");
    EXPECT_EQ(lines[4], "0,0,race,3,32,0,0,0,0,0,0,0,0," + last + ",-1,5");
    for (size_t i = 1; i < lines.size(); ++i) {
        const int race = static_cast<int>((i - 1) / 12), f = static_cast<int>((i - 1) / 4 % 3);
        const int slot = static_cast<int>((i - 1) % 4);
        const std::string prefix = std::to_string(f) + "," + std::to_string(1000 * race + 6 * f) + "," +
                                   (f < 2 ? "race," : "goal,") + std::to_string(slot) + ",";
        EXPECT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i];
        EXPECT_EQ(lines[i].substr(lines[i].rfind(',') + 1), std::to_string(5 * (f + 1))) << lines[i];
    }
}

}  // namespace
