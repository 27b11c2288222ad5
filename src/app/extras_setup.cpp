/*
 * Turns the settings and the command line into the choices held in Extras and the league
 * connection, and lists the kept runs of a course. Each --rivals word becomes a RivalChoice, with
 * a record file's run read in at once so that a bad file is refused before the race. The league
 * token is found by comparing normalised origins, not the addresses as typed. The listing takes
 * its directory from Extras.runs_root, so set_up_extras has to run before list_runs_command.
 */
#include "app/extras_setup.h"

#include <cctype>
#include <cstdio>
#include <sstream>
#include <vector>

#include "app/watch_command.h"
#include "game/course_file.h"
#include "game/extras.h"
#include "game/race_state.h"
#include "game/record_file.h"
#include "game/run_library.h"
#include "host/league_link.h"
#include "os/read_file.h"
#include "os/xdg.h"
#include "screens/selection.h"

namespace kvr {

namespace {

// A default RivalChoice means stored, so that word returns it untouched. Any other word except
// none is taken as a file path.
Result<RivalChoice> rival_choice(const std::string& word) {
    RivalChoice c;
    if (word == "stored") return c;
    if (word == "none") {
        c.kind = RivalChoice::Kind::None;
        return c;
    }
    std::string bytes;
    if (os::read_regular_file(word, RECORD_FILE_READ_LIMIT + 1, bytes) != os::ReadResult::Ok)
        return fail("--rivals: cannot read the record file " + word);
    const RecordBlocks blocks = decode_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (const RecordBlock& b : blocks) {
        // Blocks that are damaged or have no frames are passed over; the first usable one is the
        // rival, and later ones are ignored.
        if (!b.sound || b.frames.empty()) continue;
        c.kind = RivalChoice::Kind::File;
        c.path = word;
        c.run = b.frames;
        // The decoded frames come without an end mark here, so it is added to close the run.
        c.run.push_back(RUN_END);
        c.model = static_cast<int16_t>(b.model);
        return c;
    }
    return fail("--rivals: " + word + " holds no run");
}

// A league's origin as kvr-league register keeps it: the scheme, the host
// in lower case (every loopback name as one) and the port.
std::string origin_key(const std::string& url) {
    // An address without a scheme gives the empty key, which league_token treats as matching
    // nothing.
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return "";
    std::string scheme = url.substr(0, scheme_end);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t host_at = scheme_end + 3;
    const std::size_t path_at = url.find('/', host_at);
    std::string authority =
        url.substr(host_at, path_at == std::string::npos ? std::string::npos : path_at - host_at);
    std::string host, port;
    // An IPv6 host stands in brackets because it has colons of its own; searching for the last
    // colon would cut it in the middle.
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return "";
        host = authority.substr(1, close - 1);
        // Skips both the closing bracket and the colon to reach the port.
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else {
        const std::size_t colon = authority.rfind(':');
        // Without a colon the length is npos, and substr then takes the whole authority as the
        // host.
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "::1" || host.rfind("127.", 0) == 0) host = "localhost";
    // Fills in the usual port so that an address with it and one without it compare equal: https
    // gets 443, any other scheme 80.
    if (port.empty()) port = scheme == "https" ? "443" : "80";
    return scheme + "://" + host + ":" + port;
}

// The token that kvr-league register kept for the league, or "".
std::string league_token(const std::string& url) {
    const std::string config = os::kvr_directory(os::BaseDirectory::Config);
    if (config.empty()) return "";
    std::string file;
    if (os::read_regular_file(config + "/league-token", 64 * 1024, file) != os::ReadResult::Ok) return "";
    // The same normalising is applied to both sides, so letter case, a path or an omitted usual
    // port does not hide a stored token.
    const std::string want = origin_key(url);
    std::istringstream lines(file);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string origin, token;
        // A line with fewer than two words is skipped. The test for an empty key matters: without
        // it, two addresses that cannot be parsed would match and hand out a token. The first
        // matching line wins.
        if (words >> origin >> token && !want.empty() && origin_key(origin) == want) return token;
    }
    return "";
}

}  // namespace

Result<void> set_up_extras(const HostSetup& setup) {
    const config::HostOptions& o = setup.options;
    const std::string data = os::kvr_directory(os::BaseDirectory::Data);
    Extras.runs_root = data.empty() ? std::string() : data + "/runs";
    // Headless runs keep runs only when asked, as they never write the
    // settings file either.
    Extras.keep_runs = o.keep_runs || (!o.headless && setup.settings.keep_runs);
    Extras.splits = setup.settings.splits;
    Extras.splits_path = o.splits_path;
    // The league only when its address is set; headless runs wait for its
    // answers so that they are the same every time.
    const std::string& league = setup.settings.league;
    // The token file is read only when a league is set.
    host::set_up_league(league, league.empty() ? std::string() : league_token(league),
                        setup.settings.league_submit, o.headless);
    if (!o.rivals.empty()) {
        std::vector<std::string> words;
        std::stringstream in(o.rivals);
        for (std::string w; std::getline(in, w, ',');) words.push_back(w);
        // getline yields no empty word after a final comma, so "none,none,none," splits into three
        // words and needs the separate test of the last character.
        if (words.size() != 3 || o.rivals.back() == ',')
            return fail("--rivals=S1,S2,S3 wants three choices, each stored, none or a record file");
        for (std::size_t k = 0; k < 3; ++k) {
            Result<RivalChoice> c = rival_choice(words[k]);
            if (!c) return c.error();
            Extras.rivals[k] = std::move(*c);
        }
        // Set only after all three choices are good. As commas separate the words, a record file's
        // path cannot contain one.
        Extras.rivals_given = true;
    }
    return success();
}

int list_runs_command(const std::string& name) {
    const std::string listed = find_listed_course(name);
    if (listed.empty()) {
        std::fprintf(stderr, "kvr: no course %s in this directory\n", name.c_str());
        return 1;
    }
    char entry[COURSE_ENTRY_BYTES];
    // Pads the name with spaces to eight characters: "ABC" gets five.
    std::snprintf(entry, sizeof entry, "%-8s", listed.c_str());
    if (!load_listed_course(entry)) {
        std::fprintf(stderr, "kvr: the course %s does not load\n", name.c_str());
        return 1;
    }
    // The runs are looked up by the bytes of the course just loaded, so the load must come before
    // this call.
    const RunListing listing = list_kept_runs(Extras.runs_root, loaded_course_bytes());
    for (const std::string& s : listing.skipped) std::fprintf(stderr, "kvr: %s\n", s.c_str());
    static const char* const MACHINES[3] = {"Model A", "Model B", "Model C"};
    for (const KeptRun& r : listing.runs) {
        // Seven characters and the terminating zero fill the array exactly; format_time writes
        // over this pattern.
        char time[8] = "-\"--\"--";
        format_time(time, r.ticks);
        // The machine number indexes a table of three, so it must be 0 to 2.
        std::printf("%s  %s  %s  %s\n", MACHINES[r.machine], time, r.date.empty() ? "-" : r.date.c_str(),
                    r.path.c_str());
    }
    if (listing.runs.empty()) std::printf("no kept runs of %s\n", listed.c_str());
    return 0;
}

}  // namespace kvr
