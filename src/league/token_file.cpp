/*
 * Looks up and saves server tokens in a small text file. load_token() and save_token() both parse
 * the whole file through read_entries(); save_token() changes the list in memory, writes it to a
 * temporary file and renames that over the old one. Servers are told apart by exact text, so the
 * same URL with an added slash is another entry.
 */
#include "league/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace kvr::league {

namespace fs = std::filesystem;

std::string token_file_path() {
    fs::path base;
    // A variable that is set but empty counts as unset; with neither, the path starts at the
    // current directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = fs::path(home) / ".config";
    } else {
        base = ".";
    }
    return (base / "kvr" / "league-token").string();
}

namespace {

std::vector<std::pair<std::string, std::string>> read_entries() {
    std::vector<std::pair<std::string, std::string>> out;
    // A missing file reads as no entries. Lines with fewer than two words are dropped, and the
    // next save leaves them out.
    std::ifstream in(token_file_path());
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

bool save_token(const std::string& server_url, const std::string& token) {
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
    // Neither part may hold white space, because read_entries() splits on it.
    for (const auto& [url, t] : entries) text += url + " " + t + "\n";

    const fs::path path = token_file_path();
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    ::chmod(path.parent_path().c_str(), 0700);
    // Written under a temporary name created with mode 0600, then renamed:
    // the token is never readable by others, not even for a moment.
    const std::string temp = path.string() + ".part";
    ::unlink(temp.c_str());
    // O_EXCL refuses a name that already exists, so the file written here is a new one.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so that a power cut does not leave the final name on data that
    // never reached the disk.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

}  // namespace kvr::league
