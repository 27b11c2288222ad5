// The league link's answers as a waiting screen sees them: a fetch is
// Pending until the league answers, and then the count of answers moves,
// which is what makes a list that is waiting for a key draw again.
#include "host/league_link.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "support/wait.h"

namespace {

using kvr::host::LeagueAnswer;
using kvr::test::wait_until;

// A league on loopback that holds its one answer until `release` is set.
class SlowLeague {
public:
    SlowLeague() {
        server_.Get(R"(/api/v1/courses/([0-9a-f]+)/ghosts)",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        release_.wait_for(std::chrono::seconds(4));
                        if (req.matches[1] == "feed") {
                            res.set_content("RECORD", "application/octet-stream");
                        } else {
                            res.status = 404;
                        }
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        wait_until([this] { return server_.is_running(); });
    }
    ~SlowLeague() {
        release();
        server_.stop();
        thread_.join();
    }
    void release() {
        if (!released_) {
            released_ = true;
            promise_.set_value();
        }
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    httplib::Server server_;
    std::promise<void> promise_;
    std::shared_future<void> release_ = promise_.get_future().share();
    bool released_ = false;
    int port_ = 0;
    std::thread thread_;
};

TEST(LeagueLink, AnAnswerArrivingIsCountedOnceAndNoLongerPending) {
    SlowLeague league;
    ASSERT_GT(league.url().size(), 17u);
    kvr::host::set_up_league(league.url(), "", false, false);
    const uint64_t before = kvr::host::league_answers();
    std::string bytes = "old";
    EXPECT_EQ(kvr::host::league_ghosts("feed", bytes), LeagueAnswer::Pending);
    EXPECT_TRUE(kvr::host::league_fetch_pending());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(kvr::host::league_answers(), before) << "counted before the league answered";
    EXPECT_EQ(kvr::host::league_ghosts("feed", bytes), LeagueAnswer::Pending);

    league.release();
    ASSERT_TRUE(wait_until([&] { return kvr::host::league_answers() != before; }, std::chrono::seconds(5)));
    EXPECT_EQ(kvr::host::league_answers(), before + 1);
    EXPECT_FALSE(kvr::host::league_fetch_pending());
    EXPECT_EQ(kvr::host::league_ghosts("feed", bytes), LeagueAnswer::Ready);
    EXPECT_EQ(bytes, "RECORD");
    // Asking again fetches nothing more.
    EXPECT_EQ(kvr::host::league_answers(), before + 1);

    // A course the league does not hold is an answer too.
    EXPECT_EQ(kvr::host::league_ghosts("abc", bytes), LeagueAnswer::Pending);
    ASSERT_TRUE(
        wait_until([&] { return kvr::host::league_answers() == before + 2; }, std::chrono::seconds(5)));
    EXPECT_EQ(kvr::host::league_ghosts("abc", bytes), LeagueAnswer::Ready);
    EXPECT_TRUE(bytes.empty());

    // Without a league nothing is awaited and nothing moves.
    kvr::host::set_up_league("", "", false, false);
    EXPECT_EQ(kvr::host::league_ghosts("fed", bytes), LeagueAnswer::Off);
    EXPECT_FALSE(kvr::host::league_fetch_pending());
    EXPECT_EQ(kvr::host::league_answers(), before + 2);
}

}  // namespace
