// Helpers for the league's tests: a throw-away PostgreSQL cluster, the
// real kvr-league server as a child process on a loopback port, and the
// real client run in a play directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.h"

namespace kvr::test {

namespace fs = std::filesystem;

// The engines the league runs on, for parameterised tests.
enum class Engine { Sqlite, Postgresql };
inline std::string engine_name(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgresql";
}

inline int run_command(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The directory of the newest installed PostgreSQL server binaries, or
// empty.
inline fs::path postgresql_bin_dir() {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(e.path() / "bin" / "initdb") && fs::exists(e.path() / "bin" / "pg_ctl"))
            found.push_back(e.path() / "bin");
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    return found.empty() ? fs::path() : found.back();
}

// A PostgreSQL database for one test. With KVR_TEST_PG_URL set (a cluster
// that .ci/run started: "postgresql:///postgres?host=DIR&user=USER"), a
// fresh database is made in that cluster; otherwise a cluster of its own
// is made with initdb in a temporary directory, listening on a Unix socket
// only, and stopped at the end. PostgreSQL refuses to run as root: then
// the cluster runs as the "postgres" user of Debian's package.
class PgDatabase {
public:
    // `own_cluster`: a cluster of this test's own even when
    // KVR_TEST_PG_URL names one (a test that stops and starts it).
    explicit PgDatabase(bool own_cluster = false) {
        static std::atomic<int> serial{0};
        name_ = "kvr_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        bin_ = postgresql_bin_dir();
        if (bin_.empty())
            throw std::runtime_error(
                "PostgreSQL server binaries (initdb, pg_ctl) not found under "
                "/usr/lib/postgresql/*/bin: install the postgresql package (scripts/setup.sh)");
        try {
            if (const char* shared = std::getenv("KVR_TEST_PG_URL"); !own_cluster && shared && *shared) {
                admin_url_ = shared;
            } else {
                start_cluster();
            }
            psql("CREATE DATABASE " + name_);
        } catch (...) {
            release();  // a cluster half made is stopped and removed too
            throw;
        }
        url_ = replace_database(admin_url_, name_);
    }
    ~PgDatabase() { release(); }
    PgDatabase(const PgDatabase&) = delete;
    PgDatabase& operator=(const PgDatabase&) = delete;

    const std::string& url() const { return url_; }

    // Stops (fast: clients are disconnected) and starts again the cluster
    // of this test's own.
    void stop_server() {
        run_command(as_owner(shell_quote((bin_ / "pg_ctl").string()) + " -D " + shell_quote(data_.string()) +
                             " -m fast -w stop") +
                    " >/dev/null 2>&1");
    }
    void start_server() {
        if (run_command(start_command()) != 0) throw std::runtime_error("pg_ctl start failed");
    }

private:
    std::string start_command() const {
        const std::string server_log = (dir_ / "server.log").string();
        return as_owner(
                   shell_quote((bin_ / "pg_ctl").string()) + " -D " + shell_quote(data_.string()) + " -o " +
                   shell_quote("-k " + dir_.string() + " -c listen_addresses='' -c max_connections=200") +
                   " -l " + shell_quote(server_log) + " -w start") +
               " >/dev/null 2>&1";
    }

    void release() {
        if (own_cluster_) {
            run_command(as_owner(shell_quote((bin_ / "pg_ctl").string()) + " -D " +
                                 shell_quote(data_.string()) + " -m immediate -w stop") +
                        " >/dev/null 2>&1");
        } else if (!admin_url_.empty()) {
            try {
                psql("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
            } catch (const std::exception&) {
                // The cluster goes at the end of the run anyway.
            }
        }
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
        dir_.clear();
        own_cluster_ = false;
    }

    static std::string replace_database(const std::string& url, const std::string& db) {
        // postgresql:///NAME?... or postgresql://host/NAME?...
        const size_t slash = url.find('/', url.find("://") + 3);
        const size_t query = url.find('?', slash);
        return url.substr(0, slash + 1) + db + (query == std::string::npos ? "" : url.substr(query));
    }

    std::string as_owner(const std::string& cmd) const {
        if (geteuid() != 0) return cmd;
        return "runuser -u postgres -- " + cmd;
    }

    void start_cluster() {
        std::string pattern = (fs::temp_directory_path() / "kvr-pg-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("no temporary directory for PostgreSQL");
        dir_ = buf.data();
        data_ = dir_ / "data";
        if (geteuid() == 0) {
            const passwd* pw = getpwnam("postgres");
            if (pw == nullptr)
                throw std::runtime_error("running as root needs the postgres user to run PostgreSQL");
            if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("chown failed");
        }
        // The server's log is written by the server's user, so it is a file
        // of its own, made by pg_ctl.
        const std::string log = (dir_ / "initdb.log").string(), server_log = (dir_ / "server.log").string();
        const std::string initdb =
            as_owner(shell_quote((bin_ / "initdb").string()) + " -D " + shell_quote(data_.string()) +
                     " -A trust -U kvr -E UTF8 --no-sync") +
            " >" + shell_quote(log) + " 2>&1";
        if (run_command(initdb) != 0) throw std::runtime_error("initdb failed: " + read_file(log));
        if (run_command(start_command()) != 0)
            throw std::runtime_error("pg_ctl start failed: " + read_file(server_log));
        own_cluster_ = true;
        admin_url_ = "postgresql:///postgres?host=" + dir_.string() + "&user=kvr";
    }

    void psql(const std::string& sql) const {
        const fs::path psql = bin_ / "psql";
        const std::string cmd = shell_quote(psql.string()) + " -q -v ON_ERROR_STOP=1 " +
                                shell_quote(admin_url_) + " -c " + shell_quote(sql) + " >/dev/null 2>&1";
        if (run_command(cmd) != 0) throw std::runtime_error("psql failed: " + sql);
    }

    std::string name_, url_, admin_url_;
    fs::path bin_, dir_, data_;
    bool own_cluster_ = false;
};

// The database URL of a fresh database of the engine, kept for the test.
class TestDatabase {
public:
    TestDatabase(Engine engine, bool own_cluster = false) {
        if (engine == Engine::Postgresql) {
            pg_ = std::make_unique<PgDatabase>(own_cluster);
            url_ = pg_->url();
        } else {
            url_ = "sqlite:" + dir_.file("league.db");
        }
    }
    const std::string& url() const { return url_; }
    PgDatabase* postgresql() { return pg_.get(); }
    // The SQLite file (empty on PostgreSQL).
    std::string sqlite_path() const { return pg_ ? std::string() : url_.substr(7); }
    const fs::path& dir() const { return dir_.path(); }

private:
    TempDir dir_;
    std::unique_ptr<PgDatabase> pg_;
    std::string url_;
};

// The league server where another user may run it: the build directory can
// lie under a home that only its owner enters (/root on a fresh system), so
// for a run as another user the binary is copied into `dir`.
inline std::string league_binary_in(const std::filesystem::path& dir) {
    const std::filesystem::path copy = dir / "kvr-league";
    std::filesystem::copy_file(KVR_LEAGUE_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    return copy.string();
}

// The real server, started on a free loopback port; stopped (SIGTERM, or
// SIGKILL for a crash) by its process id. It starts empty unless asked
// for the sample courses that a new league holds.
enum class Samples { Without, With };
class LeagueServer {
public:
    // `prefix` runs the server through another program (runuser -u USER --),
    // `binary` is the server to run (see league_binary_in).
    LeagueServer(const std::string& db_url, std::vector<std::string> extra = {},
                 Samples samples = Samples::Without, std::vector<std::string> prefix = {},
                 std::string binary = KVR_LEAGUE_BINARY)
        : db_url_(db_url), extra_(std::move(extra)), prefix_(std::move(prefix)), binary_(std::move(binary)) {
        if (samples == Samples::Without) extra_.push_back("--no-samples");
        start();
    }
    ~LeagueServer() { stop(); }

    void start() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        std::vector<std::string> args = {binary_, "serve", "--listen=127.0.0.1:0", "--db=" + db_url_};
        args.insert(args.end(), extra_.begin(), extra_.end());
        args.insert(args.begin(), prefix_.begin(), prefix_.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string err_path = errors_.file("stderr.txt");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) dup2(err, 2);
            close(out[0]);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        // The first line: "listening on http://127.0.0.1:PORT".
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[256];
            const ssize_t n = read(out[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<size_t>(n));
        }
        close(out[0]);
        const size_t at = line.find("listening on ");
        if (at == std::string::npos) {
            stop();
            throw std::runtime_error("the league server did not start: " + read_file(err_path));
        }
        url_ = line.substr(at + 13, line.find('\n') - at - 13);
    }

    // SIGTERM and wait; SIGKILL after 10 s. The exit status, or -1.
    int stop(int sig = SIGTERM) {
        if (pid_ <= 0) return -1;
        kill(pid_, sig);
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
    }

    const std::string& url() const { return url_; }
    int port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }
    pid_t pid() const { return pid_; }
    std::string errors() const { return read_file(errors_.file("stderr.txt")); }

private:
    std::string db_url_;
    std::vector<std::string> extra_, prefix_;
    std::string binary_;
    TempDir errors_;
    pid_t pid_ = -1;
    std::string url_;
};

// The client in a play directory, with its own config directory (for the
// token) and the server in KVR_LEAGUE.
inline RunResult league_client(const fs::path& play_dir, const fs::path& config_dir,
                               const std::string& server, const std::vector<std::string>& args,
                               const std::string& env = "") {
    std::string cmd = "cd " + shell_quote(play_dir.string()) +
                      " && XDG_CONFIG_HOME=" + shell_quote(config_dir.string()) +
                      " KVR_LEAGUE=" + shell_quote(server) + " " + env + " " + shell_quote(KVR_LEAGUE_BINARY);
    for (const std::string& a : args) cmd += " " + shell_quote(a);
    const fs::path out = config_dir / "client-out.txt", err = config_dir / "client-err.txt";
    cmd += " >" + shell_quote(out.string()) + " 2>" + shell_quote(err.string()) + " </dev/null";
    RunResult r;
    r.exit_code = run_command(cmd);
    r.out = read_file(out.string());
    r.err = read_file(err.string());
    return r;
}

// Copies the sample courses and their record files into a directory.
inline void copy_samples(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR))
        fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
}

inline std::vector<std::string> sample_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(KVR_SAMPLES_DIR)) {
        if (e.path().extension() == ".kvr") names.push_back(e.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<uint8_t> file_bytes(const fs::path& p) {
    const std::string s = read_file(p.string());
    return std::vector<uint8_t>(s.begin(), s.end());
}

}  // namespace kvr::test
