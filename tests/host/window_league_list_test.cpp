// A run list opened in a window before the league has answered: the
// league's entries are drawn as soon as the answer arrives, without a key,
// the same list that opening it again shows.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "support/e2e.h"
#include "support/wait.h"
#include "support/window.h"

namespace fs = std::filesystem;
using kvr::test::grab_window;
using kvr::test::Image;
using kvr::test::TempDir;
using kvr::test::wait_until;
using kvr::test::WindowRun;

namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A league on loopback that answers every course's ghosts with `record`,
// two seconds late.
class LateLeague {
public:
    // The order matters: the route is set before serving starts, and binding comes before the
    // thread so that the port is known. Waiting until the server runs keeps an early request, or
    // an early stop, from meeting a server that is not up yet.
    explicit LateLeague(std::string record) : record_(std::move(record)) {
        server_.Get(R"(/api/v1/courses/([0-9a-f]+)/ghosts)",
                    [this](const httplib::Request&, httplib::Response& res) {
                        pause_ms(2000);
                        res.set_content(record_, "application/octet-stream");
                    });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        wait_until([this] { return server_.is_running(); });
    }
    // Stopping makes the listen call return, so the join can finish. Destroying a thread that is
    // still joinable would end the program.
    ~LateLeague() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string record_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Exact comparison, so a single differing pixel makes two grabs different.
bool same(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.rgb == b.rgb;
}

TEST(WindowLeagueList, TheLeaguesEntriesAppearWithoutAKey) {
    NEED_X(x);
    TempDir dir;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR))
        fs::copy_file(e.path(), dir.path() / e.path().filename());
    // Declared before the run, so it is destroyed after it and the server outlives the program
    // that asks it.
    LateLeague league(kvr::test::read_file(dir.file("BAYSIDE.rec")));
    kvr::test::write_file(dir.file("league.conf"), "league = \"" + league.url() + "\"\n");
    WindowRun run(x, dir.path(), {"--config=league.conf"});
    const std::string window = run.wait_for_window();
    ASSERT_FALSE(window.empty()) << run.err();
    const unsigned long id = std::stoul(window);
    Image title;
    ASSERT_TRUE(kvr::test::headless_title(title));
    ASSERT_TRUE(kvr::test::wait_until_shown(x, window, title, 20)) << run.err();
    run.key("Return");  // the selection screen
    pause_ms(2000);
    for (const char* k : {"Down", "Return", "Return"}) {  // BAYSIDE
        run.key(k);
        pause_ms(400);
    }
    run.key("F1");
    pause_ms(400);
    Image waiting, answered, again;
    // Taken about 400 ms after F1, well inside the two seconds the league holds its answer back.
    ASSERT_TRUE(grab_window(x.display(), id, waiting));
    // Brings the time since F1 to about 3.9 seconds, with no key sent meanwhile.
    pause_ms(3500);  // the answer has come
    ASSERT_TRUE(grab_window(x.display(), id, answered));
    run.key("Escape");
    pause_ms(600);
    run.key("F1");
    pause_ms(600);
    ASSERT_TRUE(grab_window(x.display(), id, again));
    // Guards the next check: if the answer never changed the list, all three grabs would match and
    // the comparison below would prove nothing.
    EXPECT_FALSE(same(waiting, again)) << "the list opened before the answer";
    EXPECT_TRUE(same(answered, again)) << "the league's entries only after a key";
    kill(run.pid(), SIGTERM);
}

}  // namespace
