/*
 * Turns a request path and its query into a finished answer: an HTML page, a PNG map, a record
 * file or an asset. answer() tries one pattern per route and hands the captured part to that
 * route's method, which reads the store, fills a page struct and has it rendered. HTML goes out
 * through page(), so a 404 carries the same headers as any other page. The one member that changes
 * between calls is the cache of map pictures, guarded by its mutex.
 */
#include "league/web/site.h"

#include <fstream>
#include <regex>
#include <sstream>

#include "league/api.h"
#include "league/codec.h"
#include "league/judge.h"
#include "league/web/map_picture.h"
#include "league/web/pages.h"
#include "league/web/web_data.h"

namespace kvr::league::web {

namespace fs = std::filesystem;

namespace {

constexpr const char* HTML = "text/html; charset=utf-8";

// Digits only, no sign or space; leading zeros pass, so "007" gives 7. The limit of 15 digits
// keeps the largest value, 999999999999999, well inside int64_t, so the multiplication cannot
// overflow.
std::optional<int64_t> run_number(const std::string& s) {
    if (s.empty() || s.size() > 15) return std::nullopt;
    int64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// A non-negative decimal number up to `max`, or nullopt.
std::optional<int> query_number(const std::map<std::string, std::string>& q, const char* key, int max) {
    const auto it = q.find(key);
    if (it == q.end()) return std::nullopt;
    const auto v = run_number(it->second);
    // Tested on the 64-bit value, before it is narrowed to int; a value over the bound counts as
    // absent and is not cut down to max.
    if (!v || *v > max) return std::nullopt;
    return static_cast<int>(*v);
}

std::string bytes_text(const Blob& b) { return std::string(b.begin(), b.end()); }

// Also the list of what may be served: asset() answers 404 for an extension missing here, so a new
// kind of asset needs an entry first.
const std::map<std::string, std::string>& asset_types() {
    static const std::map<std::string, std::string> types = {
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
    };
    return types;
}

}  // namespace

// Runs after the route has matched the raw path, so "a%2Fb" gives "a/b" without having split the
// path. A plus sign stays a plus, and the result may hold any byte, valid UTF-8 or not.
std::optional<std::string> decode_segment(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: at i = 0, "%41" with size 3 passes and "%4" with
        // size 2 is refused.
        if (i + 2 >= text.size()) return std::nullopt;
        auto hex = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// The two default folders are probed for league.css; a given option is returned as it is, even if
// nothing is there. With the error_code overload a failing look-up counts as no and does not
// throw.
fs::path find_web_root(const std::string& option, const fs::path& program) {
    std::error_code ec;
    if (!option.empty()) return fs::path(option);
    const fs::path beside = program.parent_path() / "web";
    if (!program.empty() && fs::is_regular_file(beside / "league.css", ec)) return beside;
    const fs::path installed = "/usr/share/kvr/web";
    if (fs::is_regular_file(installed / "league.css", ec)) return installed;
    return {};
}

WebSite::WebSite(Store& store, fs::path web_root) : store_(store), root_(std::move(web_root)) {}

std::optional<WebAnswer> WebSite::answer(const std::string& path,
                                         const std::map<std::string, std::string>& query) {
    if (path == "/") return index(query);
    static const std::regex course_re("^/courses/([0-9a-f]{64})$");
    static const std::regex map_re("^/courses/([0-9a-f]{64})/map\\.png$");
    static const std::regex player_re("^/players/([^/]+)$");
    static const std::regex watch_re("^/watch/([0-9]+)$");
    static const std::regex record_re("^/runs/([0-9]+)/record$");
    static const std::regex static_re("^/static/([a-z0-9][a-z0-9.-]*)$");
    std::smatch m;
    // Comes before the matches because std::regex may recurse for each character, and a very long
    // path could use up the stack.
    if (path.size() > 8192) return not_found("No such page.");
    if (std::regex_match(path, m, course_re)) return course(m[1], query);
    if (std::regex_match(path, m, map_re)) return map_picture(m[1]);
    if (std::regex_match(path, m, player_re)) return player(m[1]);
    if (std::regex_match(path, m, watch_re)) return watch(m[1], query);
    if (std::regex_match(path, m, record_re)) return record(m[1]);
    if (std::regex_match(path, m, static_re)) return asset(m[1]);
    if (path.rfind("/api/", 0) == 0) return std::nullopt;
    return not_found("No such page.");
}

WebAnswer WebSite::page(int status, std::string html) {
    WebAnswer a{status, HTML, std::move(html), {}};
    a.headers.push_back({"Content-Security-Policy", CONTENT_SECURITY_POLICY});
    a.headers.push_back({"X-Content-Type-Options", "nosniff"});
    a.headers.push_back({"Referrer-Policy", "same-origin"});
    return a;
}

WebAnswer WebSite::not_found(const std::string& what) { return page(404, render_not_found(what)); }

WebAnswer WebSite::index(const std::map<std::string, std::string>& query) {
    IndexPage p;
    p.offset = query_number(query, "offset", PAGE_OFFSET_MAX).value_or(0);
    // Asks for one course more than a page holds, to learn whether another page follows without a
    // count. With COURSE_PAGE at 50, 51 rows mean that the last is dropped and the next offset is
    // 50 further on.
    p.courses = course_overviews(store_, p.offset, COURSE_PAGE + 1);
    if (static_cast<int>(p.courses.size()) > COURSE_PAGE) {
        p.courses.pop_back();
        p.next_offset = p.offset + COURSE_PAGE;
    }
    // Clamped for offsets that are no multiple of the page size: from 30 the previous page starts
    // at 0, not at -20.
    if (p.offset > 0) p.previous_offset = std::max(0, p.offset - COURSE_PAGE);
    p.newest = newest_records(store_, NEWEST);
    return page(200, render_index(p));
}

WebAnswer WebSite::course(const std::string& id, const std::map<std::string, std::string>& query) {
    const auto c = store_.course(id);
    if (!c) return not_found("This league has no course with that id.");
    CoursePage p;
    p.id = c->id;
    p.name = c->name;
    p.points = c->points;
    p.offset = query_number(query, "offset", PAGE_OFFSET_MAX).value_or(0);
    // The boards share one offset, so a next page exists as soon as one machine has more rows;
    // shorter boards are then empty there.
    bool more = false;
    for (int m = 0; m < MODEL_COUNT; ++m) {
        MachineBoard b;
        b.machine = m;
        b.runs = board(store_, id, m, p.offset, BOARD_PAGE + 1);
        if (static_cast<int>(b.runs.size()) > BOARD_PAGE) {
            b.runs.pop_back();
            more = true;
        }
        b.size = board_size(store_, id, m);
        p.boards.push_back(std::move(b));
    }
    if (more) p.next_offset = p.offset + BOARD_PAGE;
    if (p.offset > 0) p.previous_offset = std::max(0, p.offset - BOARD_PAGE);
    return page(200, render_course(p));
}

// The lock covers the look-up and the insert but not the drawing, so a slow map does not hold up
// requests for others. Two threads may therefore draw the same map; emplace keeps the first
// result. Failures are not cached.
WebAnswer WebSite::map_picture(const std::string& id) {
    {
        std::lock_guard lock(maps_mutex_);
        if (const auto it = maps_.find(id); it != maps_.end()) return {200, "image/png", it->second, {}};
    }
    const auto c = store_.course(id);
    if (!c) return not_found("This league has no course with that id.");
    const std::vector<uint8_t> png = course_map_png(c->bytes);
    if (png.empty()) return not_found("This course has no map.");
    std::string body(png.begin(), png.end());
    std::lock_guard lock(maps_mutex_);
    maps_.emplace(id, body);
    return {200, "image/png", std::move(body), {}};
}

WebAnswer WebSite::player(const std::string& segment) {
    const auto name = decode_segment(segment);
    if (!name) return not_found("No such player.");
    const auto runs = player_runs(store_, *name, PLAYER_RUNS);
    if (!runs) return not_found("This league has no player of that name.");
    return page(200, render_player(*runs));
}

WebAnswer WebSite::watch(const std::string& run, const std::map<std::string, std::string>& query) {
    const auto id = run_number(run);
    const auto w = id ? watchable_run(store_, *id) : std::nullopt;
    if (!w) return not_found("This league has no run with that number.");
    return page(200, render_watch(w->entry, query_number(query, "at", 65535)));
}

WebAnswer WebSite::record(const std::string& run) {
    const auto id = run_number(run);
    const auto w = id ? watchable_run(store_, *id) : std::nullopt;
    if (!w) return not_found("This league has no run with that number.");
    // The run in its machine's block and the best runs of the other
    // machines beside it: the game races (and watches) it with those
    // rivals, as the league's ghosts.
    RecordBlocks blocks;
    for (int m = 0; m < MODEL_COUNT; ++m) {
        // Every block gets its model number, even one left without frames. The run's own machine
        // is tested first, since rivals may hold a better run on that machine, which must not take
        // this run's place.
        auto& b = blocks[static_cast<size_t>(m)];
        b.model = static_cast<uint16_t>(m);
        if (m == w->entry.machine)
            b.frames = run_frames_of(w->run);
        else if (const auto& rival = w->rivals[static_cast<size_t>(m)])
            b.frames = run_frames_of(*rival);
    }
    const std::vector<uint8_t> bytes = write_record(blocks);
    WebAnswer a{200, "application/octet-stream", bytes_text(bytes), {}};
    a.headers.push_back(
        {"Content-Disposition", attachment_disposition(download_base(w->entry.course_name) + ".rec")});
    return a;
}

WebAnswer WebSite::asset(const std::string& name) {
    const fs::path file = root_ / name;
    const auto type = asset_types().find(fs::path(name).extension().string());
    std::error_code ec;
    // The route's pattern allows no slash and no leading dot, so name is a single entry directly
    // under root_. Without the test for an empty root_, the path would be relative to the working
    // directory.
    if (root_.empty() || type == asset_types().end() || !fs::is_regular_file(file, ec))
        return not_found("No such file.");
    std::ifstream in(file, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    WebAnswer a{200, type->second, body.str(), {}};
    a.headers.push_back({"X-Content-Type-Options", "nosniff"});
    return a;
}

}  // namespace kvr::league::web
