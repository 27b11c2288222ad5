// The league's request parsers and encodings: what a request body may hold
// and what it is refused for, with the HTTP status the refusal carries.
#include "league/api.h"

#include <gtest/gtest.h>

#include <chrono>

#include "league/codec.h"
#include "league/judge.h"
#include "league/rate_limit.h"

using namespace kvr::league;

namespace {

// One row of a table test: a request body and the status the parser must refuse it with. The text
// in `what` is only printed when the row fails, to tell which one it was.
struct BodyCase {
    const char* what;
    std::string body;
    int status;  // 0: accepted
};

// Runs every row through one parser. The parser answers with an empty optional when it accepts the
// body, which is counted as 0 here so that accepted and refused rows share one comparison.
template <typename Parsed>
void check_cases(const std::vector<BodyCase>& cases,
                 std::optional<ApiError> (*parse)(const std::string&, Parsed&)) {
    for (const BodyCase& c : cases) {
        // A new object for each row, so that a field filled from one body cannot carry over into
        // the next.
        Parsed p;
        const auto e = parse(c.body, p);
        // EXPECT and not ASSERT, so that one wrong row does not hide the rows after it. The
        // refusal's message is read only when there is a refusal.
        EXPECT_EQ(e ? e->status : 0, c.status) << c.what << (e ? ": " + e->message : "");
    }
}

// `machine` goes in without quotes, so the caller picks its JSON type: 2 arrives as a number,
// while "\"1\"" arrives as text and has to be refused.
std::string run_body(const std::string& course, const std::string& machine, const std::string& run) {
    return "{\"course\":\"" + course + "\",\"machine\":" + machine + ",\"run\":\"" + run + "\"}";
}

// A well-formed course id: 64 hex digits in lower case. The refused rows bend it in one respect at
// a time, either the case or the length.
const std::string ID(64, 'a');

TEST(LeagueApi, RunSubmissionsAreCheckedFieldByField) {
    // Three bytes encode to the four characters EBCA, without padding.
    const std::string run = base64_encode({0x10, 0x10, 0x80});
    // Malformed content is answered with 400 and excess size with 413. The 9500 and 9501 rows pin
    // the limit from both sides, and it counts decoded bytes, not base64 characters. The last body
    // is nothing but spaces, which would be 400 as JSON, so its 413 shows that the size is weighed
    // before the content.
    check_cases<RunSubmission>(
        {
            {"a run", run_body(ID, "2", run), 0},
            {"not JSON", "{\"course\":", 400},
            {"not an object", "[1,2]", 400},
            {"no course", "{\"machine\":0,\"run\":\"" + run + "\"}", 400},
            {"course id in upper case", run_body(std::string(64, 'A'), "0", run), 400},
            {"course id too short", run_body(std::string(63, 'a'), "0", run), 400},
            {"machine 3", run_body(ID, "3", run), 400},
            {"machine -1", run_body(ID, "-1", run), 400},
            {"machine as text", run_body(ID, "\"1\"", run), 400},
            {"machine 1.5", run_body(ID, "1.5", run), 400},
            {"run not base64", run_body(ID, "0", "a*b="), 400},
            {"run with bad padding", run_body(ID, "0", "a==a"), 400},
            {"run of 9500 bytes", run_body(ID, "0", base64_encode(std::vector<uint8_t>(9500, 0x10))), 0},
            {"run of 9501 bytes", run_body(ID, "0", base64_encode(std::vector<uint8_t>(9501, 0x10))), 413},
            {"a body over the bound", std::string(run_body_limit() + 1, ' '), 413},
        },
        &parse_run_submission);
    // The table compares statuses only. This checks that an accepted body also fills the fields,
    // with the run already decoded from base64.
    RunSubmission s;
    ASSERT_FALSE(parse_run_submission(run_body(ID, "2", run), s));
    EXPECT_EQ(s.machine, 2);
    EXPECT_EQ(s.run, (std::vector<uint8_t>{0x10, 0x10, 0x80}));
}

TEST(LeagueApi, CourseUploadsAndPlayersAreChecked) {
    const std::string bytes = base64_encode({1, 2, 3});
    auto course = [&](const std::string& name, const std::string& b) {
        return "{\"name\":\"" + name + "\",\"bytes\":\"" + b + "\"}";
    };
    // n half-width katakana: n bytes in Shift-JIS, 3 n in UTF-8.
    auto kana = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += "\xef\xbd\xb1";
        return s;
    };
    // A name is measured by its Shift-JIS length, at most 8 bytes. Four full-width characters take
    // 12 bytes in UTF-8 but 8 in Shift-JIS and pass, while nine half-width ones take 9 and fail.
    check_cases<CourseUpload>(
        {
            {"a course", course("KART", bytes), 0},
            {"eight characters", course("AB_-!#$%", bytes), 0},
            {"nine characters", course("ABCDEFGHI", bytes), 400},
            {"a dot", course("A.B", bytes), 400},
            {"a slash", course("../x", bytes), 400},
            // The names the course editor saves: a space inside, a backquote,
            // half- and full-width kana (8 bytes in Shift-JIS, more in UTF-8).
            {"a space inside", course("A B", bytes), 0},
            {"a backquote and Shift-JIS", course("`\xef\xbd\xb1\xe3\x81\x82", bytes), 0},
            {"eight Shift-JIS bytes", course("\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88", bytes), 0},
            {"nine Shift-JIS bytes", course(kana(9), bytes), 400},
            {"a space at its end", course("AB ", bytes), 400},
            {"a star", course("A*B", bytes), 400},
            {"a plus", course("A+B", bytes), 400},
            {"a character Shift-JIS lacks", course("caf\xc3\xa9", bytes), 400},
            {"empty name", course("", bytes), 400},
            {"a control character", course("A\\u0001", bytes), 400},
            {"largest course", course("K", base64_encode(std::vector<uint8_t>(COURSE_BYTES_MAX))), 0},
            {"one byte more", course("K", base64_encode(std::vector<uint8_t>(COURSE_BYTES_MAX + 1))), 413},
        },
        &parse_course_upload);
    // The 500 nested arrays are valid JSON, so the parser has to get through or cut short the
    // nesting and still answer with a plain 400.
    check_cases<PlayerRequest>(
        {
            {"a name", "{\"name\":\"alice_2.b-c\"}", 0},
            {"twenty characters", "{\"name\":\"" + std::string(20, 'x') + "\"}", 0},
            {"twenty-one", "{\"name\":\"" + std::string(21, 'x') + "\"}", 400},
            {"starts with a dot", "{\"name\":\".alice\"}", 400},
            {"a space", "{\"name\":\"al ice\"}", 400},
            {"not ASCII", "{\"name\":\"\xe3\x81\x82\"}", 400},
            {"name as a number", "{\"name\":7}", 400},
            {"deeply nested", std::string(500, '[') + std::string(500, ']'), 400},
            {"too long", std::string(PLAYER_BODY_LIMIT + 1, ' '), 413},
        },
        &parse_player_request);
}

TEST(LeagueApi, PagingAndMachineQueries) {
    // `offset` and `limit` are compared only for accepted queries. The zeros in the refused rows
    // are fillers.
    struct Case {
        std::map<std::string, std::string> query;
        int status, offset, limit;
    };
    // An empty query gives the defaults, offset 0 and limit 50. The limit runs up to 100, with 0
    // and 101 refused. 99999999999 does not fit a 32-bit int and must be refused, not wrapped, and
    // "1e3" must not be read as 1 up to the letter.
    for (const Case& c : std::vector<Case>{
             {{}, 0, 0, 50},
             {{{"offset", "20"}, {"limit", "100"}}, 0, 20, 100},
             {{{"limit", "0"}}, 400, 0, 0},
             {{{"limit", "101"}}, 400, 0, 0},
             {{{"offset", "-1"}}, 400, 0, 0},
             {{{"offset", "99999999999"}}, 400, 0, 0},
             {{{"offset", "1e3"}}, 400, 0, 0},
         }) {
        Paging p;
        const auto e = parse_paging(c.query, p);
        EXPECT_EQ(e ? e->status : 0, c.status);
        if (!e) {
            EXPECT_EQ(p.offset, c.offset);
            EXPECT_EQ(p.limit, c.limit);
        }
    }
    // Both ends of the range 0 to 2, then the first value past it and two texts that are no
    // number.
    EXPECT_EQ(parse_machine("0"), 0);
    EXPECT_EQ(parse_machine("2"), 2);
    EXPECT_FALSE(parse_machine("3"));
    EXPECT_FALSE(parse_machine(""));
    EXPECT_FALSE(parse_machine("A"));
    EXPECT_EQ(bearer_token("Bearer abc"), "abc");
    // Another scheme gives an empty token, not the text after the space.
    EXPECT_EQ(bearer_token("Basic abc"), "");
}

TEST(LeagueCodec, Base64AndDigests) {
    // Lengths 0 to 4 cover each remainder modulo 3 and so each amount of padding: one byte ends in
    // two signs, two bytes in one, three in none.
    for (const std::vector<uint8_t>& b :
         std::vector<std::vector<uint8_t>>{{}, {0}, {0xFF, 1}, {1, 2, 3}, {1, 2, 3, 4}}) {
        EXPECT_EQ(base64_decode(base64_encode(b)), b);
    }
    EXPECT_EQ(base64_encode({'M', 'a'}), "TWE=");
    // Refused in turn for a length that is no multiple of four, for padding before a further
    // character, and for a space.
    EXPECT_FALSE(base64_decode("TWE"));
    EXPECT_FALSE(base64_decode("T=E="));
    EXPECT_FALSE(base64_decode("TW E"));
    EXPECT_EQ(sha256_hex(std::string("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_TRUE(is_digest_hex(sha256_hex(std::string("x"))));
    const std::string t1 = random_token(), t2 = random_token();
    EXPECT_EQ(t1.size(), 64u);
    EXPECT_NE(t1, t2);
}

TEST(LeagueRateLimit, BucketsRefillAndStayBounded) {
    using Clock = RateLimiter::Clock;
    // The time is taken once and handed to each call, so the test never sleeps and its results do
    // not depend on the speed of the machine.
    const Clock::time_point t0 = Clock::now();
    // Ten requests a second, a burst of 20, and room for three keys.
    RateLimiter limit(10, 20, 3);
    int allowed = 0;
    // All 30 calls carry the same instant, so nothing refills between them and only the burst gets
    // through.
    for (int i = 0; i < 30; ++i) allowed += limit.allow("a", t0);
    EXPECT_EQ(allowed, 20) << "the burst";
    // At ten a second, 50 ms bring back half a request, which is not enough; 150 ms bring one and
    // a half, which allows one.
    EXPECT_FALSE(limit.allow("a", t0 + std::chrono::milliseconds(50)));
    EXPECT_TRUE(limit.allow("a", t0 + std::chrono::milliseconds(150))) << "one more after 0.1 s";
    EXPECT_TRUE(limit.allow("b", t0));
    EXPECT_TRUE(limit.allow("c", t0));
    EXPECT_FALSE(limit.allow("d", t0)) << "the table is full of busy keys";
    // Five seconds at ten a second would bring 50, more than the burst of 20, so the old buckets
    // are full again and forgetting one changes nothing for its key.
    EXPECT_TRUE(limit.allow("d", t0 + std::chrono::seconds(5))) << "idle keys make room";
    // A rate of 0 means no limit at all, not that everything is refused.
    RateLimiter unlimited(0, 0);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(unlimited.allow("x"));
}

}  // namespace
