// The league's HTTP/1.1 server, on libmicrohttpd: a few event-driven
// threads (epoll) carry every connection, so an open connection costs
// memory within a fixed bound and never a thread. Handlers that wait (on
// the database, on verification) run on a pool of workers while their
// connection is suspended; prepared answers are served from memory on the
// connection's own thread.
//
// Bounds: the request line and headers together (431, or 414 from the
// library when the line alone is too long), each route's body (413 at
// once, the connection then closed), a deadline for the headers, an idle
// time for keep-alive, connections per client address and in all.
#pragma once

#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "league/answer_cache.h"

namespace kvr::league {

struct HttpRequest {
    std::string method;
    std::string path;
    std::string target;  // the path with its query, as the client sent it
    std::map<std::string, std::string> query;
    std::vector<std::string> params;  // the pattern's {id} and {name} segments, in order
    std::string client;               // the client's address (see trusted_proxies)
    std::string body;
    // A request header by its name in lower case, or empty.
    std::string header(const std::string& lower_name) const;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
};

using HttpHandler = std::function<Answer(const HttpRequest&)>;

// What the server answers, by method and path pattern. A pattern is a
// path whose segments may be "{id}" (64 lowercase hex digits) or "{name}"
// (1 to 64 of A-Z a-z 0-9 . _ - ! # $ % & ' ( ) @ ^ { } ~).
class HttpRoutes {
public:
    // Runs on a worker. `body_limit` bounds the request's body.
    void add(const std::string& method, const std::string& pattern, size_t body_limit, HttpHandler handler);
    // A GET whose answer is prepared once and served from the cache until
    // its tag is invalidated. Only the query parameters named in `keys`
    // reach `build` and tell answers apart. Answers other than 200 are
    // not kept. `cache_control` goes with every 200.
    void add_prepared(const std::string& pattern, std::vector<std::string> keys,
                      std::function<std::string(const HttpRequest&)> tag, HttpHandler build,
                      std::string cache_control = "public, max-age=1");
    // Runs on a worker for a GET that no route above takes (the web pages).
    void fallback(HttpHandler handler);
    // Runs first for every request, on the connection's thread (it must not
    // wait): an answer stops the request there (a rate limit's 429).
    void gate(std::function<std::optional<Answer>(const HttpRequest&)> check);

    struct Route {
        std::string method;
        std::vector<std::string> segments;
        size_t body_limit = 0;
        HttpHandler handler;
        bool prepared = false;
        std::vector<std::string> keys;
        std::function<std::string(const HttpRequest&)> tag;
        std::string cache_control;
    };
    // The route for a method and path, filling `params`; null when none.
    // `path_known` tells a path that exists for another method.
    const Route* match(const std::string& method, const std::string& path, std::vector<std::string>& params,
                       bool& path_known) const;
    const std::function<std::optional<Answer>(const HttpRequest&)>& gate_check() const { return gate_; }

private:
    std::vector<Route> routes_;
    std::optional<Route> fallback_;
    std::function<std::optional<Answer>(const HttpRequest&)> gate_;
};

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 0;                   // 0: any free port
    std::string tls_cert, tls_key;  // PEM files: HTTPS when both are given
    int workers = 16;               // threads for handlers that wait
    int io_threads = 2;             // event-driven threads carrying the connections
    int max_connections = 4096;
    int max_connections_per_address = 32;
    size_t header_limit = 16 * 1024;           // request line and headers together
    int header_seconds = 10;                   // the headers arrive within this
    int idle_seconds = 5;                      // a connection with nothing to do is closed after this
    std::vector<std::string> trusted_proxies;  // addresses whose X-Forwarded-For is believed
    std::string access_log;                    // a file, "-" for stdout, empty for none
};

class HttpServer {
public:
    HttpServer(HttpOptions options, HttpRoutes routes, AnswerCache& cache);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts serving; the port bound, or an error message in
    // `error` and 0.
    int start(std::string& error);
    // Reads the certificate and key again (SIGHUP); new connections use
    // them. False, with the reason, when they cannot be used.
    bool reload_certificate(std::string& error);
    // Stops accepting, finishes the handlers running and closes every
    // connection.
    void stop();
    // The access log is opened again (after a rotation).
    void reopen_log();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kvr::league
