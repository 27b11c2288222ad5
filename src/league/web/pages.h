// The league's pages as HTML, rendered from templates. Every value is
// escaped by the template engine; the pages carry no inline script or
// style, so a strict Content-Security-Policy holds. Independent of HTTP:
// each function takes what its page shows and gives the document.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "league/web/web_data.h"

namespace kvr::league::web {

// The policy every page is served with.
extern const char* const CONTENT_SECURITY_POLICY;

struct IndexPage {
    std::vector<CourseOverview> courses;
    std::vector<RunEntry> newest;
    int offset = 0;
    std::optional<int> next_offset;  // the next page of courses
    std::optional<int> previous_offset;
};
std::string render_index(const IndexPage& page);

struct MachineBoard {
    int machine = 0;
    std::vector<RunEntry> runs;
    int64_t size = 0;  // the ranked runs in all
};
struct CoursePage {
    std::string id;
    std::string name;
    int points = 0;
    std::vector<MachineBoard> boards;
    int offset = 0;
    std::optional<int> next_offset;
    std::optional<int> previous_offset;
};
std::string render_course(const CoursePage& page);

std::string render_player(const PlayerRuns& player);

std::string render_watch(const RunEntry& run, std::optional<int> at_frame);

std::string render_not_found(const std::string& what);

// Texts as a page shows them.
// A course name as the league keeps it (the course file's host name, in
// UTF-8, as the game's course list shows it) as text for a page.
std::string course_name_text(const std::string& stored);
// Any stored text as valid UTF-8 without control characters: a byte that
// forms no character becomes U+FFFD.
std::string clean_text(const std::string& stored);
// A path segment: every byte but the unreserved ones percent-encoded.
std::string url_segment(const std::string& text);
// "2027-01-02 18:30 UTC" for milliseconds since 1970.
std::string date_text(int64_t ms);
// "2027-01-02T18:30:00Z".
std::string date_iso(int64_t ms);

}  // namespace kvr::league::web
