// kvr-league serve: the league's HTTP/JSON server over one database.
#pragma once

#include <iosfwd>
#include <string>

namespace kvr::league {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8637;       // 0: any free port (the one chosen is printed)
    std::string db_url;    // sqlite:PATH or postgresql://...
    std::string tls_cert;  // PEM files: serve HTTPS when both are given
    std::string tls_key;
    double read_rate = 200;  // GET requests per second per client address
    double write_rate = 20;  // POST requests per second per client address
    double token_rate = 10;  // run submissions per second per player token
    int threads = 64;        // request threads (each keeps one connection)
    int db_connections = 32;
    int verify_queue = 256;  // submissions waiting for verification at most
    std::string web_root;    // the web pages' assets (find_web_root)
    bool samples = true;     // a new league starts with the sample courses
};

// The default database: sqlite:$XDG_DATA_HOME/kvr/league.db (or
// ~/.local/share/kvr/league.db), creating the directory.
std::string default_database_url();

// Serves until SIGINT or SIGTERM. Prints "listening on URL" on `out` once
// the port is bound. Returns the exit status: 0 after a clean stop, 1 when
// the database or the port cannot be opened.
int run_server(const ServerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kvr::league
