/*
 * Turns request bodies, query values and an authorization header into checked values. The parsers
 * for bodies and paging return an ApiError with its HTTP status, or nullopt for success, and so
 * chain: the first check that fails ends the parse and its error goes to the caller. A body passes
 * a size limit, then the JSON checks, then its fields one by one. The out structure may be partly
 * filled after an error, so use it only on success.
 */
#include "league/api.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "game/course_name.h"
#include "game/machines.h"
#include "league/codec.h"
#include "league/judge.h"

namespace kvr::league {

namespace {

using nlohmann::json;

// Room in a body for what surrounds the base64 text: braces, keys and the short fields.
constexpr size_t JSON_SLACK = 1024;

// Length with padding, rounded up to whole groups of four: 3 bytes take 4 characters, 4 bytes take
// 8.
size_t base64_length(size_t n) { return 4 * ((n + 2) / 3); }

std::optional<ApiError> bad(const std::string& message) { return ApiError{400, message}; }
std::optional<ApiError> too_large(const std::string& message) { return ApiError{413, message}; }

// The body as a JSON object, or the reason it is not one.
std::optional<ApiError> parse_object(const std::string& body, size_t limit, json& out) {
    // The size is checked first, so that an oversized body is never parsed.
    if (body.size() > limit) return too_large("request body too large");
    // The false turns exceptions off: bad JSON comes back as a discarded value, tested next.
    out = json::parse(body, nullptr, false);
    if (out.is_discarded()) return bad("the body is not JSON");
    if (!out.is_object()) return bad("the body must be a JSON object");
    return std::nullopt;
}

std::optional<ApiError> string_field(const json& o, const char* key, std::string& out) {
    const auto it = o.find(key);
    if (it == o.end()) return bad(std::string("missing \"") + key + "\"");
    if (!it->is_string()) return bad(std::string("\"") + key + "\" must be a string");
    out = it->get<std::string>();
    return std::nullopt;
}

// A base64 field holding at most `max` bytes.
std::optional<ApiError> bytes_field(const json& o, const char* key, size_t max, std::vector<uint8_t>& out) {
    std::string text;
    if (auto e = string_field(o, key, text)) return e;
    // Refuses on the text's length before spending time and memory on decoding.
    if (text.size() > base64_length(max)) return too_large(std::string("\"") + key + "\" is too large");
    auto bytes = base64_decode(text);
    if (!bytes) return bad(std::string("\"") + key + "\" is not base64");
    // The text limit rounds up to a group of three bytes, so slightly too much can pass it: with
    // max 4, 8 characters are let through and may hold 6 bytes.
    if (bytes->size() > max) return too_large(std::string("\"") + key + "\" is too large");
    out = std::move(*bytes);
    return std::nullopt;
}

// Compares ASCII ranges, so the answer does not depend on the locale, and bytes of UTF-8 letters
// are refused.
bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Digits only: no sign, space or decimal point. Leading zeros are taken, so "007" gives 7.
std::optional<int> parse_bounded(const std::string& text, int low, int high) {
    // Nine digits reach at most 999,999,999, which fits a 32-bit int, so the loop below cannot
    // overflow.
    if (text.empty() || text.size() > 9) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (v < low || v > high) return std::nullopt;
    return v;
}

}  // namespace

size_t course_body_limit() { return base64_length(COURSE_BYTES_MAX) + JSON_SLACK; }
size_t run_body_limit() { return base64_length(RUN_BYTES_MAX) + JSON_SLACK; }
// The largest of the three limits. It does not replace them: each parser still applies its own.
size_t any_body_limit() { return std::max({course_body_limit(), run_body_limit(), PLAYER_BODY_LIMIT}); }

bool valid_player_name(const std::string& name) {
    // The empty test must come before name[0] is looked at.
    if (name.empty() || name.size() > 20 || !is_alnum(name[0])) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_alnum(c) || c == '_' || c == '-' || c == '.'; });
}

bool valid_course_name(const std::string& name) { return is_course_name(name); }

std::optional<ApiError> parse_player_request(const std::string& body, PlayerRequest& out) {
    json o;
    if (auto e = parse_object(body, PLAYER_BODY_LIMIT, o)) return e;
    if (auto e = string_field(o, "name", out.name)) return e;
    if (!valid_player_name(out.name))
        return bad(
            "a player name is 1 to 20 letters, digits, \"_\", \"-\" or \".\", starting with a letter or "
            "digit");
    return std::nullopt;
}

std::optional<ApiError> parse_course_upload(const std::string& body, CourseUpload& out) {
    json o;
    if (auto e = parse_object(body, course_body_limit(), o)) return e;
    if (auto e = string_field(o, "name", out.name)) return e;
    if (!valid_course_name(out.name)) return bad(COURSE_NAME_RULE);
    return bytes_field(o, "bytes", COURSE_BYTES_MAX, out.bytes);
}

std::optional<ApiError> parse_run_submission(const std::string& body, RunSubmission& out) {
    json o;
    if (auto e = parse_object(body, run_body_limit(), o)) return e;
    if (auto e = string_field(o, "course", out.course)) return e;
    if (!is_digest_hex(out.course)) return bad("\"course\" must be a course id (64 lowercase hex digits)");
    const auto m = o.find("machine");
    // The order matters: presence, then type, then value. A machine sent as "1" or 1.0 is refused,
    // since neither is a JSON integer.
    if (m == o.end() || !m->is_number_integer() || !is_model(m->get<int64_t>()))
        return bad("\"machine\" must be 0, 1 or 2");
    out.machine = m->get<int>();
    return bytes_field(o, "run", RUN_BYTES_MAX, out.run);
}

// A key that is absent leaves its field in out as it was; one that is present but empty or out of
// range is an error, not clamped.
std::optional<ApiError> parse_paging(const std::map<std::string, std::string>& query, Paging& out) {
    if (auto it = query.find("offset"); it != query.end()) {
        auto v = parse_bounded(it->second, 0, PAGE_OFFSET_MAX);
        if (!v) return bad("\"offset\" must be a whole number from 0 to " + std::to_string(PAGE_OFFSET_MAX));
        out.offset = *v;
    }
    if (auto it = query.find("limit"); it != query.end()) {
        auto v = parse_bounded(it->second, 1, PAGE_LIMIT_MAX);
        if (!v) return bad("\"limit\" must be a whole number from 1 to " + std::to_string(PAGE_LIMIT_MAX));
        out.limit = *v;
    }
    return std::nullopt;
}

// Unlike the body parsers it gives no message: nullopt here means a bad value.
std::optional<int> parse_machine(const std::string& text) { return parse_bounded(text, 0, MODEL_COUNT - 1); }

std::string bearer_token(const std::string& header) {
    constexpr const char* prefix = "Bearer ";
    // rfind from position 0 can match only at the start, which makes it a prefix test. It is
    // case-sensitive: "Bearer abc" gives "abc", "bearer abc" gives an empty string, as does a
    // header with nothing after the prefix.
    if (header.rfind(prefix, 0) != 0) return {};
    return header.substr(std::strlen(prefix));
}

}  // namespace kvr::league
