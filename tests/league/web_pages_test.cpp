// The league's web pages without HTTP: a league filled with the sample
// courses and their ghosts shows them on every page with the store's
// times; hostile names, stored by other clients before the name rules,
// never reach a page as markup; huge boards are paged; the map picture is
// the selection screen's course panel pixel for pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <regex>
#include <set>

#include "league/api.h"
#include "league/codec.h"
#include "league/judge.h"
#include "league/web/map_picture.h"
#include "league/web/pages.h"
#include "league/web/site.h"
#include "league/web/web_data.h"
#include "league_support.h"

using namespace kvr::league;
using namespace kvr::league::web;
using kvr::MODEL_COUNT;
using kvr::RecordBlocks;
namespace fs = std::filesystem;

namespace {

// What a test needs to find a stored course again: its id is the digest of its bytes, and its
// times are indexed by machine.
struct SampleCourse {
    std::string name, id;
    std::vector<uint8_t> bytes;
    std::array<RunTimes, MODEL_COUNT> times;
};

// Stores every sample course and its three ghosts as runs of `player`.
std::vector<SampleCourse> fill_with_samples(Store& store, const Player& player) {
    std::vector<SampleCourse> out;
    // Goes up by one millisecond for every course and run stored, so no two share a submission
    // time.
    int64_t now = 1767300000000;
    for (const std::string& name : kvr::test::sample_names()) {
        SampleCourse c;
        c.name = name;
        c.bytes = kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / (name + ".kvr"));
        c.id = sha256_hex(c.bytes);
        const CourseCheck check = check_course(c.bytes);
        // EXPECT and not ASSERT here and below: GoogleTest's fatal assertions need a function that
        // returns void, and this one returns the courses.
        EXPECT_TRUE(check.ok) << name;
        store.add_course({c.id, name, check.points, c.bytes}, now++);
        const RecordBlocks rec =
            read_record(kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / (name + ".rec")));
        for (int m = 0; m < MODEL_COUNT; ++m) {
            // The record file has one block per machine, and its frames are packed into the form
            // in which the store keeps a run.
            const auto run = run_of(rec[static_cast<size_t>(m)].frames);
            const RunCheck rc = check_run(c.bytes, m, run);
            EXPECT_TRUE(rc.finished) << name << " " << m << ": " << rc.reason;
            c.times[static_cast<size_t>(m)] = rc.times;
            // The times stored are those check_run worked out from the frames, so the pages are
            // later compared with the judge's result.
            store.store_run(c.id, m, player, run, rc.times, now++);
        }
        out.push_back(c);
    }
    return out;
}

Player make_player(Store& store, const std::string& name) {
    // Deriving the hash from the name gives each differently named player a token hash of their
    // own. Reading the player back by it yields the complete record that store_run needs.
    const std::string token_hash = sha256_hex(name + "-token");
    EXPECT_TRUE(store.create_player(name, token_hash, 1));
    return *store.player_by_token_hash(token_hash);
}

// The elements a page may have, and the one script it may load.
void expect_only_our_markup(const std::string& html, const std::string& where) {
    // Names are compared with exact case, so an upper-case tag other than !DOCTYPE fails as well.
    // The set is static because this check runs on many pages.
    static const std::set<std::string> allowed = {
        "!DOCTYPE", "html",   "head",     "meta",   "title", "link",   "script", "body",  "header", "main",
        "footer",   "a",      "span",     "h1",     "h2",    "p",      "ul",     "li",    "img",    "table",
        "caption",  "thead",  "tbody",    "tr",     "th",    "td",     "time",   "nav",   "div",    "section",
        "code",     "canvas", "noscript", "button", "label", "select", "option", "input", "ol"};
    // Group 1 is the slash of a closing tag, group 2 the element's name and group 3 everything up
    // to the next '>'.
    static const std::regex tag(R"(<(/?)([!A-Za-z][A-Za-z0-9]*)([^>]*)>)");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[2], attributes = (*it)[3];
        EXPECT_TRUE(allowed.count(name)) << where << ": element <" << name << ">";
        static const std::regex handler(R"(\son[a-z]+\s*=)", std::regex::icase);
        static const std::regex quoted(R"("[^"]*")");
        // Quoted values are emptied first, so text inside them does not count as a handler: alt="
        // onerror=1" becomes alt="" and passes, while an onclick= standing outside quotes still
        // matches.
        EXPECT_FALSE(std::regex_search(std::regex_replace(attributes, quoted, "\"\""), handler))
            << where << ": " << it->str();
        if (name == "script" && (*it)[1].str().empty()) {
            // The attributes must match to the letter. An inline script has none and so fails, as
            // does a script from elsewhere; closing tags are passed over.
            EXPECT_EQ(attributes, R"( src="/static/watch.js" defer)") << where;
        }
    }
    // Whatever '<' is left is not a tag of ours: there is none.
    size_t opens = 0;
    for (const char c : html) opens += c == '<';
    // A stray '<', as in "a < b", is counted above but matches no tag, so the two numbers differ.
    EXPECT_EQ(opens, static_cast<size_t>(std::distance(std::sregex_iterator(html.begin(), html.end(), tag),
                                                       std::sregex_iterator())))
        << where;
    std::string lines = html;
    // Newlines are control characters that a page may have, so they go before the comparison.
    // clean_text replaces what it does not accept, so text it returns unchanged was well formed.
    lines.erase(std::remove(lines.begin(), lines.end(), '\n'), lines.end());
    EXPECT_TRUE(clean_text(lines) == lines) << where << ": not valid UTF-8 without control characters";
}

// A time as the page's HTML holds it: the game's double quotes escaped.
std::string shown(int ticks) {
    // Tests look for times in the raw HTML, where an unescaped quote from format_ticks would not
    // be found.
    std::string out;
    for (const char c : format_ticks(ticks)) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    return out;
}

class WebPagesTest : public ::testing::Test {
protected:
    // dir_ is declared before store_ and must stay so: it has to exist when the database file is
    // opened, and it is destroyed only after the store has closed that file.
    WebPagesTest() : store_(open_database("sqlite:" + dir_.file("league.db"), 4)) { store_.migrate(); }
    // A path the site does not handle gives no answer at all, which differs from a 404 answer.
    // That is reported here, and a blank answer lets the test carry on to its own checks.
    WebAnswer get(WebSite& site, const std::string& path, std::map<std::string, std::string> q = {}) {
        auto a = site.answer(path, q);
        EXPECT_TRUE(a) << path;
        return a ? *a : WebAnswer{};
    }
    kvr::test::TempDir dir_;
    Store store_;
};

TEST_F(WebPagesTest, SamplesOnEveryPageWithTheStoresTimes) {
    const Player alice = make_player(store_, "alice");
    const auto samples = fill_with_samples(store_, alice);
    // The second argument is the folder of static files. Tests that ask for none of them pass an
    // empty path.
    WebSite site(store_, fs::path(KVR_SOURCE_DIR) / "web");

    const WebAnswer index = get(site, "/");
    EXPECT_EQ(index.status, 200);
    EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
    bool csp = false;
    for (const auto& [k, v] : index.headers)
        csp |= k == "Content-Security-Policy" && v.find("script-src 'self'") != std::string::npos;
    EXPECT_TRUE(csp);
    expect_only_our_markup(index.body, "/");
    for (const SampleCourse& c : samples) {
        // The '>' and "</a>" around the name pin it to being the whole text of a link, not part of
        // a longer name.
        EXPECT_NE(index.body.find(">" + c.name + "</a>"), std::string::npos) << c.name;
        EXPECT_NE(index.body.find("/courses/" + c.id + "/map.png"), std::string::npos);
        for (const RunTimes& t : c.times)
            EXPECT_NE(index.body.find(">" + shown(t.total_ticks) + "<"), std::string::npos);

        const WebAnswer page = get(site, "/courses/" + c.id);
        EXPECT_EQ(page.status, 200);
        expect_only_our_markup(page.body, c.name);
        EXPECT_NE(page.body.find("<h1>" + c.name + "</h1>"), std::string::npos);
        EXPECT_NE(page.body.find("href=\"/api/v1/courses/" + c.id + "\""), std::string::npos);
        for (int m = 0; m < MODEL_COUNT; ++m) {
            const auto board_runs = board(store_, c.id, m, 0, 10);
            // Alice is the only rider and has one run per machine, so each board has a single row.
            // The fatal check guards the [0] that follows.
            ASSERT_EQ(board_runs.size(), 1u);
            const RunEntry& e = board_runs[0];
            const RunTimes& t = c.times[static_cast<size_t>(m)];
            // The row: rank, player, time, the three laps, the date.
            const std::string row =
                "<td class=\"rank\">1</td><td><a href=\"/players/alice\">alice</a></td>"
                "<td class=\"time\">" +
                shown(t.total_ticks) + "</td>" + "<td class=\"lap\">" + shown(t.lap_ticks[0]) + "</td>" +
                "<td class=\"lap\">" + shown(t.lap_ticks[1]) + "</td>" + "<td class=\"lap\">" +
                shown(t.lap_ticks[2]) + "</td>";
            EXPECT_NE(page.body.find(row), std::string::npos) << c.name << " " << m;
            EXPECT_NE(page.body.find("href=\"/watch/" + std::to_string(e.run_id) + "\""), std::string::npos);

            // The run's record file: the run in its machine's block, the
            // other machines' best runs beside it.
            const WebAnswer rec = get(site, "/runs/" + std::to_string(e.run_id) + "/record");
            EXPECT_EQ(rec.status, 200);
            // The body is a string used as a byte container, so it is copied into bytes before
            // parsing.
            const RecordBlocks blocks = read_record(std::vector<uint8_t>(rec.body.begin(), rec.body.end()));
            const RecordBlocks sample =
                read_record(kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / (c.name + ".rec")));
            for (size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(blocks[k].model, k);
                // All three blocks can be compared for every run, because Alice holds the best run
                // on each machine: whichever run is asked for, the other blocks are filled with
                // her sample runs too.
                EXPECT_EQ(blocks[k].frames, sample[k].frames) << c.name << " block " << k;
            }
            const WebAnswer watch = get(site, "/watch/" + std::to_string(e.run_id), {{"at", "120"}});
            EXPECT_EQ(watch.status, 200);
            expect_only_our_markup(watch.body, "watch");
            EXPECT_NE(watch.body.find("<canvas id=\"screen\" width=\"640\" height=\"400\""),
                      std::string::npos);
            // The "at" query value has to reach the page's script through this attribute.
            EXPECT_NE(watch.body.find("data-at=\"120\""), std::string::npos);
        }
    }
    const WebAnswer player = get(site, "/players/ALICE");
    EXPECT_EQ(player.status, 200) << "names match without regard to case";
    expect_only_our_markup(player.body, "player");
    EXPECT_EQ(std::count(player.body.begin(), player.body.end(), '\n') > 0, true);
    // Counts the links to runs by stepping one character past each hit. The total must be exact:
    // one run for each course and machine.
    size_t watch_links = 0;
    for (size_t at = player.body.find("href=\"/watch/"); at != std::string::npos;
         at = player.body.find("href=\"/watch/", at + 1))
        ++watch_links;
    EXPECT_EQ(watch_links, samples.size() * MODEL_COUNT);

    // Each of these gets an answer with status 404. The 64 letters have the length of a real
    // digest but name no course, and the last path tries to climb out of the static folder.
    for (const std::string& missing :
         {"/courses/" + std::string(64, 'a'), std::string("/players/nobody"), std::string("/watch/999999"),
          std::string("/runs/0/record"), std::string("/nothing"), std::string("/static/../CMakeLists.txt")}) {
        const WebAnswer a = get(site, missing);
        EXPECT_EQ(a.status, 404) << missing;
    }
    // No answer, rather than a 404, lets the caller tell that this path belongs to something else.
    EXPECT_FALSE(site.answer("/api/v1/courses", {})) << "the API is not the site's";
    EXPECT_EQ(get(site, "/static/league.css").content_type, "text/css; charset=utf-8");
}

TEST_F(WebPagesTest, HostileNamesAreTextNeverMarkup) {
    // Each name tries another way out of plain text: tags, closing quotes, ready-made entities,
    // template braces, a direction override, bad UTF-8, path and percent tricks, and sheer length.
    // The override's literal is split because the 'e' of "evil" would otherwise be read as part of
    // the hex escape.
    const std::vector<std::string> hostile = {"<script>alert(1)</script>",
                                              "\"><img src=x onerror=alert(1)>",
                                              "'onmouseover='alert(1)",
                                              "a&amp;b</td></tr></table>",
                                              "{{title}}{{{content}}}",
                                              "\xE2\x80\xAE"
                                              "evil\xE2\x80\xAC",
                                              std::string("bad\xFF\xFE\x80utf8\x01\x1B[31m"),
                                              "../../etc/passwd",
                                              "%3Cscript%3E",
                                              std::string(1000, 'W')};
    const auto kart = kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / "KART.kvr");
    const CourseCheck check = check_course(kart);
    ASSERT_TRUE(check.ok);
    std::vector<std::string> ids;
    int n = 0;
    for (const std::string& name : hostile) {
        const Player p = make_player(store_, name);
        // A course name of the same kind, stored under an id of its own.
        const std::string id = sha256_hex(std::to_string(n++));
        ids.push_back(id);
        store_.add_course({id, name, check.points, kart}, 2);
        const RecordBlocks rec = read_record(kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / "KART.rec"));
        const auto run = run_of(rec[0].frames);
        const RunCheck rc = check_run(kart, 0, run);
        // The player and the course carry the same name, so a course page has to show it in both
        // roles.
        store_.store_run(id, 0, p, run, rc.times, 3);
    }
    WebSite site(store_, {});
    std::vector<std::string> paths = {"/"};
    for (const std::string& id : ids) paths.push_back("/courses/" + id);
    // The encoding keeps slashes, question marks and raw bytes inside a single path segment, so
    // the lookup gets back exactly the stored name.
    for (const std::string& name : hostile) paths.push_back("/players/" + url_segment(name));
    for (const RunEntry& e : board(store_, ids[0], 0, 0, 100))
        paths.push_back("/watch/" + std::to_string(e.run_id));
    for (const std::string& path : paths) {
        const WebAnswer a = get(site, path);
        EXPECT_EQ(a.status, 200) << path;
        expect_only_our_markup(a.body, path);
        for (const std::string& name : hostile) {
            // Only names with a character that must be escaped or replaced are checked. The
            // others, such as the braces or the long row of W, may rightly appear as they are.
            if (name.find_first_of("<>\"'&\x80\xFF\x01\xE2") != std::string::npos) {
                EXPECT_EQ(a.body.find(name), std::string::npos) << path << " shows " << name << " raw";
            }
        }
    }
    // The escaped forms are what a reader sees.
    const WebAnswer first = get(site, "/players/" + url_segment(hostile[0]));
    EXPECT_NE(first.body.find("<h1>&lt;script&gt;alert(1)&lt;/script&gt;</h1>"), std::string::npos);
    // A record file of a course whose name the game would not list is
    // offered under a name it does.
    const auto runs = board(store_, ids[0], 0, 0, 1);
    // Stops the test here if the board is empty, since runs[0] is read next.
    ASSERT_FALSE(runs.empty());
    const WebAnswer rec = get(site, "/runs/" + std::to_string(runs[0].run_id) + "/record");
    bool named = false;
    for (const auto& [k, v] : rec.headers)
        named |= k == "Content-Disposition" &&
                 v == "attachment; filename=\"COURSE.rec\"; filename*=UTF-8''COURSE.rec";
    EXPECT_TRUE(named);
}

// A course named in katakana, as the game's editor saves it (its file's
// host name in UTF-8): its pages show the name as it is, and its record
// file is offered under it, percent-encoded for browsers too.
TEST_F(WebPagesTest, AKanaCourseNameShowsAsItIs) {
    const std::string kart_name = "\xE3\x82\xAB\xE3\x83\x8A";  // KA-NA
    // The name has to pass the naming rule first: a name that fails it would be offered as
    // COURSE.rec, as in the test above.
    ASSERT_TRUE(valid_course_name(kart_name));
    const auto kart = kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / "KART.kvr");
    const CourseCheck check = check_course(kart);
    ASSERT_TRUE(check.ok);
    // Any unique string will do for the id, since the store takes it as given. The course is the
    // ordinary KART under another name.
    const std::string id = sha256_hex(std::string("kana"));
    store_.add_course({id, kart_name, check.points, kart}, 2);
    const Player p = make_player(store_, "kana-rider");
    const RecordBlocks rec = read_record(kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / "KART.rec"));
    const auto run = run_of(rec[0].frames);
    store_.store_run(id, 0, p, run, check_run(kart, 0, run).times, 3);
    WebSite site(store_, {});
    const WebAnswer page = get(site, "/courses/" + id);
    EXPECT_NE(page.body.find("<h1>" + kart_name + "</h1>"), std::string::npos);
    EXPECT_NE(get(site, "/").body.find(">" + kart_name + "</a>"), std::string::npos);
    const auto runs = board(store_, id, 0, 0, 1);
    ASSERT_FALSE(runs.empty());
    const WebAnswer file = get(site, "/runs/" + std::to_string(runs[0].run_id) + "/record");
    bool named = false;
    // The header carries the name twice: as raw UTF-8 in filename, and with each byte
    // percent-encoded in filename*, where E3 82 AB becomes %E3%82%AB.
    for (const auto& [k, v] : file.headers)
        named |= k == "Content-Disposition" && v == "attachment; filename=\"" + kart_name +
                                                        ".rec\"; filename*=UTF-8''%E3%82%AB%E3%83%8A.rec";
    EXPECT_TRUE(named);
}

TEST_F(WebPagesTest, HugeBoardsArePaged) {
    const auto kart = kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / "KART.kvr");
    const std::string id = sha256_hex(kart);
    store_.add_course({id, "KART", 38, kart}, 1);
    const RecordBlocks rec = read_record(kvr::test::file_bytes(fs::path(KVR_SAMPLES_DIR) / "KART.rec"));
    const auto run = run_of(rec[1].frames);
    // The run is judged once and its times are varied per runner below, which avoids 1200 further
    // judgements.
    const RunCheck rc = check_run(kart, 1, run);
    ASSERT_TRUE(rc.finished);
    constexpr int RUNNERS = 1200;
    for (int i = 0; i < RUNNERS; ++i) {
        const Player p = make_player(store_, "p" + std::to_string(i));
        RunTimes t = rc.times;
        // The first runner is the slowest: p0 gets 1200 extra ticks and p1199 only one. So p1199
        // must be ranked 1 and p0 must be ranked 1200.
        t.total_ticks += RUNNERS - i;  // distinct rides, distinct times
        // Every runner sends the same bytes, so the ride must differ, or all but the first would
        // be stored as unranked copies.
        t.ride = std::to_string(i);
        store_.store_run(id, 1, p, run, t, 10 + i);
    }
    WebSite site(store_, {});
    const WebAnswer top = get(site, "/courses/" + id);
    // Each row of a board has exactly one rank cell, so counting those cells counts the rows.
    auto rows = [](const std::string& html) {
        size_t n = 0;
        for (size_t at = html.find("<td class=\"rank\">"); at != std::string::npos;
             at = html.find("<td class=\"rank\">", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(rows(top.body), static_cast<size_t>(WebSite::BOARD_PAGE));
    EXPECT_NE(top.body.find("1200 ranked runs"), std::string::npos);
    EXPECT_NE(top.body.find("href=\"/courses/" + id + "?offset=100\""), std::string::npos);
    EXPECT_NE(top.body.find("<td class=\"rank\">1</td><td><a href=\"/players/p1199\">"), std::string::npos);
    // The last full page holds ranks 1101 to 1200. It must link back to offset 1000 and must not
    // link on to 1200, where no row is left.
    const WebAnswer last = get(site, "/courses/" + id, {{"offset", "1100"}});
    EXPECT_EQ(rows(last.body), 100u);
    EXPECT_NE(last.body.find("<td class=\"rank\">1200</td><td><a href=\"/players/p0\">"), std::string::npos);
    EXPECT_EQ(last.body.find("?offset=1200"), std::string::npos) << "no page after the last";
    EXPECT_NE(last.body.find("href=\"/courses/" + id + "?offset=1000\""), std::string::npos);
    // An offset that is no number is the first page.
    EXPECT_EQ(rows(get(site, "/courses/" + id, {{"offset", "x<"}}).body), 100u);
}

// Decodes an RGB PNG held in memory.
bool decode_png(const std::string& bytes, kvr::test::Image& image) {
    png_image img{};
    // libpng's simplified API wants the structure zeroed and the version set before the first
    // call, and refuses it otherwise.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) return false;
    // The format is set after the header is read and before the size is worked out, because
    // PNG_IMAGE_SIZE depends on it: three bytes per pixel here.
    img.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(img.width);
    image.height = static_cast<int>(img.height);
    image.rgb.resize(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means rows packed without padding, which is how the buffer was sized. The
    // null arguments are the background colour and the colour map, neither of which is used.
    const bool ok = png_image_finish_read(&img, nullptr, image.rgb.data(), 0, nullptr) != 0;
    png_image_free(&img);
    return ok;
}

TEST_F(WebPagesTest, MapPictureIsTheSelectionScreensCoursePanel) {
    const Player alice = make_player(store_, "alice");
    const auto samples = fill_with_samples(store_, alice);
    WebSite site(store_, {});
    for (const SampleCourse& c : samples) {
        // The game's own selection screen with this course chosen.
        kvr::test::TempDir play;
        // The folder holds this one course and no other, so the same key presses choose it on
        // every pass of the loop.
        fs::copy_file(fs::path(KVR_SAMPLES_DIR) / (c.name + ".kvr"), play.path() / (c.name + ".kvr"));
        // The script waits between key presses to let the screens change, then saves the screen as
        // sel.png in the play folder and quits.
        const auto r = kvr::test::run_kvr(play.path(), {},
                                          "wait 140\ntap RETURN\nwait 160\ntap DOWN\ntap RETURN\nwait 20\n"
                                          "tap RETURN\nwait 60\nshot sel.png\nquit\n");
        ASSERT_EQ(r.exit_code, 0) << r.err;
        kvr::test::Image screen, map;
        ASSERT_TRUE(kvr::test::load_png(play.file("sel.png"), screen));
        const WebAnswer a = get(site, "/courses/" + c.id + "/map.png");
        ASSERT_EQ(a.content_type, "image/png");
        ASSERT_TRUE(decode_png(a.body, map));
        // The size is fatal if wrong: the loops below read every pixel up to MAP_PICTURE_SIZE in
        // both directions.
        ASSERT_EQ(map.width, MAP_PICTURE_SIZE);
        ASSERT_EQ(map.height, MAP_PICTURE_SIZE);
        // The panel from its frame to its frame, less the rows of the
        // caption above the map and the name below it, which the page
        // shows as text.
        int differ = 0, outline = 0;
        for (int y = 0; y < MAP_PICTURE_SIZE; ++y) {
            // Two bands of 16 rows, 1 to 16 and 85 to 100, hold the text. Their first and last
            // columns are still compared, because the frame runs through them.
            const bool text_row = (y >= 1 && y < 17) || (y >= 85 && y < 101);
            for (int x = 0; x < MAP_PICTURE_SIZE; ++x) {
                if (text_row && x > 0 && x < MAP_PICTURE_SIZE - 1) continue;
                // The panel's top left corner is at (439, 249) on the game's screen, so map pixel
                // (0, 0) is compared with that one. Each mismatch adds one.
                differ += map.at(x, y) != screen.at(439 + x, 249 + y);
                // Counts white pixels inside the frame. Without it, two equally empty panels would
                // pass as a perfect match.
                outline += x > 1 && x < 100 && map.at(x, y) == 0xFFFFFF;
            }
        }
        EXPECT_EQ(differ, 0) << c.name;
        EXPECT_GT(outline, 50) << c.name << ": the outline is drawn";
        // Drawn once: the same bytes again, from the cache.
        EXPECT_EQ(get(site, "/courses/" + c.id + "/map.png").body, a.body);
    }
}

TEST(WebTexts, CleanTextAndUrls) {
    struct Case {
        std::string in, out;
    };
    // Each byte that is not valid UTF-8 becomes its own U+FFFD (EF BF BD): the overlong slash
    // gives two, the surrogate three. The override is one valid character, so it gives one. The
    // "a\x01" literal is split because "\x01b" would be read as the single character 1B.
    const Case cases[] = {
        {"alice", "alice"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\x01"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"\xE2\x80\xAE", "\xEF\xBF\xBD"},                          // right-to-left override
        {"\xE3\x81", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(clean_text(c.in), c.out) << c.in;
    // A space becomes %20 and not '+', and the marks . ~ _ - stay as they are.
    EXPECT_EQ(url_segment("a b/<>?#%&.~_-"), "a%20b%2F%3C%3E%3F%23%25%26.~_-");
    // Lower-case hex digits are accepted too, though url_segment writes upper-case ones.
    EXPECT_EQ(decode_segment("a%20b%2F%3c"), "a b/<");
    // An escape that is cut short or not hexadecimal makes the whole segment fail, rather than
    // being kept as literal text.
    EXPECT_FALSE(decode_segment("%2"));
    EXPECT_FALSE(decode_segment("%zz"));
    // A course name is kept as its file's host name, in UTF-8: katakana
    // KA-TO stays KA-TO (read as Shift-JIS it turned into other characters).
    EXPECT_EQ(course_name_text("\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x88"),
              "\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x88");
    // The argument is in milliseconds: 1767312000 seconds are exactly 20455 days of 86400, hence
    // midnight.
    EXPECT_EQ(date_text(1767312000000), "2026-01-02 00:00 UTC");
}

}  // namespace
