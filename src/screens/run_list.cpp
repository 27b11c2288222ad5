/*
 * Gathers the runs known for the loaded course into one list, from the record blocks in memory,
 * the run library and the league, and offers it on two screens: one picks a run to watch, the
 * other picks what each rival rides. A league answer may arrive while a screen is open, so both
 * wait for a key or for that answer, and list the runs again when it comes. Watching puts the
 * chosen run into its machine's record block and builds a ride from the blocks; the results screen
 * replays the last recording the same way.
 */
#include "screens/run_list.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/wrap16.h"
#include "game/course_file.h"
#include "game/extras.h"
#include "game/ghost.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/rival_picks.h"
#include "game/run_library.h"
#include "game/run_verifier.h"
#include "game/track.h"
#include "game/watch.h"
#include "host/league_link.h"
#include "host/machine.h"
#include "platform/draw.h"
#include "platform/system.h"
#include "platform/text.h"
#include "screens/control_input.h"
#include "screens/curtain.h"
#include "screens/menu.h"
#include "screens/picture.h"
#include "screens/ui_text.h"
#include "screens/watch_screen.h"

namespace kvr {

namespace {

constexpr uint8_t FRAME_COLOUR = 7;
constexpr uint8_t PANEL_COLOUR = 9;
// Twelve rows of 16 pixels take 192, so the list box in show_run_list ends at y 304, where the
// league's message is drawn.
constexpr int LIST_ROWS = 12;

// The language is looked up at each get(), so a text follows the setting in force when it is
// drawn.
struct Texts {
    const char* japanese;
    const char* english;
    const char* get() const { return english_texts() ? english : japanese; }
};
// "走行記録を選んで下さい"
constexpr Texts CHOOSE_RUN = {
    "\x91\x96\x8d\x73\x8b\x4c\x98\x5e\x82\xf0\x91\x49\x82\xf1\x82\xc5\x89\xba\x82\xb3\x82\xa2",
    "Choose a run to watch"};
// "ライバルを選んで下さい"
constexpr Texts CHOOSE_RIVALS = {
    "\x83\x89\x83\x43\x83\x6f\x83\x8b\x82\xf0\x91\x49\x82\xf1\x82\xc5\x89\xba\x82\xb3\x82\xa2",
    "Choose the rivals"};
// "記録がありません"
constexpr Texts NO_RUNS = {"\x8b\x4c\x98\x5e\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1", "No runs"};
// "ゴースト", "保存", "なし"
constexpr Texts STORED = {"\x83\x53\x81\x5b\x83\x58\x83\x67", "stored"};
constexpr Texts KEPT = {"\x95\xdb\x91\xb6", "kept"};
constexpr Texts NONE = {"\x82\xc8\x82\xb5", "none"};
// "リーグ", "リーグに接続できません"
constexpr Texts LEAGUE = {"\x83\x8a\x81\x5b\x83\x4f", "league"};
constexpr Texts LEAGUE_UNREACHABLE = {
    "\x83\x8a\x81\x5b\x83\x4f\x82\xc9\x90\xda\x91\xb1\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1",
    "league unreachable"};

constexpr char MACHINE_LETTERS[] = "ABC";
constexpr const char* RIVAL_NAMES[3] = {"Rival A", "Rival B", "Rival C"};

// One line of the lists. With neither kept nor league set, the run comes from the record blocks in
// memory. ticks counts only when finishes is set, and date stays empty except for kept runs.
struct RunEntry {
    bool kept = false;
    bool league = false;
    int machine = 0;  // the record block it comes from
    int model = 0;
    uint16_t ticks = 0;
    bool finishes = false;
    std::string date;  // "2027-01-02 19:05"
    // The frames and the closing RUN_END. watch_entry cuts the last byte off again, so a run
    // without the mark would lose a frame.
    std::vector<uint8_t> run;
};

std::string time_text(const RunEntry& e) {
    // Seven characters and the closing zero. The dashes remain for a run that does not finish.
    char field[8] = "-\"--\"--";
    if (e.finishes) format_time(field, e.ticks);
    return field;
}

// "B 1"02"35 2027-01-02 19:05 kept"
std::string entry_text(const RunEntry& e) {
    std::string text(1, MACHINE_LETTERS[std::clamp(e.model, 0, 2)]);
    text += " " + time_text(e) + " ";
    // A missing date becomes 16 spaces, the width of a full one, so the source word after it stays
    // in its column.
    text += e.date.empty() ? std::string(16, ' ') : e.date.substr(0, 16);
    text += " ";
    text += e.league ? LEAGUE.get() : e.kept ? KEPT.get() : STORED.get();
    return text;
}

// Set when the league could not be reached: the lists say so.
bool g_league_unreachable = false;
// Set while the league's answer for the course is still on its way.
bool g_league_pending = false;

// The league's runs of the course, each proved here before it is listed.
void add_league_runs(std::vector<RunEntry>& entries, const std::string& course) {
    std::string bytes;
    const host::LeagueAnswer answer = host::league_ghosts(sha256_hex(course), bytes);
    if (answer == host::LeagueAnswer::Failed) g_league_unreachable = true;
    // Set anew on each listing, so the wait in read_list_controls ends once the answer is ready or
    // has failed.
    g_league_pending = answer == host::LeagueAnswer::Pending;
    if (answer != host::LeagueAnswer::Ready) return;
    const RecordBlocks blocks = decode_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (int k = 0; k < 3; ++k) {
        const RecordBlock& b = blocks[static_cast<std::size_t>(k)];
        if (!b.sound || b.frames.empty()) continue;
        RunEntry e;
        e.league = true;
        e.machine = k;
        e.model = b.model;
        e.run = b.frames;
        // verify_run gets the run with its end mark, while a block holds bare frames.
        e.run.push_back(RUN_END);
        const RunProof proof = verify_run(reinterpret_cast<const uint8_t*>(course.data()), course.size(),
                                          e.model, e.run.data(), e.run.size());
        if (proof.verdict != RunVerdict::Finished) continue;  // not proved: not listed
        e.finishes = true;
        // The time comes from the proof, not from what the league sent.
        e.ticks = proof.total_ticks;
        entries.push_back(std::move(e));
    }
}

// The stored runs (those that hold frames), then the kept runs, fastest
// first, then the league's.
std::vector<RunEntry> course_runs() {
    std::vector<RunEntry> entries;
    // Cleared here because add_league_runs, which sets it, is skipped when the league is off.
    g_league_pending = false;
    const std::string& course = loaded_course_bytes();
    const RecordBlocks blocks = record_blocks_in_memory();
    for (int k = 0; k < 3; ++k) {
        const RecordBlock& b = blocks[static_cast<std::size_t>(k)];
        if (b.frames.empty()) continue;
        RunEntry e;
        e.machine = k;
        e.model = b.model;
        e.run = b.frames;
        e.run.push_back(RUN_END);
        const RunProof proof = verify_run(reinterpret_cast<const uint8_t*>(course.data()), course.size(),
                                          e.model, e.run.data(), e.run.size());
        // Unlike a league run, a stored run that does not finish is still listed, with dashes for
        // its time.
        e.finishes = proof.verdict == RunVerdict::Finished;
        e.ticks = proof.total_ticks;
        entries.push_back(std::move(e));
    }
    for (const KeptRun& r : list_kept_runs(Extras.runs_root, course).runs) {
        RunEntry e;
        e.kept = true;
        e.machine = r.machine;
        e.model = r.model;
        e.ticks = r.ticks;
        e.finishes = true;
        e.date = r.date;
        e.run = r.run;
        entries.push_back(std::move(e));
    }
    // Last, so that entries arriving late do not shift the ones before them: show_run_list keeps
    // its selection by index across a new listing.
    if (host::league_on()) add_league_runs(entries, course);
    return entries;
}

// The watch of an entry: it rides in slot 0, the stored runs of the other
// machines ride as in a race.
void watch_entry(const RunEntry& e) {
    // The entry takes the place of its own machine's block in this local set, so the stored run of
    // that machine does not ride beside it.
    RecordBlocks blocks = record_blocks_in_memory();
    RecordBlock& b = blocks[static_cast<std::size_t>(e.machine)];
    b.model = static_cast<uint16_t>(e.model);
    // Drops the closing RUN_END. The run must hold at least that one byte, or end() - 1 would lie
    // before its start.
    b.frames.assign(e.run.begin(), e.run.end() - 1);
    // The block may have been empty or unsound before the entry's frames went in.
    b.sound = true;
    const std::string& bytes = loaded_course_bytes();
    Result<WatchRide> ride =
        WatchRide::make(std::vector<uint8_t>(bytes.begin(), bytes.end()), blocks, e.machine);
    // Leaves before the curtain closes, so the caller's picture is still showing when no ride can
    // be made.
    if (!ride) return;
    close_curtain();
    watch_run(*ride);
}

// The menu's controls, or 0 (nothing pressed) as soon as a league answer
// awaited when the entries were listed arrives, so that the list is drawn
// again with them.
uint16_t read_list_controls(uint64_t& league_answers) {
    // With no answer awaited this is the plain menu read, which waits for a key.
    if (!g_league_pending) return read_menu_controls();
    while (!host::typed_key_available() && host::league_answers() == league_answers) host::idle();
    // A key goes before an answer that came at the same moment. league_answers then keeps its old
    // value, so the next call sees the difference and reports the answer at once.
    if (host::typed_key_available()) return read_menu_controls();
    // The changed count is the caller's signal to list again; the 0 alone says no more than that
    // no control is held.
    league_answers = host::league_answers();
    return 0;
}

void draw_panel(int16_t x0, int16_t y0, int16_t x1, int16_t y1, const char* title) {
    draw_framed_box(x0, y0, x1, y1, FRAME_COLOUR, PANEL_COLOUR);
    draw_text(wrap16(x0 + 1), wrap16(y0 + 1), STYLE_WHITE_TALL, title);
}

}  // namespace

void show_run_list() {
    if (loaded_course_bytes().empty()) return;
    // Read before the runs are listed, so an answer that arrives during the listing still counts
    // as new.
    uint64_t league_answers = host::league_answers();
    std::vector<RunEntry> entries = course_runs();
    int count = static_cast<int>(entries.size());
    // sel is the chosen entry and top the first one drawn; the steps below keep sel within the
    // LIST_ROWS entries from top.
    int sel = 0, top = 0;
    for (;;) {
        begin_picture();
        draw_panel(95, 79, 544, 320, CHOOSE_RUN.get());
        draw_framed_box(99, 103, 540, 104 + 16 * LIST_ROWS + 8, FRAME_COLOUR, 0);
        if (count == 0) draw_text(104, 108, STYLE_WHITE, NO_RUNS.get());
        if (g_league_unreachable) draw_text(104, 304, STYLE_YELLOW, LEAGUE_UNREACHABLE.get());
        for (int r = 0; r < std::min(count, LIST_ROWS); ++r) {
            const int i = top + r;
            draw_text(104, wrap16(108 + 16 * r), i == sel ? STYLE_HIGHLIGHT : STYLE_WHITE,
                      entry_text(entries[static_cast<std::size_t>(i)]).c_str());
        }
        show_picture();

        const uint64_t listed = league_answers;
        const uint16_t controls = read_list_controls(league_answers);
        if (league_answers != listed) {
            // The league answered: its entries come after the others.
            entries = course_runs();
            count = static_cast<int>(entries.size());
            continue;
        }
        // Stops at both ends, unlike step_choice, which wraps round.
        if ((controls & CTL_UP) && sel > 0) {
            --sel;
            if (sel < top) top = sel;
        }
        if ((controls & CTL_DOWN) && sel + 1 < count) {
            ++sel;
            // With 15 runs, stepping from 11 to 12 while top is 0 makes the distance 12, so top
            // becomes 1 and entries 1 to 12 are drawn.
            if (sel - top >= LIST_ROWS) ++top;
        }
        if (controls & CTL_ESC) return;
        if ((controls & CTL_RETURN) && count > 0) {
            watch_entry(entries[static_cast<std::size_t>(sel)]);
            return;
        }
    }
}

// Works on choice numbers while the screen is open and writes rival_picks() at the end. Escape
// leaves the same way as Return, so both keep the choices.
void pick_rivals() {
    if (loaded_course_bytes().empty()) return;
    // Choice 0: stored; 1: none; 2..: the kept runs.
    uint64_t league_answers = host::league_answers();
    // Holds the league's runs as well as the kept ones. The stored runs are left out, as choice 0
    // stands for them.
    std::vector<RunEntry> kept;
    auto list_kept = [&] {
        kept.clear();
        for (RunEntry& e : course_runs())
            if (e.kept || e.league) kept.push_back(std::move(e));
    };
    list_kept();
    int choices = 2 + static_cast<int>(kept.size());
    int choice[3] = {};
    for (int k = 0; k < 3; ++k) {
        const RivalPick& p = rival_picks()[static_cast<std::size_t>(k)];
        if (p.kind == RivalPick::Kind::None) choice[k] = 1;
        // Finds an earlier pick again by comparing its bytes, since its place in the list may have
        // changed. A run that is not listed leaves the choice at 0, and of two equal runs the
        // later one is taken.
        for (std::size_t i = 0; p.kind == RivalPick::Kind::Run && i < kept.size(); ++i)
            if (kept[i].run == p.run) choice[k] = 2 + static_cast<int>(i);
    }
    const RecordBlocks stored = record_blocks_in_memory();
    int slot = 0;
    for (;;) {
        begin_picture();
        draw_panel(95, 143, 544, 256, CHOOSE_RIVALS.get());
        if (g_league_unreachable) draw_text(104, 236, STYLE_YELLOW, LEAGUE_UNREACHABLE.get());
        for (int k = 0; k < 3; ++k) {
            const int16_t y = wrap16(180 + 24 * k);
            draw_text(104, y, STYLE_WHITE, RIVAL_NAMES[k]);
            std::string text;
            if (choice[k] == 0) {
                // Rival k's stored run is block k; a dash after the letter marks a block without
                // frames.
                const RecordBlock& b = stored[static_cast<std::size_t>(k)];
                text = std::string(STORED.get()) + " " + MACHINE_LETTERS[std::clamp<int>(b.model, 0, 2)] +
                       (b.frames.empty() ? std::string(" -") : std::string());
            } else if (choice[k] == 1) {
                text = NONE.get();
            } else {
                text = entry_text(kept[static_cast<std::size_t>(choice[k] - 2)]);
            }
            draw_text(176, y, k == slot ? STYLE_HIGHLIGHT : STYLE_WHITE, text.c_str());
        }
        show_picture();

        const uint64_t listed = league_answers;
        const uint16_t controls = read_list_controls(league_answers);
        if (league_answers != listed) {
            // The league answered: its entries come after the kept ones,
            // so the choices made so far keep their places.
            list_kept();
            choices = 2 + static_cast<int>(kept.size());
            continue;
        }
        slot = step_choice(slot, 3, controls);
        // Adding choices - 1 steps back without going below zero: with 5 choices, 0 becomes 4 % 5
        // = 4. The slot has already moved, so left or right held together with up or down changes
        // the new slot.
        if (controls & CTL_LEFT) choice[slot] = (choice[slot] + choices - 1) % choices;
        if (controls & CTL_RIGHT) choice[slot] = (choice[slot] + 1) % choices;
        if (controls & (CTL_RETURN | CTL_ESC)) break;
    }
    for (int k = 0; k < 3; ++k) {
        RivalPick& p = rival_picks()[static_cast<std::size_t>(k)];
        // Clears the old run and label first. Choice 0 sets nothing more, so the default pick is
        // what means the stored run.
        p = RivalPick{};
        if (choice[k] == 1) {
            p.kind = RivalPick::Kind::None;
        } else if (choice[k] >= 2) {
            const RunEntry& e = kept[static_cast<std::size_t>(choice[k] - 2)];
            p.kind = RivalPick::Kind::Run;
            // Copied with its end mark, so the pick outlives the local list and matches the listed
            // bytes when the screen is opened again.
            p.run = e.run;
            p.model = static_cast<int16_t>(e.model);
            p.label = entry_text(e);
        }
    }
}

// Wraps the recording in an entry for watch_entry. False means there is nothing to watch: no
// frames, a model outside 0 to 2, or no course loaded; show_results then treats the runs key like
// any other and leaves.
bool watch_recording() {
    const int model = bikes[0].model;
    const int n = run_frames(recording);
    if (n == 0 || model < 0 || model > 2 || loaded_course_bytes().empty()) return false;
    RunEntry e;
    // The model number serves as the block number too, so the recording replaces the stored run of
    // its own machine.
    e.machine = model;
    e.model = model;
    e.run.assign(recording, recording + n);
    e.run.push_back(RUN_END);
    watch_entry(e);
    return true;
}

}  // namespace kvr
