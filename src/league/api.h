// The league's requests as they arrive over HTTP: JSON bodies and query
// parameters, parsed and checked before anything else looks at them. Every
// refusal carries the HTTP status and a message for the JSON error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvr::league {

struct ApiError {
    int status = 400;
    std::string message;
};

// Largest bodies, per request kind: the encoded content at its largest
// legal size with room for the JSON around it.
size_t course_body_limit();
size_t run_body_limit();
constexpr size_t PLAYER_BODY_LIMIT = 1024;
// The bound every request body is read under.
size_t any_body_limit();

struct PlayerRequest {
    std::string name;
};
struct CourseUpload {
    std::string name;
    std::vector<uint8_t> bytes;
};
struct RunSubmission {
    std::string course;  // course id
    int machine = 0;
    std::vector<uint8_t> run;
};
struct Paging {
    int offset = 0;
    int limit = 50;
};
constexpr int PAGE_LIMIT_MAX = 100;
constexpr int PAGE_OFFSET_MAX = 1000000;

std::optional<ApiError> parse_player_request(const std::string& body, PlayerRequest& out);
std::optional<ApiError> parse_course_upload(const std::string& body, CourseUpload& out);
std::optional<ApiError> parse_run_submission(const std::string& body, RunSubmission& out);

// "offset" and "limit" from the query, when present.
std::optional<ApiError> parse_paging(const std::map<std::string, std::string>& query, Paging& out);
// A machine number 0, 1 or 2 from its decimal text.
std::optional<int> parse_machine(const std::string& text);

// Player names: 1 to 20 ASCII letters, digits, "_", "-" or ".", starting
// with a letter or digit.
bool valid_player_name(const std::string& name);
// Course names: the base name of a course file that the game's editor
// saves (is_course_name).
bool valid_course_name(const std::string& name);
// The base name a course's files are offered under for saving: its own, or
// "COURSE" for a name stored before the rule that the game would not list
// (and that may hold bytes no header may carry).
inline std::string download_base(const std::string& stored) {
    return valid_course_name(stored) ? stored : "COURSE";
}
// The rule in words, for the messages that refuse a name.
inline constexpr const char* COURSE_NAME_RULE =
    "a course name is one the course editor saves: 1 to 8 characters (in Shift-JIS bytes), no control "
    "character, none of \" * + , . / : ; < = > ? [ \\ ] |, no space at its end";

// The bearer token of an "Authorization: Bearer TOKEN" header, or empty.
std::string bearer_token(const std::string& header);

}  // namespace kvr::league
