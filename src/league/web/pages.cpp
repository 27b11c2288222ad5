/*
 * Turns the league's plain page structures into HTML through mustache templates. The render
 * functions fill a data tree, with run_data, list_of and set_paging building the parts that
 * several pages share, and render_page then sets that content inside the common layout. Stored
 * names take two routes: clean_text makes them valid, printable UTF-8 for display, while links
 * carry the stored bytes percent-encoded. HTML escaping is left to the template engine, so nothing
 * here escapes markup itself.
 */
#include "league/web/pages.h"

#include <ctime>
#include <kainjow/mustache.hpp>

#include "league/api.h"
#include "league/codec.h"
#include "league/judge.h"
#include "league/web/templates.h"

namespace kvr::league::web {

namespace mu = kainjow::mustache;

// Whatever is not listed is refused, so inline scripts, inline styles and content from other hosts
// do not load: templates must link to files on this server. 'wasm-unsafe-eval' lets a page compile
// WebAssembly without allowing JavaScript's eval.
const char* const CONTENT_SECURITY_POLICY =
    "default-src 'none'; img-src 'self'; style-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

namespace {

// A template that does not parse gives its error message as the page's text; nothing is thrown.
std::string render_template(const char* text, const mu::data& data) {
    mu::mustache tmpl{std::string(text)};
    if (!tmpl.is_valid()) return "template error: " + tmpl.error_message();
    return tmpl.render(data);
}

// The layout around a page's content, the content a partial of it, so that
// everything on the page goes through the engine's escaping.
std::string render_page(const std::string& title, const std::string& description, const char* content,
                        mu::data data, const std::string& script = "") {
    // The data is the function's own copy. The keys title, description, script and content belong
    // to the layout and overwrite a page's values of the same name.
    data.set("title", title);
    data.set("description", description);
    if (!script.empty()) {
        mu::data s;
        s.set("src", script);
        data.set("script", s);
    } else {
        data.set("script", false);
    }
    // The lambda holds only the pointer, so the template text must live until the rendering on the
    // next line is done.
    data.set("content", mu::partial([content] { return std::string(content); }));
    return render_template(templates::LAYOUT, data);
}

std::string course_url(const std::string& id) { return "/courses/" + id; }
std::string player_url(const std::string& name) { return "/players/" + url_segment(name); }
std::string watch_url(int64_t run_id) { return "/watch/" + std::to_string(run_id); }
std::string record_url(int64_t run_id) { return "/runs/" + std::to_string(run_id) + "/record"; }

// The base name a course's files are saved under in the play directory:
// the league's name when it is one the game lists, else "COURSE".
std::string file_base(const std::string& stored) {
    if (valid_course_name(stored)) return stored;
    return "COURSE";
}

// Optional parts (rank, copy_of) are set to false and not left out: mustache looks a missing name
// up in the enclosing data, so an entry in a list could otherwise show a value from outside it. A
// rank of 0 means the run does not rank.
mu::data run_data(const RunEntry& e) {
    mu::data d;
    d.set("run_id", std::to_string(e.run_id));
    d.set("player", clean_text(e.player));
    d.set("player_url", player_url(e.player));
    d.set("machine", std::to_string(e.machine));
    d.set("machine_name", machine_name(e.machine));
    d.set("time", format_ticks(e.times.total_ticks));
    d.set("frames", std::to_string(e.times.frames));
    mu::data laps{mu::data::type::list};
    for (int lap : e.times.lap_ticks) {
        mu::data l;
        l.set("lap", format_ticks(lap));
        laps.push_back(l);
    }
    d.set("laps", laps);
    d.set("date", date_text(e.submitted_ms));
    d.set("date_iso", date_iso(e.submitted_ms));
    d.set("course_url", course_url(e.course_id));
    d.set("course_name", course_name_text(e.course_name));
    d.set("watch_url", watch_url(e.run_id));
    d.set("record_url", record_url(e.run_id));
    d.set("record_file_name", file_base(e.course_name) + ".rec");
    if (e.rank > 0)
        d.set("rank", std::to_string(e.rank));
    else
        d.set("rank", false);
    if (e.copy_of) {
        d.set("copy_of", clean_text(*e.copy_of));
        d.set("copy_url", player_url(*e.copy_of));
    } else {
        d.set("copy_of", false);
    }
    return d;
}

// Keeps the order given. A section on a list repeats per item, so callers add a separate has_ flag
// for what appears once.
mu::data list_of(const std::vector<RunEntry>& runs) {
    mu::data list{mu::data::type::list};
    for (const RunEntry& e : runs) list.push_back(run_data(e));
    return list;
}

// Offset 0 links to the bare base, so the first page has one address; with base "/" an offset of
// 20 gives "/?offset=20". The base must not hold a query of its own.
void set_paging(mu::data& d, const std::string& base, std::optional<int> previous, std::optional<int> next) {
    if (!previous && !next) {
        d.set("paging", false);
        return;
    }
    mu::data p;
    auto url = [&](int offset) { return offset == 0 ? base : base + "?offset=" + std::to_string(offset); };
    if (previous)
        p.set("previous_url", url(*previous));
    else
        p.set("previous_url", false);
    if (next)
        p.set("next_url", url(*next));
    else
        p.set("next_url", false);
    d.set("paging", p);
}

std::string runs_word(int64_t n) { return n == 1 ? "run" : "runs"; }

// Encodes one code point without checking it; clean_text passes only valid ones. U+00E9, for
// example, becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
void append_utf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string clean_text(const std::string& stored) {
    std::string out;
    const auto* s = reinterpret_cast<const unsigned char*>(stored.data());
    const size_t n = stored.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        uint32_t c = 0;
        size_t len = 0;
        // The lead byte gives the length and the first payload bits. C0 and C1 could only begin
        // overlong forms, and F5 and above would pass U+10FFFF; these and stray continuation bytes
        // leave len at 0.
        if (b < 0x80) {
            c = b, len = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1Fu, len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0Fu, len = 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07u, len = 4;
        }
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (s[i + k] & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past U+10FFFF.
        if (ok && ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
                   (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        // Only one byte is skipped, so readable text after a broken sequence survives: E2 82 41
        // gives two replacement characters, then "A". A valid but unwanted control character is
        // instead replaced whole, by one.
        if (!ok) {
            append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        // Control characters (C0, DEL, C1) and the bidirectional controls
        // that would reorder the text around the name.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
                             (c >= 0x2066 && c <= 0x2069);
        append_utf8(out, control ? 0xFFFD : c);
        i += len;
    }
    return out;
}

std::string course_name_text(const std::string& stored) { return clean_text(stored); }

std::string url_segment(const std::string& text) { return percent_encoded(text); }

// Whole seconds in UTC, whatever the server's time zone: 90061000 ms gives "1970-01-02 01:01 UTC".
// gmtime_r fills a local tm, so concurrent requests share no buffer.
std::string date_text(int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &tm);
    return text;
}

std::string date_iso(int64_t ms) {
    const std::time_t t = static_cast<std::time_t>(ms / 1000);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

std::string render_index(const IndexPage& page) {
    mu::data d;
    mu::data courses{mu::data::type::list};
    for (const CourseOverview& c : page.courses) {
        mu::data cd;
        cd.set("course_url", course_url(c.id));
        cd.set("map_url", course_url(c.id) + "/map.png");
        cd.set("course_name", course_name_text(c.name));
        cd.set("run_count", std::to_string(c.runs));
        cd.set("run_word", runs_word(c.runs));
        cd.set("points", std::to_string(c.points));
        mu::data best{mu::data::type::list};
        // A machine without a run still gets its entry, with run set to false, so the machines
        // appear in the same order for every course.
        for (int m = 0; m < MODEL_COUNT; ++m) {
            mu::data b;
            b.set("machine_name", machine_name(m));
            const auto& run = c.best[static_cast<size_t>(m)];
            if (run)
                b.set("run", run_data(*run));
            else
                b.set("run", false);
            best.push_back(b);
        }
        cd.set("best", best);
        courses.push_back(cd);
    }
    d.set("courses", courses);
    d.set("newest", list_of(page.newest));
    d.set("has_newest", !page.newest.empty());
    set_paging(d, "/", page.previous_offset, page.next_offset);
    return render_page("Courses", "The courses of this KV-R league, their best times and the newest records.",
                       templates::INDEX, d);
}

std::string render_course(const CoursePage& page) {
    mu::data d;
    const std::string name = course_name_text(page.name);
    d.set("id", page.id);
    d.set("course_name", name);
    d.set("points", std::to_string(page.points));
    d.set("map_url", course_url(page.id) + "/map.png");
    d.set("course_file_url", "/api/v1/courses/" + page.id);
    d.set("course_file_name", file_base(page.name) + ".kvr");
    d.set("ghosts_url", "/api/v1/courses/" + page.id + "/ghosts");
    d.set("record_file_name", file_base(page.name) + ".rec");
    mu::data boards{mu::data::type::list};
    for (const MachineBoard& b : page.boards) {
        mu::data bd;
        bd.set("machine_name", machine_name(b.machine));
        // Machine 0 gets "machine-a", machine 2 "machine-c"; the letters reach as far as 26
        // machines.
        bd.set("anchor", "machine-" + std::string(1, static_cast<char>('a' + b.machine)));
        bd.set("runs", list_of(b.runs));
        bd.set("has_runs", !b.runs.empty());
        bd.set("size", std::to_string(b.size));
        bd.set("run_word", runs_word(b.size));
        boards.push_back(bd);
    }
    d.set("boards", boards);
    // One offset pages all the boards together.
    set_paging(d, course_url(page.id), page.previous_offset, page.next_offset);
    return render_page(name, "The boards of the course " + name + " in this KV-R league.", templates::COURSE,
                       d);
}

std::string render_player(const PlayerRuns& player) {
    mu::data d;
    const std::string name = clean_text(player.name);
    d.set("player", name);
    d.set("runs", list_of(player.runs));
    d.set("has_runs", !player.runs.empty());
    return render_page(name, "The runs of " + name + " in this KV-R league.", templates::PLAYER, d);
}

std::string render_watch(const RunEntry& run, std::optional<int> at_frame) {
    mu::data d = run_data(run);
    d.set("course_file_url", "/api/v1/courses/" + run.course_id);
    d.set("course_file_name", file_base(run.course_name) + ".kvr");
    // Being optional, frame 0 is kept as "0"; only a missing frame sets false.
    if (at_frame)
        d.set("at", std::to_string(*at_frame));
    else
        d.set("at", false);
    const std::string title = clean_text(run.player) + " on " + course_name_text(run.course_name);
    return render_page(title, "Watch the run of " + title + ", replayed by the game's own code.",
                       templates::WATCH, d, "/static/watch.js");
}

std::string render_not_found(const std::string& what) {
    mu::data d;
    d.set("what", what);
    return render_page("Not found", what, templates::NOT_FOUND, d);
}

}  // namespace kvr::league::web
