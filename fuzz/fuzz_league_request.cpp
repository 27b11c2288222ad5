// The league's request parsers from arbitrary bytes: the first byte picks
// the parser (player, course upload, run submission, paging, or a run
// ridden through the verifier on a sample course), the rest is its input.
// Nothing may crash, an accepted request must hold what the parser
// promises, and a refusal must carry a 4xx status.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/course_file.h"
#include "game/edge_geometry.h"
#include "game/track.h"
#include "league/api.h"
#include "league/codec.h"
#include "league/judge.h"

namespace {

using namespace kvr::league;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz_league_request: %s\n", what);
        std::abort();
    }
}

void check_refusal(const std::optional<ApiError>& e) {
    if (e) check(e->status >= 400 && e->status < 500 && !e->message.empty(), "a refusal without a 4xx");
}

void put_word(std::vector<uint8_t>& b, int v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}

// A course the editor could make: a closed square of four points, built
// with the editor's corner geometry and written as a course file.
const std::vector<uint8_t>& square_course() {
    static const std::vector<uint8_t> bytes = [] {
        const int16_t px[4] = {0, 150, 150, 0}, py[4] = {-150, -150, 150, 150};
        for (int k = 0; k < 4; ++k) {
            kvr::point_x[k] = px[k];
            kvr::point_y[k] = py[k];
        }
        for (int k = 0; k < 4; ++k) kvr::corner_edges((k + 3) % 4, k, (k + 1) % 4);
        const int e = 24;
        int heading = 450 - kvr::direction_to_heading(px[0], py[0], px[1], py[1]);
        if (heading > 360) heading -= 360;
        std::vector<uint8_t> b;
        put_word(b, heading);
        put_word(b, px[0] * kvr::WORLD_SCALE);
        put_word(b, 0);
        put_word(b, py[0] * kvr::WORLD_SCALE);
        put_word(b, e);
        for (int i = 0; i < e; ++i) put_word(b, kvr::edge_x[i] * kvr::WORLD_SCALE);
        put_word(b, kvr::END_MARK);
        for (int i = 0; i < e; ++i) put_word(b, (i % 6 == 3 || i % 6 == 5) ? kvr::BARRIER_HEIGHT : 0);
        put_word(b, kvr::END_MARK);
        for (int i = 0; i < e; ++i) put_word(b, kvr::edge_z[i] * kvr::WORLD_SCALE);
        put_word(b, kvr::END_MARK);
        return b;
    }();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 5) {
        case 0: {
            PlayerRequest p;
            const auto e = parse_player_request(body, p);
            check_refusal(e);
            if (!e) check(valid_player_name(p.name), "an accepted player name that is not valid");
            break;
        }
        case 1: {
            CourseUpload u;
            const auto e = parse_course_upload(body, u);
            check_refusal(e);
            if (!e) {
                check(valid_course_name(u.name) && u.bytes.size() <= COURSE_BYTES_MAX,
                      "an accepted course out of bounds");
                const CourseCheck c = check_course(u.bytes);
                check(c.ok || !c.reason.empty(), "a course refused without a reason");
            }
            break;
        }
        case 2: {
            RunSubmission s;
            const auto e = parse_run_submission(body, s);
            check_refusal(e);
            if (!e) {
                check(is_digest_hex(s.course) && s.machine >= 0 && s.machine <= 2 &&
                          s.run.size() <= RUN_BYTES_MAX,
                      "an accepted run out of bounds");
            }
            break;
        }
        case 3: {
            std::map<std::string, std::string> query;
            const size_t cut = body.find('&');
            query["offset"] = body.substr(0, cut);
            if (cut != std::string::npos) query["limit"] = body.substr(cut + 1);
            Paging p;
            const auto e = parse_paging(query, p);
            check_refusal(e);
            if (!e)
                check(
                    p.offset >= 0 && p.offset <= PAGE_OFFSET_MAX && p.limit >= 1 && p.limit <= PAGE_LIMIT_MAX,
                    "accepted paging out of bounds");
            break;
        }
        default: {
            // The bytes as a course file, and as a run ridden on the square.
            const std::vector<uint8_t> bytes(body.begin(), body.end());
            const CourseCheck c = check_course(bytes);
            check(c.ok || !c.reason.empty(), "a course refused without a reason");
            check(check_course(square_course()).ok, "the square course is refused");
            const RunCheck r = check_run(square_course(), data[0] / 5 % 3, bytes);
            check(r.finished || !r.reason.empty(), "a run refused without a reason");
            if (r.finished)
                check(r.times.frames >= 1 && r.times.total_ticks == 5 * r.times.frames, "a run's time");
            break;
        }
    }
    return 0;
}
