#include "league/token_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "os/atomic_file.h"
#include "os/read_file.h"
#include "os/xdg.h"

namespace kvr::league {

namespace fs = std::filesystem;

namespace {

// Far more than any number of servers a player registers with.
constexpr std::size_t TOKEN_FILE_MAX_BYTES = 1 << 20;

}  // namespace

std::string token_file_path() {
    // Without a home the file stays in the current directory.
    std::string dir = os::kvr_directory(os::BaseDirectory::Config);
    if (dir.empty()) dir = "kvr";
    return dir + "/league-token";
}

namespace {

struct Line {
    std::string key, token, name;
    std::string text;  // as read: lines of other leagues are written back as they were
};

std::vector<Line> read_lines() {
    std::vector<Line> out;
    std::string text;
    const os::ReadResult read = os::read_regular_file(token_file_path(), TOKEN_FILE_MAX_BYTES, text);
    if (read != os::ReadResult::Ok) return out;
    std::istringstream in(text);
    std::string line_text;
    while (std::getline(in, line_text)) {
        std::istringstream words(line_text);
        Line line;
        line.text = line_text;
        if (!(words >> line.key >> line.token)) continue;
        words >> line.name;
        out.push_back(line);
    }
    return out;
}

// The names of this machine's loopback interface all reach the same
// server: "localhost", 127.x.x.x and ::1 count as one host.
std::string host_key(const std::string& host) {
    if (host == "localhost" || host == "::1") return "localhost";
    if (host.rfind("127.", 0) == 0 && host.find_first_not_of("0123456789.") == std::string::npos)
        return "localhost";
    return host;
}

bool same_league(const std::string& key, const Origin& league) {
    Origin o;
    return parse_origin(key, o) && o.scheme == league.scheme && host_key(o.host) == host_key(league.host) &&
           o.port == league.port;
}

}  // namespace

std::optional<KeptToken> load_token(const Origin& league) {
    // The last line for the league wins, as an older file may hold several
    // spellings of one address.
    std::optional<KeptToken> found;
    for (const Line& line : read_lines()) {
        if (same_league(line.key, league)) found = KeptToken{line.token, line.name};
    }
    return found;
}

Result<void> save_token(const Origin& league, const std::string& token, const std::string& name) {
    std::string text;
    for (const Line& line : read_lines()) {
        if (!same_league(line.key, league)) text += line.text + "\n";
    }
    text += league.text() + " " + token + (name.empty() ? "" : " " + name) + "\n";

    const fs::path path = token_file_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    ::chmod(path.parent_path().c_str(), 0700);
    // Mode 0600 from its creation on: the token is never readable by
    // others, not even for a moment, whatever the old file's mode was.
    os::AtomicFile file;
    Result<void> saved = file.create(path.string(), {.durable = true, .own_mode = true, .mode = 0600});
    if (saved) {
        file.write(text.data(), text.size());
        saved = file.commit();
    }
    return saved;
}

}  // namespace kvr::league
