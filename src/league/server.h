// kvr-league serve: the league's HTTP/JSON server over one database.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "league/http_server.h"

namespace kvr::league {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8637;       // 0: any free port (the one chosen is printed)
    std::string db_url;    // sqlite:PATH or postgresql://...
    std::string tls_cert;  // PEM files: serve HTTPS when both are given
    std::string tls_key;
    double read_rate = 200;   // GET requests per second per client address
    double write_rate = 20;   // POST requests per second per client address
    double token_rate = 10;   // run submissions per second per player token
    int threads = 64;         // workers for requests that wait on the database or verification
    int io_threads = 2;       // threads that carry the connections
    int db_connections = 32;  // the pool's connections to the database at most
    int verify_queue = 256;   // submissions waiting for verification at most
    std::string web_root;     // the web pages' assets (find_web_root)
    bool samples = true;      // a new league starts with the sample courses
    int max_connections = 4096;
    int max_connections_per_address = 32;
    int header_seconds = 10;  // the request line and headers arrive within this
    int idle_seconds = 5;     // a keep-alive connection with nothing to do is closed after this
    std::string access_log;   // FILE, "-" for stdout, empty for none
    std::vector<std::string> trusted_proxies;  // addresses whose X-Forwarded-For names the client
};

class Store;

// More routes beside the API's, from other parts of the program (pages,
// images): each set is installed when a server starts. A prepared answer
// tagged with a course id is dropped when a run on that course is
// accepted; one tagged "courses" when any course or run is; every answer
// when another server on the same database changes something.
using RouteSet = std::function<void(HttpRoutes& routes, Store& store)>;
void add_route_set(RouteSet set);

// The tag of answers that show the course list.
constexpr const char* COURSES_TAG = "courses";

// kvr-league serve --check: opens the database and reports its engine,
// schema version and whether it can be written. 0 when it can serve
// (schema current or migratable, writable), else 1.
int check_database(const ServerOptions& options, std::ostream& out, std::ostream& err);

// The default database: sqlite:$XDG_DATA_HOME/kvr/league.db (or
// ~/.local/share/kvr/league.db), creating the directory.
std::string default_database_url();

// Serves until SIGINT or SIGTERM; SIGHUP reads the TLS certificate and key
// again and reopens the access log. Prints "listening on URL" on `out` once
// the port is bound. Returns the exit status: 0 after a clean stop, 1 when
// the database or the port cannot be opened.
int run_server(const ServerOptions& options, std::ostream& out, std::ostream& err);

}  // namespace kvr::league
