#include "league/client.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>

#include "league/api.h"
#include "league/codec.h"
#include "league/http_client.h"
#include "league/judge.h"
#include "league/token_file.h"

namespace kvr::league {

namespace {

using nlohmann::json;

constexpr const char* DEFAULT_URL = "http://127.0.0.1:8637";
constexpr int COURSE_PAGES_MAX = 1000;

struct Context {
    HttpClient& http;
    std::ostream& out;
    std::ostream& err;
};

std::optional<json> json_of(const HttpReply& r) {
    auto j = json::parse(r.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

int refused(Context& c, const std::string& what, const HttpReply& r) {
    c.err << what << ": " << reply_message(r) << "\n";
    return EXIT_REFUSED;
}

std::vector<uint8_t> to_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A machine letter A, B or C (either case) as 0, 1, 2.
std::optional<int> machine_letter(const std::string& s) {
    if (s.size() != 1) return std::nullopt;
    const char c = static_cast<char>(s[0] & ~0x20);
    if (c < 'A' || c > 'C') return std::nullopt;
    return c - 'A';
}

// The course id for NAME or ID: an id as given, the digest of the course
// file NAME.kvr here, or the one league course of that name.
std::optional<std::string> course_id_for(Context& c, const std::string& name_or_id) {
    if (is_digest_hex(name_or_id)) return name_or_id;
    if (auto bytes = read_play_file(name_or_id + ".kvr")) return sha256_hex(*bytes);
    if (!valid_course_name(name_or_id)) {
        c.err << name_or_id << " is neither a course id nor a course name\n";
        return std::nullopt;
    }
    const HttpReply r = c.http.get("/api/v1/courses", {{"limit", "2"}, {"name", name_or_id}});
    if (r.status != 200) {
        refused(c, "courses", r);
        return std::nullopt;
    }
    const auto j = json_of(r);
    if (!j || !(*j)["courses"].is_array() || (*j)["courses"].empty()) {
        c.err << "no course " << name_or_id << ".kvr here and none of that name in the league\n";
        return std::nullopt;
    }
    if ((*j)["courses"].size() > 1) {
        c.err << "the league has several courses named " << name_or_id << ": give its id\n";
        return std::nullopt;
    }
    return (*j)["courses"][0]["id"].get<std::string>();
}

int cmd_register(Context& c, const std::vector<std::string>& args) {
    if (args.size() != 1) return EXIT_USAGE;
    if (!valid_player_name(args[0])) {
        c.err << "a player name is 1 to 20 letters, digits, \"_\", \"-\" or \".\", starting with a letter or "
                 "digit\n";
        return EXIT_USAGE;
    }
    const HttpReply r = c.http.post_json("/api/v1/players", json{{"name", args[0]}}.dump());
    if (r.status != 201) return refused(c, "register " + args[0], r);
    const auto j = json_of(r);
    if (!j || !(*j)["token"].is_string()) return refused(c, "register", r);
    if (const auto saved = save_token(c.http.url(), (*j)["token"].get<std::string>()); !saved) {
        c.err << "registered " << args[0] << ", but the token could not be kept in " << token_file_path()
              << ": " << saved.error().message << "\n";
        return EXIT_REFUSED;
    }
    c.out << "registered " << args[0] << " with " << c.http.url() << "; the token is kept in "
          << token_file_path() << "\n";
    return EXIT_OK;
}

// Uploads the course file; its id on success.
std::optional<std::string> upload_course(Context& c, const std::string& name,
                                         const std::vector<uint8_t>& bytes) {
    const HttpReply r =
        c.http.post_json("/api/v1/courses", json{{"name", name}, {"bytes", base64_encode(bytes)}}.dump());
    const auto j = json_of(r);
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
        c.err << name
              << " is not a course name the league takes (1 to 8 letters, digits or _-!#$%&'()@^{}~)\n";
        return EXIT_USAGE;
    }
    const auto token = load_token(c.http.url());
    if (!token) {
        c.err << "not registered with " << c.http.url() << ": run kvr-league register NAME first\n";
        return EXIT_REFUSED;
    }
    const auto course = read_play_file(name + ".kvr");
    if (!course) {
        c.err << "no course " << name << ".kvr here\n";
        return EXIT_REFUSED;
    }
    const auto id = upload_course(c, name, *course);
    if (!id) return EXIT_REFUSED;
    const auto record = read_play_file(name + ".rec");
    if (!record) {
        c.out << "no record file " << name << ".rec: no runs to submit\n";
        return EXIT_OK;
    }
    int status = EXIT_OK;
    const RecordBlocks blocks = read_record(*record);
    for (size_t k = 0; k < blocks.size(); ++k) {
        const RecordBlock& b = blocks[k];
        if (!b.sound) {
            c.out << "block " << k + 1 << " of " << name << ".rec is damaged: skipped\n";
            continue;
        }
        if (b.frames.empty()) continue;
        const std::string label = machine_name(b.model);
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
        if (!(*j)["stored"].get<bool>())
            c.out << "; your faster run " << (*j)["standing"]["time"].get<std::string>() << " stands";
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
        if (a.rfind("--machine=", 0) == 0) {
            machine = machine_letter(a.substr(10));
            if (!machine) {
                c.err << "--machine takes A, B or C\n";
                return EXIT_USAGE;
            }
        } else if (!target && a.rfind("--", 0) != 0) {
            target = a;
        } else {
            return EXIT_USAGE;
        }
    }
    if (!target) return EXIT_USAGE;
    const auto id = course_id_for(c, *target);
    if (!id) return EXIT_REFUSED;
    c.out << *target << " (" << *id << ")\n";
    for (int m = 0; m < 3; ++m) {
        if (machine && *machine != m) continue;
        if (int s = print_board(c, *id, m)) return s;
    }
    return EXIT_OK;
}

// Merges the league's ghosts for the course into NAME.rec: per machine the
// faster of the local run and the league's, each proved here by riding it.
int merge_ghosts(Context& c, const std::string& name, const std::string& id,
                 const std::vector<uint8_t>& course) {
    const HttpReply r = c.http.get("/api/v1/courses/" + id + "/ghosts");
    if (r.status != 200) return refused(c, "ghosts", r);
    const RecordBlocks league = read_record(to_bytes(r.body));

    RecordBlocks local;
    for (int m = 0; m < 3; ++m) local[static_cast<size_t>(m)].model = static_cast<uint16_t>(m);
    const auto existing = read_play_file(name + ".rec");
    if (existing) local = read_record(*existing);

    bool changed = false;
    for (int m = 0; m < 3; ++m) {
        const std::string label = machine_name(m);
        const RecordBlock* theirs = nullptr;
        for (const RecordBlock& b : league) {
            if (b.sound && b.model == m && !b.frames.empty()) theirs = &b;
        }
        if (theirs == nullptr) {
            c.out << label << ": no league run\n";
            continue;
        }
        const RunCheck league_check = check_run(course, m, run_of(theirs->frames));
        if (!league_check.finished) {
            c.out << label << ": the league's run does not finish here (" << league_check.reason
                  << "): ignored\n";
            continue;
        }
        RecordBlock& mine = local[static_cast<size_t>(m)];
        std::optional<RunCheck> mine_check;
        if (mine.sound && mine.model == m && !mine.frames.empty()) {
            RunCheck check = check_run(course, m, run_of(mine.frames));
            if (check.finished) mine_check = check;
        }
        const std::string theirs_time = format_ticks(league_check.times.total_ticks);
        if (mine_check && mine_check->times.total_ticks <= league_check.times.total_ticks) {
            c.out << label << ": yours kept, " << format_ticks(mine_check->times.total_ticks)
                  << " against the league's " << theirs_time << "\n";
            continue;
        }
        c.out << label << ": the league's " << theirs_time << " replaces "
              << (mine_check ? "yours, " + format_ticks(mine_check->times.total_ticks)
                             : std::string("no run"))
              << "\n";
        mine.model = static_cast<uint16_t>(m);
        mine.frames = theirs->frames;
        mine.sound = true;
        changed = true;
    }
    if (!changed) {
        c.out << name << ".rec unchanged\n";
        return EXIT_OK;
    }
    if (!write_play_file(name + ".rec", write_record(local))) {
        c.err << name << ".rec could not be written; the old file stays\n";
        return EXIT_REFUSED;
    }
    c.out << name << ".rec written\n";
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
    if (!is_digest_hex(*id)) {
        c.err << *id << " is not a course id (64 lowercase hex digits)\n";
        return EXIT_USAGE;
    }
    if (as && !valid_course_name(*as)) {
        c.err << *as << " is not a course name (1 to 8 letters, digits or _-!#$%&'()@^{}~)\n";
        return EXIT_USAGE;
    }
    const HttpReply r = c.http.get("/api/v1/courses/" + *id);
    if (r.status != 200) return refused(c, "course " + *id, r);
    const std::vector<uint8_t> bytes = to_bytes(r.body);
    if (sha256_hex(bytes) != *id) {
        c.err << "the league sent a course whose bytes do not match its id\n";
        return EXIT_REFUSED;
    }
    if (!check_course(bytes).ok) {
        c.err << "the league sent a course the game cannot race\n";
        return EXIT_REFUSED;
    }
    const std::string name = as ? *as : name_from_disposition(r.content_disposition);
    if (!valid_course_name(name)) {
        c.err << "the league's name for this course cannot be used here: give one with --as=NAME\n";
        return EXIT_REFUSED;
    }
    if (const auto here = read_play_file(name + ".kvr")) {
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
    return merge_ghosts(c, name, *id, bytes);
}

int cmd_courses(Context& c, const std::vector<std::string>& args) {
    if (!args.empty()) return EXIT_USAGE;
    int offset = 0;
    for (int page = 0; page < COURSE_PAGES_MAX; ++page) {
        const HttpReply r = c.http.get("/api/v1/courses?limit=100&offset=" + std::to_string(offset));
        if (r.status != 200) return refused(c, "courses", r);
        const auto j = json_of(r);
        if (!j || !(*j)["courses"].is_array()) return refused(c, "courses", r);
        for (const json& course : (*j)["courses"]) {
            c.out << std::left << std::setw(9) << course["name"].get<std::string>() << std::right
                  << std::setw(4) << course["points"].get<int>() << " points  "
                  << course["id"].get<std::string>();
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
        if (!(*j)["next"].is_number()) return EXIT_OK;
        offset = (*j)["next"].get<int>();
    }
    return EXIT_OK;
}

}  // namespace

std::string league_url(const std::string& option) {
    if (!option.empty()) return option;
    if (const char* env = std::getenv("KVR_LEAGUE"); env && *env) return env;
    return DEFAULT_URL;
}

int run_client(const std::string& server, const std::vector<std::string>& words, std::ostream& out,
               std::ostream& err) {
    if (words.empty()) return EXIT_USAGE;
    HttpClient http(server);
    if (!http.valid()) {
        err << "the league's URL must begin with http:// or https://: " << server << "\n";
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
    return EXIT_USAGE;
}

}  // namespace kvr::league
