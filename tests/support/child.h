// Processes that a test starts and always ends: servers (compositors,
// sound servers, X servers) and the game beside them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace kvr::test {

// A process of the test, ended with it.
class Child {
public:
    // Runs argv in dir with env ("NAME=value") set; as the spare user
    // when as_spare and this process is root.
    Child(const std::filesystem::path& dir, std::vector<std::string> argv,
          const std::vector<std::string>& env, const std::string& log, bool as_spare = false) {
        pid_ = fork();
        if (pid_ != 0) return;
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int null = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        // "NAME=" removes NAME from the environment.
        for (const std::string& e : env) {
            const size_t eq = e.find('=');
            if (eq + 1 == e.size())
                unsetenv(e.substr(0, eq).c_str());
            else
                setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
        if (as_spare && geteuid() == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    ~Child() {
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGTERM);
            for (int i = 0; i < 100 && !exited(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!done_) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
    }
    bool exited() {
        if (done_) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
        done_ = true;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return true;
    }
    // The exit status after at most `seconds`; -2 if still running.
    int wait_exit(double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!exited()) {
            if (std::chrono::steady_clock::now() > end) return -2;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return code_;
    }
    int signal() const { return signal_; }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int code_ = -1;
    int signal_ = 0;
};

// Whether a program is on the PATH.
inline bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// What a shell command prints on standard output.
inline std::string output_of(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    return out;
}

}  // namespace kvr::test
