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

std::vector<std::pair<std::string, std::string>> read_entries() {
    std::vector<std::pair<std::string, std::string>> out;
    std::string text;
    const os::ReadResult read = os::read_regular_file(token_file_path(), TOKEN_FILE_MAX_BYTES, text);
    if (read != os::ReadResult::Ok) return out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string url, token;
        if (words >> url >> token) out.emplace_back(url, token);
    }
    return out;
}

}  // namespace

std::optional<std::string> load_token(const std::string& server_url) {
    for (const auto& [url, token] : read_entries()) {
        if (url == server_url) return token;
    }
    return std::nullopt;
}

Result<void> save_token(const std::string& server_url, const std::string& token) {
    auto entries = read_entries();
    bool found = false;
    for (auto& [url, t] : entries) {
        if (url == server_url) {
            t = token;
            found = true;
        }
    }
    if (!found) entries.emplace_back(server_url, token);
    std::string text;
    for (const auto& [url, t] : entries) text += url + " " + t + "\n";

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
