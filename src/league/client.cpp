/*
 * Runs one league subcommand: it turns the words of the command line into HTTP requests and into
 * reads and writes of course and record files, and gives back an exit status. run_client builds
 * the HTTP client and a Context, picks the cmd_ function and catches JSON errors for all of them.
 * Words that mean a course go through course_id_for or league_course_id, which end in a SHA-256
 * id. The token that registering saves is what submitting sends with its runs, so registering
 * comes first. Pulling and getting both end in merge_ghosts, which rides every run again here
 * before it lets one into the record file.
 */
#include "league/client.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "game/machines.h"
#include "game/record_file.h"
#include "league/api.h"
#include "league/codec.h"
#include "league/http_client.h"
#include "league/judge.h"
#include "league/token_file.h"

namespace kvr::league {

namespace {

using nlohmann::json;

constexpr const char* DEFAULT_URL = "http://127.0.0.1:8637";
// Bounds the loops that follow "next", so a server that keeps naming another page cannot hold the
// client for ever. At 100 courses a page that is 100,000 courses; what was gathered by then is
// used as it is.
constexpr int COURSE_PAGES_MAX = 1000;

// Passed to every command. It owns nothing: the client and both streams belong to run_client and
// its caller, and must outlive it.
struct Context {
    HttpClient& http;
    std::ostream& out;
    std::ostream& err;
};

// Parses with exceptions off, so a body that is not JSON gives nullopt instead of a throw. A bare
// array or number counts as no answer too, because the callers index the result by key.
std::optional<json> json_of(const HttpReply& r) {
    auto j = json::parse(r.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// Returns the exit status so that a command can print and leave in one statement. It also serves
// replies with a good status whose body could not be used.
int refused(Context& c, const std::string& what, const HttpReply& r) {
    c.err << what << ": " << reply_message(r) << "\n";
    return EXIT_REFUSED;
}

std::vector<uint8_t> to_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A machine letter A, B or C (either case) as 0, 1, 2.
std::optional<int> machine_letter(const std::string& s) {
    if (s.size() != 1) return std::nullopt;
    // Clearing bit 0x20 turns an ASCII small letter into its capital and leaves a capital alone:
    // "b" is 0x62, becomes 0x42, "B", and gives 1.
    const char c = static_cast<char>(s[0] & ~0x20);
    if (c < 'A' || c > 'C') return std::nullopt;
    return c - 'A';
}

// An id prefix: 8 to 63 hex digits, in either case.
constexpr size_t ID_PREFIX_MIN = 8;
// Stops short of 64 digits because a whole id is is_digest_hex's case, which the callers test
// first. The cast matters: isxdigit is undefined for a negative char, and names may hold Shift-JIS
// bytes.
bool is_id_prefix(const std::string& s) {
    return s.size() >= ID_PREFIX_MIN && s.size() < 64 && std::all_of(s.begin(), s.end(), [](char ch) {
               return std::isxdigit(static_cast<unsigned char>(ch));
           });
}

std::string lower(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

// The ids of the league's courses that begin with the prefix, through all
// pages of the list; nullopt when the league could not be asked.
std::optional<std::vector<std::string>> ids_with_prefix(Context& c, const std::string& prefix) {
    std::vector<std::string> found;
    int offset = 0;
    for (int page = 0; page < COURSE_PAGES_MAX; ++page) {
        const HttpReply r = c.http.get("/api/v1/courses?limit=100&offset=" + std::to_string(offset));
        // Another status and an unreadable body are handled alike. Giving up on one bad page
        // matters, since a partial list could make an ambiguous prefix look unique.
        const auto j = r.status == 200 ? json_of(r) : std::nullopt;
        if (!j || !(*j)["courses"].is_array()) {
            refused(c, "courses", r);
            return std::nullopt;
        }
        for (const json& course : (*j)["courses"]) {
            const std::string id = course["id"].get<std::string>();
            // rfind with position 0 can match only at the start, so this is a "begins with" test.
            // The prefix must already be in small letters, as the ids are.
            if (id.rfind(prefix, 0) == 0) found.push_back(id);
        }
        // The last page is the one whose "next" is not a number.
        if (!(*j)["next"].is_number()) break;
        offset = (*j)["next"].get<int>();
    }
    return found;
}

// The ids of the league's courses named NAME; nullopt when the league could
// not be asked.
std::optional<std::vector<std::string>> ids_named(Context& c, const std::string& name) {
    // Two results are enough to tell a unique name from a shared one, so a list of candidates
    // built from them may be shorter than the league's.
    const HttpReply r = c.http.get("/api/v1/courses", {{"limit", "2"}, {"name", name}});
    const auto j = r.status == 200 ? json_of(r) : std::nullopt;
    if (!j || !(*j)["courses"].is_array()) {
        refused(c, "courses", r);
        return std::nullopt;
    }
    std::vector<std::string> found;
    for (const json& course : (*j)["courses"]) found.push_back(course["id"].get<std::string>());
    return found;
}

// The league course that WORD means: a whole id, a unique id prefix of 8 or
// more hex digits, or the name of exactly one league course. Says why not
// on the error stream.
std::optional<std::string> league_course_id(Context& c, const std::string& word) {
    // A whole id is returned without asking the league; whether it has the course shows only in
    // the caller's next request.
    if (is_digest_hex(word)) return word;
    // A word of exactly 8 hex digits, such as CAFE1234, can be both a prefix and a name. Both
    // lookups then run, and their results count together.
    const bool prefix = is_id_prefix(word), name = valid_course_name(word);
    if (!prefix && !name) {
        c.err << word << " is neither a course id (at least " << ID_PREFIX_MIN
              << " of its hex digits) nor a course name\n";
        return std::nullopt;
    }
    std::vector<std::string> ids;
    if (prefix) {
        auto found = ids_with_prefix(c, lower(word));
        if (!found) return std::nullopt;
        ids = *found;
    }
    if (name) {
        auto found = ids_named(c, word);
        if (!found) return std::nullopt;
        // A course found by its name and by its id prefix is still one course. Without this test
        // its id would be listed twice and the word would be refused as ambiguous.
        for (const std::string& id : *found)
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    if (ids.size() == 1) return ids[0];
    if (ids.empty()) {
        c.err << "the league at " << c.http.origin().text() << " has no course "
              << (prefix && name ? "named or with an id beginning "
                  : prefix       ? "with an id beginning "
                                 : "named ")
              << word << "\n";
    } else {
        c.err << word << " could mean several courses of the league; give more of the id:\n";
        for (const std::string& id : ids) c.err << "  " << id << "\n";
    }
    return std::nullopt;
}

// The course id for NAME or ID: an id as given, the digest of the course
// file NAME.kvr here, or the league's course (see league_course_id).
std::optional<std::string> course_id_for(Context& c, const std::string& name_or_id) {
    if (is_digest_hex(name_or_id)) return name_or_id;
    if (valid_course_name(name_or_id)) {
        // A course's id is the SHA-256 of its file's bytes, so a local file gives the id without a
        // request. It is tried first: a local course wins over a league course of the same name.
        if (auto bytes = read_play_file(name_or_id + ".kvr")) return sha256_hex(*bytes);
    }
    return league_course_id(c, name_or_id);
}

bool same_name(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

int cmd_register(Context& c, const std::vector<std::string>& args) {
    if (args.size() != 1) return EXIT_USAGE;
    if (!valid_player_name(args[0])) {
        c.err << "a player name is 1 to 20 letters, digits, \"_\", \"-\" or \".\", starting with a letter or "
                 "digit\n";
        return EXIT_USAGE;
    }
    const std::string& name = args[0];
    const std::string league = c.http.origin().text();
    // Loaded before the request because save_token further down may replace it, and the messages
    // need to tell what was kept before.
    const auto kept = load_token(c.http.origin());
    const HttpReply r = c.http.post_json("/api/v1/players", json{{"name", name}}.dump());
    // The name is taken, but by the player whose token is kept here, in whatever case it was
    // typed. That gets its own message instead of the league's plain refusal.
    if (r.status == 409 && kept && same_name(kept->name, name)) {
        c.err << "you are already registered as " << kept->name << " with " << league
              << "; your token is kept in " << token_file_path() << "\n";
        return EXIT_REFUSED;
    }
    // The kept token is for another player, or its name is empty, in which case the message leaves
    // the name out. Nothing is written on this path.
    if (r.status == 409 && kept) {
        c.err << "register " << name << ": " << reply_message(r) << "\n"
              << "(this machine already holds a token for " << league
              << (kept->name.empty() ? "" : ", as " + kept->name) << ", in " << token_file_path()
              << "; it stays as it is)\n";
        return EXIT_REFUSED;
    }
    if (r.status != 201) return refused(c, "register " + name, r);
    const auto j = json_of(r);
    if (!j || !(*j)["token"].is_string()) return refused(c, "register " + name, r);
    // By now the league has made the player, so a failed save is told apart from a refused
    // registration, though the exit status is the same.
    if (const auto saved = save_token(c.http.origin(), (*j)["token"].get<std::string>(), name); !saved) {
        c.err << "registered " << name << " with " << league << ", but the token could not be kept in "
              << token_file_path() << ": " << saved.error().message << "\n";
        return EXIT_REFUSED;
    }
    if (kept)
        c.out << "registered " << name << " with " << league << "; its token replaces the one kept for "
              << (kept->name.empty() ? "this league" : kept->name) << " in " << token_file_path() << "\n";
    else
        c.out << "registered " << name << " with " << league << "; the token is kept in " << token_file_path()
              << "\n";
    return EXIT_OK;
}

// Uploads the course file; its id on success.
std::optional<std::string> upload_course(Context& c, const std::string& name,
                                         const std::vector<uint8_t>& bytes) {
    // The course goes up without a token; only the runs in cmd_submit carry one.
    const HttpReply r =
        c.http.post_json("/api/v1/courses", json{{"name", name}, {"bytes", base64_encode(bytes)}}.dump());
    const auto j = json_of(r);
    // 201 means the league took the course as new, 200 that it had it already. Both count as
    // success, so submitting the same course again goes on to its runs.
    if ((r.status != 201 && r.status != 200) || !j) {
        refused(c, name + ".kvr refused", r);
        return std::nullopt;
    }
    c.out << name << ".kvr: " << (r.status == 201 ? "accepted" : "already in the league") << ", "
          << (*j)["points"].get<int>() << " points, id " << (*j)["id"].get<std::string>() << "\n";
    return (*j)["id"].get<std::string>();
}

int cmd_submit(Context& c, const std::vector<std::string>& args) {
    if (args.size() != 1) return EXIT_USAGE;
    const std::string& name = args[0];
    if (!valid_course_name(name)) {
        c.err << name << " is not a course name the league takes (" << COURSE_NAME_RULE << ")\n";
        return EXIT_USAGE;
    }
    // Checked before anything is uploaded, so that an unregistered player does not leave a course
    // behind without its runs.
    const auto kept = load_token(c.http.origin());
    if (!kept) {
        c.err << "you are not registered with " << c.http.origin().text()
              << ": run \"kvr-league register NAME\" first\n";
        return EXIT_REFUSED;
    }
    const std::string* token = &kept->token;
    const auto course = read_play_file(name + ".kvr");
    if (!course) {
        c.err << "no course " << name << ".kvr here\n";
        return EXIT_REFUSED;
    }
    // The course has to go first: each run names it by the id that the league returns here.
    const auto id = upload_course(c, name, *course);
    if (!id) return EXIT_REFUSED;
    const auto record = read_play_file(name + ".rec");
    // A course without a record file is a complete submission, so this ends with success.
    if (!record) {
        c.out << "no record file " << name << ".rec: no runs to submit\n";
        return EXIT_OK;
    }
    // One refused run does not stop the others, but it is remembered: with A refused and B
    // accepted, both are reported and the status is EXIT_REFUSED.
    int status = EXIT_OK;
    const RecordBlocks blocks = read_record(*record);
    for (size_t k = 0; k < blocks.size(); ++k) {
        const RecordBlock& b = blocks[k];
        // A damaged block is reported and passed over without changing the status. The number
        // shown counts from 1.
        if (!b.sound) {
            c.out << "block " << k + 1 << " of " << name << ".rec is damaged: skipped\n";
            continue;
        }
        // A block without frames holds no run and is passed over silently.
        if (b.frames.empty()) continue;
        const std::string label = machine_name(b.model);
        // The machine sent is the one the block itself names, not the block's position in the
        // file.
        const HttpReply r = c.http.post_json(
            "/api/v1/runs",
            json{{"course", *id}, {"machine", b.model}, {"run", base64_encode(run_of(b.frames))}}.dump(),
            *token);
        const auto j = json_of(r);
        if ((r.status != 201 && r.status != 200) || !j) {
            c.out << label << ": refused: " << reply_message(r) << "\n";
            status = EXIT_REFUSED;
            continue;
        }
        c.out << label << ": accepted, " << (*j)["time"].get<std::string>();
        // Accepted but not stored means that an earlier run stays on the board, and "standing"
        // describes it. The two times are compared as text only to choose between the wordings
        // "same time" and "faster".
        if (!(*j)["stored"].get<bool>()) {
            const std::string standing = (*j)["standing"]["time"].get<std::string>();
            if (standing == (*j)["time"].get<std::string>())
                c.out << "; your earlier run of the same time stays on the board";
            else
                c.out << "; your faster run " << standing << " stays on the board";
        }
        // When the ride is a copy, the other player's run ranks in its place, so the rank is
        // printed only when there is no such player.
        if ((*j)["copy_of"].is_string())
            c.out << "; the same ride as " << (*j)["copy_of"].get<std::string>()
                  << "'s run, which ranks instead";
        else if ((*j)["rank"].is_number())
            c.out << " (rank " << (*j)["rank"].get<int>() << ")";
        c.out << "\n";
    }
    return status;
}

int print_board(Context& c, const std::string& id, int machine) {
    const HttpReply r =
        c.http.get("/api/v1/courses/" + id + "/leaderboard?limit=100&machine=" + std::to_string(machine));
    if (r.status != 200) return refused(c, "leaderboard", r);
    const auto j = json_of(r);
    if (!j || !(*j)["runs"].is_array()) return refused(c, "leaderboard", r);
    c.out << machine_name(machine) << ":\n";
    if ((*j)["runs"].empty()) c.out << "  no runs yet\n";
    for (const json& run : (*j)["runs"]) {
        // setw holds for one item, but left and right stay set on the stream. The switch back to
        // right keeps the next row's rank aligned to the right.
        c.out << "  " << std::setw(3) << run["rank"].get<int>() << ". " << std::left << std::setw(20)
              << run["player"].get<std::string>() << std::right << " " << run["time"].get<std::string>()
              << "  (";
        for (size_t k = 0; k < run["laps"].size(); ++k)
            c.out << (k ? " " : "") << run["laps"][k]["time"].get<std::string>();
        c.out << ")\n";
    }
    return EXIT_OK;
}

int cmd_top(Context& c, const std::vector<std::string>& args) {
    std::optional<std::string> target;
    std::optional<int> machine;
    for (const std::string& a : args) {
        // The prefix is 10 characters long, hence substr(10). When the option is repeated the last
        // one counts.
        if (a.rfind("--machine=", 0) == 0) {
            machine = machine_letter(a.substr(10));
            if (!machine) {
                c.err << "--machine takes A, B or C\n";
                return EXIT_USAGE;
            }
        } else if (!target && a.rfind("--", 0) != 0) {
            // The first word that is no option is the course. A second one, or an unknown option,
            // falls through to the usage status.
            target = a;
        } else {
            return EXIT_USAGE;
        }
    }
    if (!target) return EXIT_USAGE;
    const auto id = course_id_for(c, *target);
    if (!id) return EXIT_REFUSED;
    c.out << *target << " (" << *id << ")\n";
    for (int m = 0; m < MODEL_COUNT; ++m) {
        // Without --machine every board is printed in turn; the first one that fails ends the
        // command with its status.
        if (machine && *machine != m) continue;
        if (int s = print_board(c, *id, m)) return s;
    }
    return EXIT_OK;
}

// Merges the league's ghosts for the course into NAME.rec: per machine the
// faster of the local run and the league's, each proved here by riding it.
int merge_ghosts(Context& c, const std::string& name, const std::string& id,
                 const std::vector<uint8_t>& course) {
    // Nothing is written until all machines have been decided, so an error here or a league
    // without better runs leaves the record file alone.
    const HttpReply r = c.http.get("/api/v1/courses/" + id + "/ghosts");
    if (r.status != 200) return refused(c, "ghosts", r);
    const RecordBlocks league = read_record(to_bytes(r.body));

    RecordBlocks local;
    // With no record file yet, each slot still needs its machine number, because all slots are
    // written out, also those that get no run. An existing file replaces these defaults as a
    // whole.
    for (int m = 0; m < MODEL_COUNT; ++m) local[static_cast<size_t>(m)].model = static_cast<uint16_t>(m);
    const auto existing = read_play_file(name + ".rec");
    if (existing) local = read_record(*existing);

    bool changed = false, keep_copy = false;
    for (int m = 0; m < MODEL_COUNT; ++m) {
        const std::string label = machine_name(m);
        const RecordBlock* theirs = nullptr;
        for (const RecordBlock& b : league) {
            // Should several blocks fit the machine, the last one is taken. The pointer leads into
            // the league's blocks, which stay unchanged to the end of the function.
            if (b.sound && b.model == m && !b.frames.empty()) theirs = &b;
        }
        if (theirs == nullptr) {
            c.out << label << ": no league run\n";
            continue;
        }
        // The league's word is not taken for the time: the run is ridden on this course, and only
        // the time measured here counts. One that does not finish can never replace anything.
        const RunCheck league_check = check_run(course, m, run_of(theirs->frames));
        if (!league_check.finished) {
            c.out << label << ": the league's run does not finish here (" << league_check.reason
                  << "): ignored\n";
            continue;
        }
        RecordBlock& mine = local[static_cast<size_t>(m)];
        std::optional<RunCheck> mine_check;
        // The local run competes only if its block is sound, names this machine, has frames and
        // finishes the course. Otherwise mine_check stays empty and the league's run goes in
        // whatever its time.
        if (mine.sound && mine.model == m && !mine.frames.empty()) {
            RunCheck check = check_run(course, m, run_of(mine.frames));
            if (check.finished) mine_check = check;
        }
        const std::string theirs_time = format_ticks(league_check.times.total_ticks);
        // A tie keeps the local run: at 3000 ticks against 3000 nothing changes, so pulling again
        // after a merge does not rewrite the file.
        if (mine_check && mine_check->times.total_ticks <= league_check.times.total_ticks) {
            c.out << label << ": yours kept, " << format_ticks(mine_check->times.total_ticks)
                  << " against the league's " << theirs_time << "\n";
            continue;
        }
        if (mine_check)
            c.out << label << ": the league's " << theirs_time << " replaces yours, "
                  << format_ticks(mine_check->times.total_ticks) << "\n";
        else if (mine.sound && !mine.frames.empty())
            c.out << label << ": the league's " << theirs_time
                  << " replaces your run, which does not finish this course\n";
        else
            c.out << label << ": the league's " << theirs_time << " is added (you had no run)\n";
        // Any readable run about to be overwritten asks for the copy, even one that does not
        // finish this course.
        if (mine.sound && !mine.frames.empty()) keep_copy = true;
        // The number is set along with the frames, since the slot may have named another machine.
        mine.model = static_cast<uint16_t>(m);
        mine.frames = theirs->frames;
        mine.sound = true;
        changed = true;
    }
    if (!changed) {
        c.out << name << ".rec unchanged\n";
        return EXIT_OK;
    }
    // A run of yours that is replaced is never lost: the whole old file is
    // kept under a backup name first.
    std::string copy;
    if (keep_copy && existing) {
        copy = copy_record_aside(name + ".rec");
        // An empty name means that the copy failed. Stopping here, before the write, keeps the
        // only file that holds the old runs.
        if (copy.empty()) {
            c.err << "no copy of " << name << ".rec could be kept, so it is left as it was\n";
            return EXIT_REFUSED;
        }
    }
    // The whole record is written, so slots that were not replaced go back as they were read.
    if (!write_play_file(name + ".rec", write_record(local))) {
        c.err << name << ".rec could not be written; the old file stays\n";
        return EXIT_REFUSED;
    }
    c.out << name << ".rec written";
    if (!copy.empty()) c.out << "; your runs as they were are kept in " << copy;
    c.out << "\n";
    return EXIT_OK;
}

int cmd_pull(Context& c, const std::vector<std::string>& args) {
    if (args.size() != 1) return EXIT_USAGE;
    const std::string& name = args[0];
    if (!valid_course_name(name)) return EXIT_USAGE;
    const auto course = read_play_file(name + ".kvr");
    if (!course) {
        c.err << "no course " << name << ".kvr here\n";
        return EXIT_REFUSED;
    }
    // The id comes from the local file's bytes, not from its name, so the ghosts are those of this
    // very course even if the league knows it under another name.
    return merge_ghosts(c, name, sha256_hex(*course), *course);
}

// The file name the league gives with a course: filename="NAME.kvr".
std::string name_from_disposition(const std::string& header) {
    const std::string key = "filename=\"";
    const size_t at = header.find(key);
    if (at == std::string::npos) return {};
    const size_t end = header.find(".kvr\"", at + key.size());
    if (end == std::string::npos) return {};
    return header.substr(at + key.size(), end - at - key.size());
}

int cmd_get(Context& c, const std::vector<std::string>& args) {
    std::optional<std::string> id, as;
    for (const std::string& a : args) {
        if (a.rfind("--as=", 0) == 0) {
            as = a.substr(5);
        } else if (!id && a.rfind("--", 0) != 0) {
            id = a;
        } else {
            return EXIT_USAGE;
        }
    }
    if (!id) return EXIT_USAGE;
    // Repeats the test of league_course_id so that a malformed word ends with the usage status
    // before any request is made.
    if (!is_digest_hex(*id) && !is_id_prefix(*id) && !valid_course_name(*id)) {
        c.err << *id << " is neither a course id (at least " << ID_PREFIX_MIN
              << " of its hex digits) nor a course name\n";
        return EXIT_USAGE;
    }
    if (as && !valid_course_name(*as)) {
        c.err << *as << " is not a course name (" << COURSE_NAME_RULE << ")\n";
        return EXIT_USAGE;
    }
    // Asks the league directly and not through course_id_for, where a local file of the same name
    // would decide which course is fetched.
    const auto found = league_course_id(c, *id);
    if (!found) return EXIT_REFUSED;
    id = found;
    const HttpReply r = c.http.get("/api/v1/courses/" + *id);
    if (r.status != 200) return refused(c, "course " + *id, r);
    const std::vector<uint8_t> bytes = to_bytes(r.body);
    // The id is the digest of the content, so this catches a body that was cut short or is another
    // course. It must come before anything is written.
    if (sha256_hex(bytes) != *id) {
        c.err << "the league sent a course whose bytes do not match its id\n";
        return EXIT_REFUSED;
    }
    if (!check_course(bytes).ok) {
        c.err << "the league sent a course the game cannot race\n";
        return EXIT_REFUSED;
    }
    const std::string name = as ? *as : name_from_disposition(r.content_disposition);
    // The league's name is about to become a file name in the play directory, so it has to pass
    // the same rule as one given with --as.
    if (!valid_course_name(name)) {
        c.err << "the league's name for this course cannot be used here: give one with --as=NAME\n";
        return EXIT_REFUSED;
    }
    if (const auto here = read_play_file(name + ".kvr")) {
        // A file with other bytes is never overwritten. One with the same bytes is left as it is,
        // and the command goes on to the ghosts.
        if (*here != bytes) {
            c.err << name << ".kvr here is a different course: choose another name with --as=NAME\n";
            return EXIT_REFUSED;
        }
        c.out << name << ".kvr: already here\n";
    } else {
        if (!write_play_file(name + ".kvr", bytes)) {
            c.err << name << ".kvr could not be written\n";
            return EXIT_REFUSED;
        }
        c.out << name << ".kvr written\n";
    }
    // The course file stays in place even if the ghosts cannot be fetched; the status is then that
    // of the merge.
    return merge_ghosts(c, name, *id, bytes);
}

// Prints each page as it arrives, so a failure on a later page ends the command with the earlier
// courses already shown.
int cmd_courses(Context& c, const std::vector<std::string>& args) {
    if (!args.empty()) return EXIT_USAGE;
    int offset = 0, listed = 0;
    for (int page = 0; page < COURSE_PAGES_MAX; ++page) {
        const HttpReply r = c.http.get("/api/v1/courses?limit=100&offset=" + std::to_string(offset));
        if (r.status != 200) return refused(c, "courses", r);
        const auto j = json_of(r);
        if (!j || !(*j)["courses"].is_array()) return refused(c, "courses", r);
        for (const json& course : (*j)["courses"]) {
            ++listed;
            // A course name has at most 8 bytes, so a width of 9 always leaves a space before the
            // points.
            c.out << std::left << std::setw(9) << course["name"].get<std::string>() << std::right
                  << std::setw(4) << course["points"].get<int>() << " points  "
                  << course["id"].get<std::string>();
            // The position in "best" is the machine number: entry 1 is shown as B. A null entry
            // means that no run is there, and a dash is printed.
            for (size_t m = 0; m < course["best"].size(); ++m) {
                const json& best = course["best"][m];
                c.out << "  " << static_cast<char>('A' + m) << " ";
                if (best.is_null())
                    c.out << "-";
                else
                    c.out << best["time"].get<std::string>() << " " << best["player"].get<std::string>();
            }
            c.out << "\n";
        }
        if (!(*j)["next"].is_number()) break;
        offset = (*j)["next"].get<int>();
    }
    if (listed == 0)
        c.out << "the league at " << c.http.origin().text()
              << " has no courses yet: \"kvr-league submit NAME\" brings one\n";
    return EXIT_OK;
}

}  // namespace

std::string league_url(const std::string& option) {
    if (!option.empty()) return option;
    // A variable that is set but empty counts as not set.
    if (const char* env = std::getenv("KVR_LEAGUE"); env && *env) return env;
    return DEFAULT_URL;
}

int run_client(const std::string& server, int timeout_seconds, const std::vector<std::string>& words,
               std::ostream& out, std::ostream& err) {
    if (words.empty()) return EXIT_USAGE;
    HttpClient http(server, timeout_seconds);
    // An address that cannot be used is a usage error, found before any command runs.
    if (!http.valid()) {
        err << "the league's address must be http://HOST[:PORT] or https://HOST[:PORT]: " << server << "\n";
        return EXIT_USAGE;
    }
    Context c{http, out, err};
    const std::string& command = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    try {
        if (command == "register") return cmd_register(c, args);
        if (command == "submit") return cmd_submit(c, args);
        if (command == "top") return cmd_top(c, args);
        if (command == "pull") return cmd_pull(c, args);
        if (command == "get") return cmd_get(c, args);
        if (command == "courses") return cmd_courses(c, args);
    } catch (const json::exception&) {
        err << "the league's answer was not understood\n";
        return EXIT_REFUSED;
    }
    // Only an unknown subcommand gets here.
    return EXIT_USAGE;
}

}  // namespace kvr::league
