// kvr-league: the league server (serve) and the player's client commands.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "league/client.h"
#include "league/http_client.h"
#include "league/server.h"
#include "league/web/site.h"

namespace {

using namespace kvr::league;

constexpr const char* USAGE =
    "usage:\n"
    "  kvr-league serve [--listen=HOST:PORT] [--db=URL] [--tls-cert=PEM --tls-key=PEM]\n"
    "                   [--read-rate=N] [--write-rate=N] [--token-rate=N] [--threads=N]\n"
    "                   [--verify-queue=N] [--web-root=DIR] [--no-samples]\n"
    "                   [--max-conns=N] [--max-conns-per-address=N]\n"
    "                   [--header-timeout=S] [--idle-timeout=S] [--io-threads=N] [--db-connections=N]\n"
    "                   [--access-log=FILE|-] [--trusted-proxy=ADDR[,ADDR...]] [--check]\n"
    "  kvr-league [--server=URL] [--timeout=S] register NAME\n"
    "  kvr-league [--server=URL] [--timeout=S] submit NAME\n"
    "  kvr-league [--server=URL] [--timeout=S] top NAME|ID [--machine=A|B|C]\n"
    "  kvr-league [--server=URL] [--timeout=S] pull NAME\n"
    "  kvr-league [--server=URL] [--timeout=S] get ID|NAME [--as=NAME]\n"
    "  kvr-league [--server=URL] [--timeout=S] courses\n"
    "The server is --server=URL, else $KVR_LEAGUE, else http://127.0.0.1:8637.\n"
    "An ID may be shortened to its first 8 or more hex digits, where that is unique.\n"
    "Connecting and each answer wait at most --timeout seconds (default 10).\n"
    "The database is sqlite:PATH (default $XDG_DATA_HOME/kvr/league.db) or postgresql://...\n"
    "A new league holds the sample courses and their ghosts under the player \"samples\",\n"
    "unless --no-samples is given.\n";

// Returns the exit status so that callers can print the help and leave in one statement.
int usage() {
    std::cerr << USAGE;
    return EXIT_USAGE;
}

// Takes a whole string as a number from 0 to 1e9, fractions and exponents included; `out` is
// untouched on failure. The upper bound also keeps later casts to int in range.
bool parse_number(const std::string& text, double& out) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // An empty string needs its own test, because strtod then stops at the terminating null just
    // as after a full parse. "12x" fails on the x, and !(v >= 0) refuses NaN as well as negatives.
    if (text.empty() || *end != 0 || !(v >= 0) || v > 1e9) return false;
    out = v;
    return true;
}

// "HOST:PORT" or "[V6HOST]:PORT".
bool parse_listen(const std::string& text, ServerOptions& o) {
    std::string host, port;
    if (!text.empty() && text[0] == '[') {
        // The brackets keep the address's own colons apart from the port's: "[::1]:8637" has its
        // "]:" at index 4, giving host "::1" and port "8637".
        const size_t close = text.find("]:");
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // The last colon splits the text, so whatever precedes it belongs to the host.
        const size_t colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    double p = 0;
    // The range is tested before the cast, and the final comparison refuses fractions such as
    // 80.5. The options are written only after these tests, so a refused address leaves them
    // unchanged.
    if (host.empty() || !parse_number(port, p) || p > 65535 || p != static_cast<int>(p)) return false;
    o.host = host;
    o.port = static_cast<int>(p);
    return true;
}

// The program's own file, to find the web assets beside it.
std::filesystem::path program_path(const char* argv0) {
    // The error_code overload reports failure without throwing. Where /proc is absent, argv[0]
    // stands in, which may be a relative path.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
    return argv0 ? std::filesystem::path(argv0) : std::filesystem::path();
}

// Each accepted option ends its turn with continue; a name that is unknown or a value that fails
// its test falls through to the error at the bottom of the loop. A repeated option overrides the
// earlier one, except --trusted-proxy, which adds to the list.
int serve(const std::vector<std::string>& args, const char* program) {
    ServerOptions o;
    std::string web_root;
    bool check = false;
    for (const std::string& a : args) {
        const size_t eq = a.find('=');
        // Splits at the first '=', so a database URL may contain more of them. Without one,
        // substr(0, npos) yields the whole word as the key and the value is empty.
        const std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        double n = 0;
        if (key == "--listen" && parse_listen(value, o)) continue;
        // Compares the whole word, so "--no-samples=1" is refused.
        if (a == "--no-samples") {
            o.samples = false;
            continue;
        }
        if (key == "--db" && !value.empty()) {
            o.db_url = value;
            continue;
        }
        if (key == "--web-root" && !value.empty()) {
            web_root = value;
            continue;
        }
        if (key == "--tls-cert" && !value.empty()) {
            o.tls_cert = value;
            continue;
        }
        if (key == "--tls-key" && !value.empty()) {
            o.tls_key = value;
            continue;
        }
        // Rates stay doubles: fractions are kept and 0 is accepted.
        if (key == "--read-rate" && parse_number(value, n)) {
            o.read_rate = n;
            continue;
        }
        if (key == "--write-rate" && parse_number(value, n)) {
            o.write_rate = n;
            continue;
        }
        if (key == "--token-rate" && parse_number(value, n)) {
            o.token_rate = n;
            continue;
        }
        // The range is tested on the double and the cast then drops any fraction, so 4.9 becomes 4
        // while 3.9 is refused. The other whole-number options below work the same way.
        if (key == "--threads" && parse_number(value, n) && n >= 4 && n <= 1024) {
            o.threads = static_cast<int>(n);
            continue;
        }
        if (key == "--verify-queue" && parse_number(value, n) && n >= 1 && n <= 100000) {
            o.verify_queue = static_cast<int>(n);
            continue;
        }
        if (key == "--io-threads" && parse_number(value, n) && n >= 1 && n <= 64) {
            o.io_threads = static_cast<int>(n);
            continue;
        }
        if (key == "--db-connections" && parse_number(value, n) && n >= 1 && n <= 256) {
            o.db_connections = static_cast<int>(n);
            continue;
        }
        if (key == "--max-conns" && parse_number(value, n) && n >= 1 && n <= 1000000) {
            o.max_connections = static_cast<int>(n);
            continue;
        }
        if (key == "--max-conns-per-address" && parse_number(value, n) && n >= 1 && n <= 1000000) {
            o.max_connections_per_address = static_cast<int>(n);
            continue;
        }
        if (key == "--header-timeout" && parse_number(value, n) && n >= 1 && n <= 3600) {
            o.header_seconds = static_cast<int>(n);
            continue;
        }
        if (key == "--idle-timeout" && parse_number(value, n) && n >= 1 && n <= 3600) {
            o.idle_seconds = static_cast<int>(n);
            continue;
        }
        if (key == "--access-log" && !value.empty()) {
            o.access_log = value;
            continue;
        }
        if (key == "--trusted-proxy" && !value.empty()) {
            size_t at = 0;
            // Pushes the piece before each comma, and the line after the loop pushes the last one:
            // "a,b" adds "a" here and "b" there. With no comma the loop body never runs and the
            // value goes in whole. Pieces are not trimmed.
            for (size_t comma; (comma = value.find(',', at)) != std::string::npos; at = comma + 1)
                o.trusted_proxies.push_back(value.substr(at, comma - at));
            o.trusted_proxies.push_back(value.substr(at));
            continue;
        }
        if (a == "--check") {
            check = true;
            continue;
        }
        std::cerr << "kvr-league serve: bad option " << a << "\n";
        return usage();
    }
    // True when exactly one of the two is given. It has to wait until the loop is over, as the
    // options come in any order.
    if (o.tls_cert.empty() != o.tls_key.empty()) {
        std::cerr << "kvr-league serve: --tls-cert and --tls-key go together\n";
        return usage();
    }
    // Comes after the loop, so --check may stand anywhere among the options and the others are
    // still validated. It returns before the web root is looked up.
    if (check) return check_database(o, std::cout, std::cerr);
    o.web_root = web::find_web_root(web_root, program_path(program)).string();
    return run_server(o, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    // Only the first word selects the server; the words after it are passed on without "serve",
    // and argv[0] serves to locate the program's file.
    if (!words.empty() && words[0] == "serve") return serve({words.begin() + 1, words.end()}, argv[0]);
    std::string server;
    int timeout = DEFAULT_TIMEOUT_SECONDS;
    std::vector<std::string> rest;
    for (const std::string& w : words) {
        double n = 0;
        // rfind with position 0 is a prefix test. The 9 here and the 10 below are the lengths of
        // "--server=" and "--timeout=". Both options are taken out wherever they stand, and the
        // last one given wins.
        if (w.rfind("--server=", 0) == 0) {
            server = w.substr(9);
        } else if (w.rfind("--timeout=", 0) == 0) {
            // The range test comes before the cast, which then refuses fractions: 2.5 fails, 30
            // passes.
            if (!parse_number(w.substr(10), n) || n < 1 || n > 3600 || n != static_cast<int>(n)) {
                std::cerr << "kvr-league: --timeout takes whole seconds from 1 to 3600\n";
                return usage();
            }
            timeout = static_cast<int>(n);
        } else {
            // The remaining words keep their order, options of a command such as --machine
            // included, and go to run_client.
            rest.push_back(w);
        }
    }
    // The empty test must come first, as rest[0] does not exist otherwise. Asking for help returns
    // EXIT_USAGE too.
    if (rest.empty() || rest[0] == "-h" || rest[0] == "--help") return usage();
    const int status = run_client(league_url(server), timeout, rest, std::cout, std::cerr);
    // The client reports wrong usage through its status; the help text is added here and the
    // status is returned unchanged.
    if (status == EXIT_USAGE) usage();
    return status;
}
