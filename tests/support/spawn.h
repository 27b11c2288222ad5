// Runs the real kvr binary headless as a child process that the test
// watches while it runs: a limit on the size of the files it may write (a
// disk that fills), extra environment, and samples of its memory from
// /proc/PID/status taken while it runs.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kvr::test {

struct SpawnOptions {
    std::vector<std::string> args;   // after --headless --script=script.txt
    std::string script;              // written to dir/script.txt
    long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes; -1: none
    // With a file size limit: SIGXFSZ ignored as a shell with `ulimit -f`
    // and a trap would leave it (a write then fails with EFBIG); false
    // leaves the signal as it is, so that the program must see to it.
    bool ignore_sigxfsz = true;
    std::vector<std::string> env;  // "NAME=value", set or replaced
    int sample_every_ms = 0;       // 0: no memory samples
    bool as_player = false;        // run as an ordinary user (see below)
    int umask = -1;                // the child's umask; -1: inherited
    // Names the script and output files script<tag>.txt, stdout<tag>.txt,
    // stderr<tag>.txt, for games run side by side in one directory.
    std::string tag;
    double timeout_seconds = 0;  // > 0: killed after this long (timed_out)
    // Called in the test process with the child's pid once it runs.
    std::function<void(pid_t)> on_start;
};

// The user that tests run the game as where file permissions matter: the
// test's own user, or, when the tests run as root (as in CI), the spare
// user "nobody", for whom permissions are not waived.
constexpr uid_t SPARE_UID = 65534;
constexpr gid_t SPARE_GID = 65534;
inline bool running_as_root() { return geteuid() == 0; }

// Hands a file or directory of the test to the player user (a no-op when
// the test is not root), so that it can be made read-only for it.
inline void give_to_player(const std::filesystem::path& path) {
    if (!running_as_root()) return;
    if (::lchown(path.c_str(), SPARE_UID, SPARE_GID) != 0) std::perror("lchown");
}

struct MemorySample {
    double seconds = 0;  // wall time since the start
    long rss_anon_kb = 0;
    long rss_kb = 0;
};

struct SpawnResult {
    int exit_code = -1;  // -1 when it did not exit normally
    int signal = 0;
    bool timed_out = false;
    std::string out, err;
    double cpu_seconds = 0;
    double wall_seconds = 0;
    long max_rss_kb = 0;
    std::vector<MemorySample> samples;
};

// RssAnon and VmRSS of a running process, in kB; false once it is gone.
inline bool read_memory(pid_t pid, long& rss_anon_kb, long& rss_kb) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    if (!in) return false;
    std::string line;
    bool anon = false, rss = false;
    while (std::getline(in, line)) {
        if (line.rfind("RssAnon:", 0) == 0) anon = std::sscanf(line.c_str() + 8, "%ld", &rss_anon_kb) == 1;
        if (line.rfind("VmRSS:", 0) == 0) rss = std::sscanf(line.c_str() + 6, "%ld", &rss_kb) == 1;
    }
    return anon && rss;
}

// Runs kvr in `dir`; `on_sample` (if given) sees every memory sample as it
// is taken, for markers that depend on the run's progress.
inline SpawnResult spawn_kvr(const std::filesystem::path& dir, const SpawnOptions& options,
                             const std::function<void(const MemorySample&)>& on_sample = {}) {
    SpawnResult result;
    const std::string script_name = "script" + options.tag + ".txt";
    { std::ofstream(dir / script_name) << options.script; }
    // Everything the child needs is made before fork: it only opens,
    // sets limits and executes.
    std::vector<std::string> args = {KVR_BINARY, "--headless", "--script=" + script_name};
    args.insert(args.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& mine : options.env)
            if (entry.substr(0, entry.find('=') + 1) == mine.substr(0, mine.find('=') + 1)) replaced = true;
        if (!replaced) env_strings.push_back(entry);
    }
    env_strings.insert(env_strings.end(), options.env.begin(), options.env.end());
    std::vector<char*> envp;
    for (std::string& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string dir_text = dir.string();
    const std::string out_path = (dir / ("stdout" + options.tag + ".txt")).string();
    const std::string err_path = (dir / ("stderr" + options.tag + ".txt")).string();

    const auto start = std::chrono::steady_clock::now();
    // The program is run from a descriptor, so that a player user need not
    // reach the build directory.
    const int program = ::open(KVR_BINARY, O_RDONLY | O_CLOEXEC);
    if (program < 0) return result;
    const bool drop = options.as_player && running_as_root();
    const pid_t pid = fork();
    if (pid < 0) {
        ::close(program);
        return result;
    }
    if (pid == 0) {
        // The outputs are opened first: the player may not be able to
        // create files in the directory.
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (drop && (setgroups(0, nullptr) != 0 || setgid(SPARE_GID) != 0 || setuid(SPARE_UID) != 0))
            _exit(125);
        if (options.umask >= 0) ::umask(static_cast<mode_t>(options.umask));
        if (chdir(dir_text.c_str()) != 0) _exit(126);
        if (options.file_size_limit >= 0) {
            // A write beyond the limit fails with EFBIG instead of ending
            // the process, as on a full disk.
            if (options.ignore_sigxfsz) signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                               static_cast<rlim_t>(options.file_size_limit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        fexecve(program, argv.data(), envp.data());
        _exit(127);
    }
    ::close(program);
    if (options.on_start) options.on_start(pid);

    int status = 0;
    struct rusage usage {};
    const bool polled = options.sample_every_ms > 0 || options.timeout_seconds > 0;
    for (;;) {
        const pid_t done = wait4(pid, &status, polled ? WNOHANG : 0, &usage);
        if (done == pid) break;
        if (done < 0) return result;
        const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (options.timeout_seconds > 0 && waited > options.timeout_seconds && !result.timed_out) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
        }
        MemorySample s;
        if (options.sample_every_ms > 0 && read_memory(pid, s.rss_anon_kb, s.rss_kb)) {
            s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.samples.push_back(s);
            if (on_sample) on_sample(s);
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(options.sample_every_ms > 0 ? options.sample_every_ms : 2));
    }
    result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    result.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    result.max_rss_kb = usage.ru_maxrss;
    auto slurp = [](const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::ostringstream ss;
        ss << f.rdbuf();
        return ss.str();
    };
    result.out = slurp(out_path);
    result.err = slurp(err_path);
    return result;
}

}  // namespace kvr::test
