// The league client as a player meets it: what it says when the league
// cannot be reached or refuses, which league a token belongs to, how a
// course is named, and that pull and get never lose a run. The real server
// and client, on loopback ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "game/record_file.h"
#include "league/codec.h"
#include "league_support.h"

using namespace kvr;
namespace fs = std::filesystem;

namespace {

// A loopback socket that takes connections and never answers, or (closed
// at once) a port where nothing listens.
class SilentPort {
public:
    // Binds to port 0, for which the kernel picks a free port, so that tests running side by side
    // do not collide. Close-on-exec keeps the socket out of the programs the tests start.
    explicit SilentPort(bool listening) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("bind failed");
        socklen_t len = sizeof a;
        // The chosen port is known only after the bind. It comes back in network byte order.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (listening) {
            // The kernel completes connections into the backlog without any accept, so a client
            // connects and then waits for an answer that never comes.
            listen(fd_, 8);
        } else {
            close(fd_);
            // Keeps the destructor from closing this number again, which by then may belong to
            // another open file. `port_` stays set, as the address is still needed.
            fd_ = -1;
        }
    }
    ~SilentPort() {
        if (fd_ >= 0) close(fd_);
    }
    std::string url(const std::string& scheme = "http") const {
        return scheme + "://127.0.0.1:" + std::to_string(port_);
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A self-signed certificate for 127.0.0.1.
struct Certificate {
    test::TempDir dir;
    // These are built from `dir`, which therefore has to be declared before them.
    std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
    Certificate() {
        // The address stands in subjectAltName because that is where a client looks for an IP
        // address when it checks a certificate. -nodes leaves the key without a passphrase, so the
        // server can start unattended.
        if (test::run_command("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                              "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                              key + " -out " + cert + " >/dev/null 2>&1") != 0)
            throw std::runtime_error("openssl could not make a certificate");
    }
};

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// Swaps what stands before "://" and keeps host and port. A text without "://" makes substr throw.
std::string with_scheme(const std::string& url, const std::string& scheme) {
    return scheme + url.substr(url.find("://"));
}

// Each way of not reaching the league is named, with the address.
TEST(LeagueClientErrors, NameTheAddressAndTheCause) {
    // Declared before the servers so that it outlives them, as locals are destroyed in reverse
    // order. The same holds for the databases.
    Certificate tls;
    test::TestDatabase plain_db(test::Engine::Sqlite), tls_db(test::Engine::Sqlite);
    test::LeagueServer plain(plain_db.url());
    test::LeagueServer secure(tls_db.url(), {"--tls-cert=" + tls.cert, "--tls-key=" + tls.key});
    const SilentPort down(false), silent(true);
    struct Case {
        const char* what;
        std::string server;
        std::vector<std::string> args;
        std::vector<std::string> said;  // in the error, in this order
    };
    // The two rows with the wrong scheme start from a running server's address and change nothing
    // but the scheme, and the error has to offer the address that would have worked. --timeout=1
    // keeps the silent port from holding up the test. In the last row the league is reached, so
    // the error carries its reason and not "no answer".
    const std::vector<Case> cases = {
        {"nothing listens",
         down.url(),
         {"courses"},
         {"no answer from " + down.url(), "the connection was refused", "kvr-league serve"}},
        {"never answers",
         silent.url(),
         {"--timeout=1", "courses"},
         {"no answer from " + silent.url(), "no answer within 1 s", "--timeout"}},
        {"HTTPS against plain",
         with_scheme(plain.url(), "https"),
         {"courses"},
         {"no answer from " + with_scheme(plain.url(), "https"), "speaks plain HTTP", plain.url()}},
        {"plain against HTTPS",
         with_scheme(secure.url(), "http"),
         {"courses"},
         {"no answer from " + with_scheme(secure.url(), "http"), "speaks HTTPS", secure.url()}},
        {"untrusted certificate",
         secure.url(),
         {"courses"},
         {"no answer from " + secure.url(), "certificate is not trusted", "KVR_LEAGUE_CA"}},
        {"the server's reason",
         plain.url(),
         {"top", "0123456789abcdef"},
         {"the league at " + plain.url() + " has no course with an id beginning 0123456789abcdef"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh directories for each row, so that no file left by an earlier one can affect it.
        test::TempDir play, config;
        const test::RunResult r = test::league_client(play.path(), config.path(), c.server, c.args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        size_t at = 0;
        for (const std::string& part : c.said) {
            // Each search starts where the previous part was found, which enforces the order. A
            // missing part ends the test, since there is no position left to go on from.
            at = r.err.find(part, at);
            ASSERT_NE(at, std::string::npos) << "\"" << part << "\" in:\n" << r.err;
        }
        // The client must use its own words and not pass on a system text such as "Connection
        // refused". The search minds case, so its own "the connection was refused" does not trip
        // it.
        EXPECT_EQ(r.err.find("Connection"), std::string::npos) << r.err;
    }
    // A refusal of the server itself comes with its reason.
    test::TempDir play, config, other;
    ASSERT_EQ(test::league_client(play.path(), config.path(), plain.url(), {"register", "rider1"}).exit_code,
              0);
    // A separate config directory stands for another machine without a token, so the refusal comes
    // from the server and not from the client's own file. The name differs from rider1 in case
    // only and still counts as taken.
    const test::RunResult r =
        test::league_client(play.path(), other.path(), plain.url(), {"register", "RIDER1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the league at " + plain.url() + " says: the name RIDER1 is taken"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(plain.stop(), 0) << plain.errors();
}

// A token belongs to the league's origin, however its address is written;
// registering again says what this machine already holds.
TEST(LeagueClientTokens, KeptPerLeagueAndRegisteringTwiceSaysSo) {
    test::TestDatabase db(test::Engine::Sqlite);
    test::LeagueServer server(db.url());
    test::TempDir play, config;
    test::copy_samples(play.path());
    // The last colon is the one before the port, the first belongs to the scheme. The result keeps
    // it, as in ":8080".
    const std::string port = server.url().substr(server.url().rfind(':'));
    // All calls share one config directory, so the token stored by one is found by the next. Only
    // the address varies.
    auto client = [&](const std::string& url, const std::vector<std::string>& args) {
        return test::league_client(play.path(), config.path(), url, args);
    };
    test::RunResult r = client(server.url(), {"register", "rider1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // These differ from the registered address in case, host name and trailing slash, yet both
    // must find its token.
    for (const std::string& url : {"HTTP://LOCALHOST" + port + "/", "http://localhost" + port}) {
        SCOPED_TRACE(url);
        r = client(url, {"submit", "KART"});
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    // The same league on another port is another league.
    const SilentPort down(false);
    // Nothing listens there, yet the error is about the registration, so the token is looked up
    // without an answer from the league.
    r = client(down.url(), {"submit", "KART"});
    EXPECT_NE(r.err.find("you are not registered with " + down.url()), std::string::npos) << r.err;

    // The name already held, in another case, is refused with exit code 1. A different name, as in
    // the next call, is accepted and takes the place of the old one.
    r = client("http://localhost" + port, {"register", "Rider1"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("you are already registered as rider1 with"), std::string::npos) << r.err;
    r = client(server.url(), {"register", "rider2"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("replaces the one kept for rider1"), std::string::npos) << r.out;
    const std::string file = test::read_file((config.path() / "kvr" / "league-token").string());
    EXPECT_EQ(file.find("rider1"), std::string::npos) << file;
    EXPECT_NE(file.find("rider2"), std::string::npos) << file;

    // An older file's line ("URL TOKEN") is still read, and other leagues'
    // lines stay as they were.
    const std::string token = file.substr(file.find(' ') + 1, 64);
    // The other league's line comes first, so the client has to look past it. Its own line has a
    // trailing slash and no player name.
    test::write_file((config.path() / "kvr" / "league-token").string(),
                     "https://elsewhere.example:9999 feedface\n" + server.url() + "/ " + token + "\n");
    r = client("http://localhost" + port, {"submit", "BAYSIDE"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    r = client(server.url(), {"register", "rider3"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Registering rewrites the file, and the foreign line must come through unchanged, line end
    // included.
    EXPECT_NE(test::read_file((config.path() / "kvr" / "league-token").string())
                  .find("https://elsewhere.example:9999 feedface\n"),
              std::string::npos);
    EXPECT_EQ(server.stop(), 0) << server.errors();
}

// Courses are named by a unique id prefix or a name; an empty league says
// it is empty; a second submission of the same time is worded as such.
TEST(LeagueClientCourses, PrefixNameAndEmptyLeague) {
    test::TestDatabase db(test::Engine::Sqlite);
    test::LeagueServer server(db.url());
    // Two players' directories over one config directory: the `theirs` calls use the same
    // registration but start without any course.
    test::TempDir mine, theirs, config;
    auto client = [&](const fs::path& dir, const std::vector<std::string>& args) {
        return test::league_client(dir, config.path(), server.url(), args);
    };
    // Asked before anyone has registered, so listing needs no token. An empty league is a normal
    // answer with exit code 0.
    test::RunResult r = client(mine.path(), {"courses"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("has no courses yet"), std::string::npos) << r.out;

    test::copy_samples(mine.path());
    ASSERT_EQ(client(mine.path(), {"register", "rider1"}).exit_code, 0);
    ASSERT_EQ(client(mine.path(), {"submit", "KART"}).exit_code, 0);
    r = client(mine.path(), {"submit", "KART"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("your earlier run of the same time stays on the board"), std::string::npos) << r.out;
    // An equal time must not be announced as an improvement.
    EXPECT_EQ(r.out.find("faster"), std::string::npos) << r.out;

    // A course's id is the SHA-256 of its file, worked out here without the client.
    const std::string id = league::sha256_hex(test::file_bytes(mine.path() / "KART.kvr"));
    struct Case {
        std::string word;
        int exit_code;
        std::string said;
    };
    // The order matters: the first row writes KART.kvr and the second must find it there. Eight
    // hex digits are taken as the start of an id, while seven are taken as a name. Seven digits
    // and "-x" make nine characters, too long for a name and not hex, hence the different exit
    // code 2. The repeated digit differs from the id's first one, so it can never be its prefix.
    const std::vector<Case> cases = {
        {id.substr(0, 8), 0, "KART.kvr written"},
        {"KART", 0, "KART.kvr: already here"},
        {id.substr(0, 7), 1, ("has no course named " + id.substr(0, 7)).c_str()},
        {id.substr(0, 7) + "-x", 2, "is neither a course id"},
        {std::string(8, id[0] == '0' ? '1' : '0'), 1, "has no course"},
        {"NOSUCH", 1, "has no course named NOSUCH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        r = client(theirs.path(), {"get", c.word});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.out << r.err;
        // Both streams are searched together, since the table holds successes as well as failures.
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
    EXPECT_EQ(test::file_bytes(theirs.path() / "KART.kvr"), test::file_bytes(mine.path() / "KART.kvr"));
    EXPECT_EQ(server.stop(), 0) << server.errors();
}

// pull and get replace a slower run of the player's only after keeping
// the whole old record file under the next backup name, and say where.
TEST(LeagueClientRuns, ReplacedRunsAreKeptAside) {
    test::TestDatabase db(test::Engine::Sqlite);
    test::LeagueServer server(db.url());
    test::TempDir first, third, config;
    auto client = [&](const fs::path& dir, const std::vector<std::string>& args) {
        return test::league_client(dir, config.path(), server.url(), args);
    };
    test::copy_samples(first.path());
    ASSERT_EQ(client(first.path(), {"register", "rider1"}).exit_code, 0);
    ASSERT_EQ(client(first.path(), {"submit", "KART"}).exit_code, 0);

    const std::vector<uint8_t> kart = test::file_bytes(first.path() / "KART.kvr");
    const std::vector<uint8_t> league_record = test::file_bytes(first.path() / "KART.rec");
    RecordBlocks slower = decode_record(league_record.data(), league_record.size());
    // Twenty more frames at the front make the first block's run longer than the league's. The
    // other blocks stay equal to it, so that run alone is to be replaced.
    slower[0].frames.insert(slower[0].frames.begin(), 20, 0);
    const std::vector<uint8_t> mine = encode_record(slower);
    test::write_file(third.file("KART.kvr"), std::string(kart.begin(), kart.end()));
    // An older backup is never replaced: the copy goes under the next name.
    test::write_file(third.file("KART.rec.bak"), "older");
    // Both commands have to give the same result, so each round begins from the same files.
    // Without the reset, the second would find the league's record in place and have nothing to
    // replace.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"pull", "KART"}, {"get", "KART"}}) {
        SCOPED_TRACE(command[0]);
        test::write_file(third.file("KART.rec"), std::string(mine.begin(), mine.end()));
        // Removing a file that does not exist is no error, which is the case in the first round.
        fs::remove(third.path() / "KART.rec.bak2");
        const test::RunResult r = client(third.path(), command);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Model A: the league's"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("replaces yours"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("your runs as they were are kept in KART.rec.bak2"), std::string::npos) << r.out;
        // The backup has to equal the whole old file, not just the replaced run.
        EXPECT_EQ(test::file_bytes(third.path() / "KART.rec.bak2"), mine);
        EXPECT_EQ(test::read_file(third.file("KART.rec.bak")), "older");
        // Since only the first block differed, the merged file must now match the league's byte
        // for byte.
        EXPECT_EQ(test::file_bytes(third.path() / "KART.rec"), league_record);
    }
    // Where only missing runs are added, no copy is made.
    test::TempDir fresh;
    test::write_file(fresh.file("KART.kvr"), std::string(kart.begin(), kart.end()));
    // This directory has the course but no record file, so the pull loses nothing and must leave
    // no backup behind.
    const test::RunResult r = client(fresh.path(), {"pull", "KART"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("is added (you had no run)"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(fresh.path() / "KART.rec.bak"));
    EXPECT_EQ(server.stop(), 0) << server.errors();
}

// A new league holds the sample courses under a player nobody can be: a
// player who submits a sample course ranks none of its bundled ghosts.
TEST(LeagueSamples, ANewLeagueHoldsThemUnderAReservedPlayer) {
    test::TestDatabase db(test::Engine::Sqlite);
    test::TempDir play, config;
    test::copy_samples(play.path());
    // The server is a parameter because the test runs two of them, one after the other, on the
    // same database.
    auto client = [&](const test::LeagueServer& server, const std::vector<std::string>& args) {
        return test::league_client(play.path(), config.path(), server.url(), args);
    };
    {
        // The inner block makes sure this server is gone before the next one opens its database.
        test::LeagueServer server(db.url(), {}, test::Samples::With);
        test::RunResult r = client(server, {"courses"});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (const std::string& name : test::sample_names()) {
            // The space after the name keeps a course from matching a longer name that begins with
            // it.
            const size_t at = r.out.find(name + " ");
            ASSERT_NE(at, std::string::npos) << r.out;
            const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
            // One for each of the three machines.
            EXPECT_EQ(count_of(line, " samples"), 3) << line;
        }
        // The capital letter shows that the reserved name is held in any case.
        r = client(server, {"register", "Samples"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("kept for the league's sample courses"), std::string::npos) << r.err;
        ASSERT_EQ(client(server, {"register", "rider1"}).exit_code, 0);
        // The files submitted are copies of the samples the league already holds, so all three
        // runs give way to the stored ones. The command still succeeds, as nothing went wrong.
        r = client(server, {"submit", "KART"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(count_of(r.out, "the same ride as samples's run, which ranks instead"), 3) << r.out;
        r = client(server, {"top", "KART"});
        EXPECT_EQ(count_of(r.out, "1. samples"), 3) << r.out;
        // The player's name must not appear at any rank, not merely miss the first.
        EXPECT_EQ(r.out.find("rider1"), std::string::npos) << r.out;
        EXPECT_EQ(server.stop(), 0) << server.errors();
    }
    // The next start of the same league stores nothing again.
    test::LeagueServer again(db.url(), {}, test::Samples::With);
    // "stored the" is what a server reports when it fills in samples, so a second start must not
    // say it. The count below stays at 3, where doubled runs could push it higher.
    EXPECT_EQ(again.errors().find("stored the"), std::string::npos) << again.errors();
    EXPECT_EQ(count_of(client(again, {"top", "KART"}).out, "1. samples"), 3);
    EXPECT_EQ(again.stop(), 0) << again.errors();
}

}  // namespace
