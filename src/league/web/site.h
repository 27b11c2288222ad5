// The league's web site: the pages, the map pictures, the run record files
// and the static assets (style sheet, icon, the watch's script and module),
// answered from a path and its query. Independent of the HTTP server: it
// gives the status, type, body and headers of each answer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "league/store.h"

namespace kvr::league::web {

struct WebAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Where the assets are: --web-root, else "web" beside the program (the
// build tree), else /usr/share/kvr/web. Empty when none holds them.
std::filesystem::path find_web_root(const std::string& option, const std::filesystem::path& program);

class WebSite {
public:
    WebSite(Store& store, std::filesystem::path web_root);

    // nullopt for a path that is not the site's (the API's, say).
    std::optional<WebAnswer> answer(const std::string& path, const std::map<std::string, std::string>& query);

    // The board rows a course page shows per machine.
    static constexpr int BOARD_PAGE = 100;
    static constexpr int COURSE_PAGE = 50;
    static constexpr int NEWEST = 10;
    static constexpr int PLAYER_RUNS = 1000;

private:
    WebAnswer page(int status, std::string html);
    WebAnswer not_found(const std::string& what);
    WebAnswer index(const std::map<std::string, std::string>& query);
    WebAnswer course(const std::string& id, const std::map<std::string, std::string>& query);
    WebAnswer map_picture(const std::string& id);
    WebAnswer player(const std::string& name);
    WebAnswer watch(const std::string& run, const std::map<std::string, std::string>& query);
    WebAnswer record(const std::string& run);
    WebAnswer asset(const std::string& name);

    Store& store_;
    std::filesystem::path root_;
    std::mutex maps_mutex_;
    std::map<std::string, std::string> maps_;  // course id -> PNG
};

// Percent-decoding of one path segment; nullopt when malformed.
std::optional<std::string> decode_segment(const std::string& text);

}  // namespace kvr::league::web
