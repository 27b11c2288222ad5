/*
 * Serves HTTP or HTTPS through libmicrohttpd. The library calls on_access repeatedly for a
 * request: with the headers, where begin checks them and picks a route; with each piece of body;
 * and then without data, when a cached answer goes out or the connection is suspended and a worker
 * runs the handler. The worker leaves its result in the Exchange and resumes the connection, and
 * the next call queues it. A sweeper thread cuts connections whose headers are late. stop winds
 * down jobs, daemon, workers, sweeper and log in that order.
 */
#include "league/http_server.h"

#include <arpa/inet.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace kvr::league {

namespace {

using Clock = std::chrono::steady_clock;

// Empty segments vanish: "/a//b/" gives "a" and "b", so doubled or trailing slashes reach the same
// route, and "/" gives an empty list.
std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < path.size()) {
        if (path[at] == '/') {
            ++at;
            continue;
        }
        const size_t end = path.find('/', at);
        out.push_back(path.substr(at, end == std::string::npos ? std::string::npos : end - at));
        at = end == std::string::npos ? path.size() : end;
    }
    return out;
}

// Upper-case hex is refused, so an id has one spelling only.
bool is_id(const std::string& s) {
    if (s.size() != 64) return false;
    for (const char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// From 1 to 64 bytes. Bytes outside ASCII do not pass, nor do a space or a slash.
bool is_name(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    for (const char c : s) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::strchr("._-!#$%&'()@^{}~", c) == nullptr) return false;
    }
    return true;
}

// Escapes only quotes and backslashes, so a message must hold no control characters, which JSON
// forbids inside a string.
std::string json_error(const std::string& message) {
    std::string out = "{\"error\":\"";
    for (const char c : message) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"}";
}

// Set close when part of the request may be left unread; otherwise those bytes could be taken for
// the next request on the connection.
Answer error_answer(int status, const std::string& message, bool close = false) {
    Answer a;
    a.status = status;
    a.body = json_error(message);
    a.close = close;
    return a;
}

// An IPv4 client on an IPv6 socket is written in plain dotted form, so that it compares equal to
// the same address in the trusted proxy list. A null address gives "-", another family an empty
// text.
std::string address_text(const sockaddr* a) {
    char text[INET6_ADDRSTRLEN] = "";
    if (a == nullptr) return "-";
    if (a->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
    } else if (a->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a);
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Printable ASCII for the access log, without quotes or backslashes.
std::string log_safe(const std::string& s, size_t limit = 512) {
    std::string out;
    // Bytes from 0x80 up are negative where char is signed and fail the first test, or else the
    // second. Newlines become "?" too, so a request cannot break its log line in two.
    for (const char c : s.substr(0, limit)) out += (c < 0x20 || c > 0x7e || c == '"' || c == '\\') ? '?' : c;
    return out;
}

std::string or_dash(const std::string& s) { return s.empty() ? "-" : s; }

// The first item that starts with "gzip" decides: "br, gzip;q=0.5" is a yes, "gzip;q=0" a no. A
// lone "*" is not taken as gzip.
bool accepts_gzip(const std::string& accept_encoding) {
    std::stringstream items(accept_encoding);
    for (std::string item; std::getline(items, item, ',');) {
        const std::string t = trim(item);
        if (t.rfind("gzip", 0) != 0) continue;
        const size_t q = t.find("q=");
        if (q != std::string::npos && std::strtod(t.c_str() + q + 2, nullptr) <= 0) return false;
        return true;
    }
    return false;
}

// A leading W/ is dropped, since If-None-Match compares weakly. The list is cut at commas, so a
// tag must not contain one. An empty etag matches nothing, not even "*".
bool etag_matches(const std::string& if_none_match, const std::string& etag) {
    if (etag.empty()) return false;
    std::stringstream items(if_none_match);
    for (std::string item; std::getline(items, item, ',');) {
        std::string t = trim(item);
        if (t.rfind("W/", 0) == 0) t = t.substr(2);
        if (t == "*" || t == etag) return true;
    }
    return false;
}

// TLS: the certificate in use, swapped whole on a reload. The library asks
// for it at each handshake through a function without a context, hence
// one per process; replaced credentials stay allocated, since a handshake
// in progress may still hold them.
struct Credentials {
    // The first entry is taken as the server's own certificate; the others are its chain.
    std::vector<gnutls_pcert_st> certs;
    gnutls_privkey_t key = nullptr;
};
// Handshakes read this without a lock, so credentials must be complete before they are stored here
// and must not be freed afterwards.
std::atomic<Credentials*> current_credentials{nullptr};
std::mutex credentials_mutex;
// Owns each set ever put in use and so grows by one with every successful reload; guarded by
// credentials_mutex.
std::vector<std::unique_ptr<Credentials>> all_credentials;

// Hands out pointers into the Credentials rather than copies, which is why these must outlive the
// handshake. A non-zero result makes the handshake fail.
int retrieve_certificate(gnutls_session_t, const gnutls_datum_t*, int, const gnutls_pk_algorithm_t*, int,
                         gnutls_pcert_st** pcert, unsigned int* pcert_length, gnutls_privkey_t* key) {
    Credentials* c = current_credentials.load();
    if (c == nullptr) return -1;
    *pcert = c->certs.data();
    *pcert_length = static_cast<unsigned>(c->certs.size());
    *key = c->key;
    return 0;
}

// An empty file counts as read; it fails later, when its contents are parsed.
bool read_whole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return static_cast<bool>(in) || in.eof();
}

// Loads a PEM certificate chain and key, checking that the key signs what
// the certificate verifies.
std::unique_ptr<Credentials> load_credentials(const std::string& cert_path, const std::string& key_path,
                                              std::string& error) {
    std::string cert_pem, key_pem;
    if (!read_whole(cert_path, cert_pem)) {
        error = "cannot read " + cert_path;
        return nullptr;
    }
    if (!read_whole(key_path, key_pem)) {
        error = "cannot read " + key_path;
        return nullptr;
    }
    auto c = std::make_unique<Credentials>();
    // The size goes in through count as the room available, and count comes back as the number of
    // certificates found.
    c->certs.resize(16);
    unsigned count = static_cast<unsigned>(c->certs.size());
    gnutls_datum_t cert_data{reinterpret_cast<unsigned char*>(cert_pem.data()),
                             static_cast<unsigned>(cert_pem.size())};
    if (gnutls_pcert_list_import_x509_raw(c->certs.data(), &count, &cert_data, GNUTLS_X509_FMT_PEM, 0) < 0 ||
        count == 0) {
        error = "no usable certificate in " + cert_path;
        return nullptr;
    }
    // retrieve_certificate reports certs.size(), so the unfilled entries must go.
    c->certs.resize(count);
    gnutls_datum_t key_data{reinterpret_cast<unsigned char*>(key_pem.data()),
                            static_cast<unsigned>(key_pem.size())};
    if (gnutls_privkey_init(&c->key) < 0 ||
        gnutls_privkey_import_x509_raw(c->key, &key_data, GNUTLS_X509_FMT_PEM, nullptr, 0) < 0) {
        error = "no usable private key in " + key_path;
        return nullptr;
    }
    // The key must be the certificate's.
    const char probe[] = "kvr-league key check";
    // The size leaves out the terminating zero.
    gnutls_datum_t data{reinterpret_cast<unsigned char*>(const_cast<char*>(probe)), sizeof probe - 1};
    gnutls_datum_t signature{nullptr, 0};
    const int pk = gnutls_privkey_get_pk_algorithm(c->key, nullptr);
    const gnutls_sign_algorithm_t algo =
        gnutls_pk_to_sign(static_cast<gnutls_pk_algorithm_t>(pk), GNUTLS_DIG_SHA256);
    // A signature made with the private key verifies under the certificate's public key only if
    // the two are a pair. If signing fails, && skips the verification.
    bool matches = gnutls_privkey_sign_data(c->key, GNUTLS_DIG_SHA256, 0, &data, &signature) >= 0 &&
                   gnutls_pubkey_verify_data2(c->certs[0].pubkey, algo, 0, &data, &signature) >= 0;
    // Covers a failed signing as well: data is then still null, which gnutls_free accepts.
    gnutls_free(signature.data);
    if (!matches) {
        error = "the key " + key_path + " is not the certificate's";
        return nullptr;
    }
    return c;
}

// TLS 1.3, and TLS 1.2 with forward secrecy (ECDHE) and AEAD ciphers only.
constexpr const char* TLS_PRIORITIES =
    "SECURE128:+SECURE256:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
    "+CHACHA20-POLY1305:-MAC-ALL:+AEAD:-KX-ALL:+ECDHE-RSA:+ECDHE-ECDSA:%SERVER_PRECEDENCE";

}  // namespace

// begin stores names in lower case, and the comparison is exact. Of repeated headers the first is
// returned; a missing one and an empty one both give "".
std::string HttpRequest::header(const std::string& lower_name) const {
    for (const auto& [k, v] : headers) {
        if (k == lower_name) return v;
    }
    return {};
}

// match tries routes in the order they were added, so of two that fit the same path and method the
// earlier wins.
void HttpRoutes::add(const std::string& method, const std::string& pattern, size_t body_limit,
                     HttpHandler handler) {
    Route r;
    r.method = method;
    r.segments = split_path(pattern);
    r.body_limit = body_limit;
    r.handler = std::move(handler);
    routes_.push_back(std::move(r));
}

// keys names the query parameters that tell this route's answers apart; begin removes the others
// before build or tag sees the request. Such a route accepts no body.
void HttpRoutes::add_prepared(const std::string& pattern, std::vector<std::string> keys,
                              std::function<std::string(const HttpRequest&)> tag, HttpHandler build,
                              std::string cache_control) {
    Route r;
    r.method = "GET";
    r.segments = split_path(pattern);
    r.handler = std::move(build);
    r.prepared = true;
    r.keys = std::move(keys);
    r.tag = std::move(tag);
    r.cache_control = std::move(cache_control);
    routes_.push_back(std::move(r));
}

// Has no pattern: match returns it for GET or HEAD when no route fits the path, and leaves params
// alone.
void HttpRoutes::fallback(HttpHandler handler) {
    Route r;
    r.method = "GET";
    r.handler = std::move(handler);
    fallback_ = std::move(r);
}

// The check runs on a library thread, after routing and the length checks but before the body is
// read, so a slow one holds up the other connections of that thread. nullopt lets the request go
// on.
void HttpRoutes::gate(std::function<std::optional<Answer>(const HttpRequest&)> check) {
    gate_ = std::move(check);
}

// Returns the first route that fits both path and method. path_known reports that the path fitted
// some route even if the method did not, which lets begin choose between 405 and 404.
const HttpRoutes::Route* HttpRoutes::match(const std::string& method, const std::string& path,
                                           std::vector<std::string>& params, bool& path_known) const {
    const std::vector<std::string> parts = split_path(path);
    path_known = false;
    for (const Route& r : routes_) {
        if (r.segments.size() != parts.size()) continue;
        // Collected per route, so values from a route that fails halfway do not reach params.
        std::vector<std::string> found;
        bool ok = true;
        for (size_t i = 0; ok && i < parts.size(); ++i) {
            const std::string& s = r.segments[i];
            if (s == "{id}") {
                ok = is_id(parts[i]);
                if (ok) found.push_back(parts[i]);
            } else if (s == "{name}") {
                ok = is_name(parts[i]);
                if (ok) found.push_back(parts[i]);
            } else {
                ok = s == parts[i];
            }
        }
        if (!ok) continue;
        path_known = true;
        // HEAD is served by GET routes.
        const bool same = r.method == method || (method == "HEAD" && r.method == "GET");
        if (!same) continue;
        params = std::move(found);
        return &r;
    }
    // A GET for a path that exists only for POST is not passed to the fallback; it gets nullptr
    // and so a 405.
    if (fallback_ && !path_known && (method == "GET" || method == "HEAD")) return &*fallback_;
    return nullptr;
}

// One request on its way through the server.
struct Exchange {
    HttpRequest req;
    std::string version;
    // Points into the server's own route list, which must therefore not change while requests are
    // running.
    const HttpRoutes::Route* route = nullptr;
    // Tells the first on_access call, which brings the headers, from the later ones.
    bool begun = false;
    bool answered = false;  // an answer is queued
    size_t body_limit = 0;
    // Filled for prepared routes only: the path and the declared parameters.
    std::string cache_key;
    // This and prepared are written while the connection is suspended and read after it resumes,
    // so they need no lock.
    std::optional<Answer> answer;                    // from a worker
    std::shared_ptr<const PreparedAnswer> prepared;  // from the cache or a worker
};

// State shared by the library's threads, the workers and the sweeper, with a separate mutex each
// for jobs, tracked connections, sweeper and log. The sweeper takes the tracked and log mutexes
// while holding sweep_mutex, so code that holds either of them must not ask for sweep_mutex.
struct HttpServer::Impl {
    HttpOptions options;
    HttpRoutes routes;
    // Held by reference, so the cache must outlive the server.
    AnswerCache& cache;
    MHD_Daemon* daemon = nullptr;
    // Filled in the constructor and only read afterwards, hence without a lock.
    std::set<std::string> trusted;

    // Workers for handlers that wait.
    std::mutex jobs_mutex;
    // jobs_ready wakes a worker; jobs_done wakes stop once nothing is queued or running.
    std::condition_variable jobs_ready, jobs_done;
    std::deque<std::function<void()>> jobs;
    int jobs_pending = 0;  // queued or running
    bool workers_stop = false;
    std::vector<std::thread> workers;
    std::atomic<bool> stopping{false};

    // Connections waiting for their headers, for the deadline.
    struct Tracked {
        int fd = -1;
        // When the wait began: at the connection's start or at the end of its previous request.
        Clock::time_point since;
        bool waiting = true;
    };
    std::mutex tracked_mutex;
    std::unordered_map<MHD_Connection*, Tracked> tracked;
    std::thread sweeper;
    std::mutex sweep_mutex;
    std::condition_variable sweep_wake;
    bool sweep_stop = false;

    std::mutex log_mutex;
    FILE* log = nullptr;
    // True only for a file opened here, so that stdout is never closed.
    bool log_owned = false;

    std::string start_messages;
    std::atomic<bool> starting{true};

    Impl(HttpOptions o, HttpRoutes r, AnswerCache& c)
        : options(std::move(o)), routes(std::move(r)), cache(c) {
        trusted.insert(options.trusted_proxies.begin(), options.trusted_proxies.end());
    }

    // Closes and opens by path again, so after a rotation has renamed the file, new lines go to a
    // fresh one. The lock keeps log_line from writing to a closed file.
    void open_log() {
        std::lock_guard lock(log_mutex);
        if (log_owned && log) std::fclose(log);
        log = nullptr;
        log_owned = false;
        if (options.access_log.empty()) return;
        if (options.access_log == "-") {
            log = stdout;
            return;
        }
        log = std::fopen(options.access_log.c_str(), "a");
        log_owned = log != nullptr;
    }

    void log_line(const Exchange& x, int status, size_t bytes) {
        if (log == nullptr) return;
        char when[64];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(when, sizeof when, "%d/%b/%Y:%H:%M:%S +0000", &tm);
        // Combined log format; the headers that carry tokens are never written.
        std::string line = log_safe(x.req.client, 64) + " - - [" + when + "] \"" +
                           log_safe(x.req.method, 16) + " " + log_safe(x.req.target) + " " +
                           log_safe(x.version, 16) + "\" " + std::to_string(status) + " " +
                           std::to_string(bytes) + " \"" + or_dash(log_safe(x.req.header("referer"))) +
                           "\" \"" + or_dash(log_safe(x.req.header("user-agent"))) + "\"\n";
        // The line is built before the lock is taken and written with one call under it, so lines
        // from different threads do not mix. The log is tested again because open_log may have
        // replaced it.
        std::lock_guard lock(log_mutex);
        if (log) std::fputs(line.c_str(), log);
    }

    void run_worker() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(jobs_mutex);
                // After workers_stop the worker still empties the queue; it returns only when no
                // job is left.
                jobs_ready.wait(lock, [&] { return workers_stop || !jobs.empty(); });
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs without the lock, so other workers can take jobs meanwhile.
            job();
            std::lock_guard lock(jobs_mutex);
            // Lowered only after the job has run, which is what lets stop wait for running
            // handlers as well as queued ones.
            if (--jobs_pending == 0) jobs_done.notify_all();
        }
    }

    void dispatch(std::function<void()> job) {
        std::lock_guard lock(jobs_mutex);
        // Counted under the same lock as the push, so stop cannot see zero while a job is in the
        // queue.
        ++jobs_pending;
        jobs.push_back(std::move(job));
        jobs_ready.notify_one();
    }

    // Closes the connections whose headers did not come in time, and
    // flushes the access log now and then.
    void sweep() {
        std::unique_lock lock(sweep_mutex);
        while (!sweep_stop) {
            // Gives up sweep_mutex while it sleeps, so stop can set its flag. A deadline may be
            // overrun by about this quarter second.
            sweep_wake.wait_for(lock, std::chrono::milliseconds(250));
            // Waits that began at or before this moment are late: with header_seconds at 10, one
            // begun at second 5 is cut in the first pass from second 15 on.
            const auto limit = Clock::now() - std::chrono::seconds(options.header_seconds);
            {
                std::lock_guard t(tracked_mutex);
                for (auto& [c, info] : tracked) {
                    if (!info.waiting || info.since > limit) continue;
                    // The library sees the connection end and closes it on
                    // its own thread; the entry goes when it does.
                    ::shutdown(info.fd, SHUT_RDWR);
                    // Keeps the next pass from shutting down the same descriptor again.
                    info.waiting = false;
                }
            }
            std::lock_guard l(log_mutex);
            if (log) std::fflush(log);
        }
    }

    static void on_connection(void* cls, MHD_Connection* c, void**, MHD_ConnectionNotificationCode code) {
        auto* self = static_cast<Impl*>(cls);
        std::lock_guard lock(self->tracked_mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            const int fd = info ? info->connect_fd : -1;
            // Over TLS the library sends an answer's headers and body as
            // records of their own; without this the second waits for the
            // client's delayed acknowledgement (40 ms and more).
            if (fd >= 0 && !self->options.tls_cert.empty()) {
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            // The deadline runs from the connection's start, so over TLS it includes the
            // handshake.
            self->tracked[c] = Tracked{fd, Clock::now(), true};
        } else {
            self->tracked.erase(c);
        }
    }

    // Takes the connection off the header deadline; from here on the library's idle timeout
    // applies. on_completed sets the deadline again.
    void headers_arrived(MHD_Connection* c) {
        std::lock_guard lock(tracked_mutex);
        if (auto it = tracked.find(c); it != tracked.end()) it->second.waiting = false;
    }

    // The library calls this with the raw target, query included, before it parses the headers,
    // and hands the returned pointer to on_access as *con_cls. on_completed frees it.
    static void* on_uri(void*, const char* uri, MHD_Connection*) {
        auto* x = new Exchange;
        x->req.target = uri ? uri : "";
        return x;
    }

    static void on_completed(void* cls, MHD_Connection* c, void** con_cls, MHD_RequestTerminationCode) {
        auto* self = static_cast<Impl*>(cls);
        delete static_cast<Exchange*>(*con_cls);
        *con_cls = nullptr;
        // The next request's headers have their own deadline, from now.
        std::lock_guard lock(self->tracked_mutex);
        if (auto it = self->tracked.find(c); it != self->tracked.end()) {
            // An idle keep-alive connection is thus cut after about header_seconds, unless the
            // idle timeout ends it sooner.
            if (it->second.fd >= 0) it->second = Tracked{it->second.fd, Clock::now(), true};
        }
    }

    static void on_log(void* cls, const char* fmt, va_list ap) {
        auto* self = static_cast<Impl*>(cls);
        if (!self->starting) return;  // a client's faults are answered, not logged
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        // Kept for start, which adds the text to its error when the daemon does not come up.
        self->start_messages += text;
    }

    // Copies the body, since the Answer may be a temporary that ends with the call. Returning
    // MHD_NO makes the library close the connection.
    MHD_Result queue(MHD_Connection* c, Exchange& x, const Answer& a) {
        MHD_Response* r = MHD_create_response_from_buffer(a.body.size(), const_cast<char*>(a.body.data()),
                                                          MHD_RESPMEM_MUST_COPY);
        if (r == nullptr) return MHD_NO;
        MHD_add_response_header(r, "Content-Type", a.content_type.c_str());
        for (const auto& [k, v] : a.headers) MHD_add_response_header(r, k.c_str(), v.c_str());
        if (a.close) MHD_add_response_header(r, "Connection", "close");
        const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(a.status), r);
        // Drops only this function's reference; the queued response holds its own.
        MHD_destroy_response(r);
        // From now on on_access discards what is left of the body.
        x.answered = true;
        log_line(x, a.status, a.body.size());
        return ok;
    }

    MHD_Result queue_prepared(MHD_Connection* c, Exchange& x,
                              const std::shared_ptr<const PreparedAnswer>& p) {
        // Compressed only if a gzip form exists and the client accepts it. Each form has its own
        // tag, so a tag for the plain bytes does not bring a 304 to a client that would now get
        // gzip.
        const bool gzip = !p->gzip.empty() && accepts_gzip(x.req.header("accept-encoding"));
        const std::string& etag = gzip ? p->gzip_etag : p->etag;
        const std::string& body = gzip ? p->gzip : p->body;
        const bool unchanged = etag_matches(x.req.header("if-none-match"), etag);
        MHD_Response* r = nullptr;
        if (unchanged) {
            r = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        } else {
            // The bytes stay with the answer until the library has sent them.
            auto* hold = new std::shared_ptr<const PreparedAnswer>(p);
            // hold is a shared_ptr of its own, so the bytes survive even if the cache drops the
            // answer during a slow transfer. The callback deletes it when the response is
            // destroyed.
            r = MHD_create_response_from_buffer_with_free_callback_cls(
                body.size(), const_cast<char*>(body.data()),
                [](void* h) { delete static_cast<std::shared_ptr<const PreparedAnswer>*>(h); }, hold);
            // Without a response the callback will not run, so hold is deleted by hand.
            if (r == nullptr) delete hold;
        }
        if (r == nullptr) return MHD_NO;
        if (!unchanged) MHD_add_response_header(r, "Content-Type", p->content_type.c_str());
        if (gzip && !unchanged) MHD_add_response_header(r, "Content-Encoding", "gzip");
        MHD_add_response_header(r, "ETag", etag.c_str());
        // Sent with both forms, and with a 304, so that caches in between keep gzip and plain
        // answers apart.
        MHD_add_response_header(r, "Vary", "Accept-Encoding");
        if (!p->cache_control.empty()) MHD_add_response_header(r, "Cache-Control", p->cache_control.c_str());
        for (const auto& [k, v] : p->headers) MHD_add_response_header(r, k.c_str(), v.c_str());
        const int status = unchanged ? 304 : p->status;
        const MHD_Result ok = MHD_queue_response(c, static_cast<unsigned>(status), r);
        MHD_destroy_response(r);
        x.answered = true;
        log_line(x, status, unchanged ? 0 : body.size());
        return ok;
    }

    // The request's headers are in: check them, find the route.
    std::optional<Answer> begin(MHD_Connection* c, Exchange& x, const char* url, const char* method) {
        // An answer returned from here is a refusal, queued before any body is read; nullopt lets
        // the request go on. The order matters: the length checks come before routing, and the
        // gate runs only for a request whose route is known.
        x.req.method = method ? method : "";
        x.req.path = url ? url : "";
        const MHD_ConnectionInfo* peer = MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        x.req.client = address_text(peer ? peer->client_addr : nullptr);
        MHD_get_connection_values(
            c, MHD_HEADER_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char* value) {
                auto* req = static_cast<HttpRequest*>(cls);
                std::string k = key ? key : "";
                for (char& ch : k) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                // Repeated headers stay separate entries; the Content-Length check below depends
                // on that.
                req->headers.emplace_back(std::move(k), value ? value : "");
                return MHD_YES;
            },
            &x.req);
        MHD_get_connection_values(
            c, MHD_GET_ARGUMENT_KIND,
            [](void* cls, MHD_ValueKind, const char* key, const char* value) {
                // emplace keeps the first value of a repeated parameter.
                static_cast<HttpRequest*>(cls)->query.emplace(key ? key : "", value ? value : "");
                return MHD_YES;
            },
            &x.req);

        const MHD_ConnectionInfo* size = MHD_get_connection_info(c, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
        if (size && size->header_size > options.header_limit)
            return error_answer(431, "request headers too large", true);
        // One length only: a second, different Content-Length, or one
        // beside Transfer-Encoding, would let a proxy in front read the
        // request's end elsewhere.
        std::string length;
        bool lengths_differ = false, chunked = false;
        for (const auto& [k, v] : x.req.headers) {
            if (k == "content-length") {
                // The same value twice passes, "5" and "5"; "5" and "6" is a conflict. The
                // connection must then close, because where the body ends is uncertain.
                if (!length.empty() && trim(v) != length) lengths_differ = true;
                length = trim(v);
            }
            if (k == "transfer-encoding") chunked = true;
        }
        if (lengths_differ) return error_answer(400, "conflicting Content-Length headers", true);
        if (chunked && !length.empty())
            return error_answer(400, "Content-Length together with Transfer-Encoding", true);

        // Only a peer that is itself a trusted proxy may name the client through X-Forwarded-For;
        // from others the header is ignored.
        if (!trusted.empty() && trusted.count(x.req.client)) {
            // The nearest address that no trusted proxy added.
            std::vector<std::string> hops;
            std::stringstream list(x.req.header("x-forwarded-for"));
            for (std::string hop; std::getline(list, hop, ',');) hops.push_back(trim(hop));
            // Proxies append on the right, so the walk starts there: with "a, b, p" and p trusted,
            // the client becomes p, then b, and stops. If every hop is trusted, the leftmost
            // remains.
            for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
                if (it->empty()) continue;
                x.req.client = *it;
                if (!trusted.count(*it)) break;
            }
        }

        bool path_known = false;
        x.route = routes.match(x.req.method, x.req.path, x.req.params, path_known);
        // A 404 keeps the connection open only when no body was announced, since an unread body
        // would be taken for the next request.
        if (x.route == nullptr)
            return path_known ? error_answer(405, "method not allowed", true)
                              : error_answer(404, "no such resource", !length.empty() || chunked);
        x.body_limit = x.route->prepared ? 0 : x.route->body_limit;
        if (!length.empty()) {
            char* end = nullptr;
            const unsigned long long n = std::strtoull(length.c_str(), &end, 10);
            // Refuses text with no digits as well as digits with something after them, like "12a".
            // A number too large for the type comes back as its maximum and fails the limit below.
            if (end == length.c_str() || *end != 0)
                return error_answer(400, "malformed Content-Length", true);
            // Refused by the announced size, before a byte arrives. A chunked body has none and is
            // measured piece by piece in on_access.
            if (n > x.body_limit) return error_answer(413, "request body too large", true);
        }
        // The gate still sees the full query; prepared routes have theirs reduced only afterwards.
        if (const auto& gate = routes.gate_check()) {
            if (auto refused = gate(x.req)) {
                refused->close = refused->close || !length.empty() || chunked;
                return refused;
            }
        }
        if (x.route->prepared) {
            // Only the declared parameters tell answers apart.
            std::map<std::string, std::string> kept;
            // The key follows the order of the route's keys, not the request's: for "/a" with keys
            // x and y, the query "y=2&x=1&z=3" gives "/a?x=1&y=2&".
            x.cache_key = x.req.path + "?";
            for (const std::string& k : x.route->keys) {
                if (auto it = x.req.query.find(k); it != x.req.query.end()) {
                    kept.insert(*it);
                    x.cache_key += k + "=" + it->second + "&";
                }
            }
            // The handler sees just the parameters in the key, so an answer cannot depend on one
            // that the key leaves out.
            x.req.query = std::move(kept);
        }
        return std::nullopt;
    }

    // Called several times per request, and the order of the tests below tells the stages apart:
    // headers, pieces of body, then a call without data once the body is complete, and that last
    // stage again after a worker has resumed the connection.
    static MHD_Result on_access(void* cls, MHD_Connection* c, const char* url, const char* method,
                                const char* version, const char* upload_data, size_t* upload_size,
                                void** con_cls) {
        auto* self = static_cast<Impl*>(cls);
        auto* x = static_cast<Exchange*>(*con_cls);
        if (x == nullptr) {
            x = new Exchange;
            *con_cls = x;
        }
        if (!x->begun) {
            x->begun = true;
            x->version = version ? version : "";
            self->headers_arrived(c);
            if (auto early = self->begin(c, *x, url, method)) return self->queue(c, *x, *early);
            return MHD_YES;
        }
        if (x->answered) {
            *upload_size = 0;
            return MHD_YES;
        }
        if (*upload_size != 0) {
            // Tested before appending, so the stored body never passes the limit: with 900 bytes
            // held and a limit of 1000, a piece of 200 is refused.
            if (x->req.body.size() + *upload_size > x->body_limit) {
                // A body without a length that runs past its bound: 413
                // when the library can still answer, and either way the
                // connection ends here.
                *upload_size = 0;
                if (self->queue(c, *x, error_answer(413, "request body too large", true)) == MHD_YES)
                    return MHD_YES;
                return MHD_NO;
            }
            x->req.body.append(upload_data, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        // Set when a worker has finished. These two tests come before the one for stopping, so
        // finished work still goes out during a shutdown.
        if (x->answer) return self->queue(c, *x, *x->answer);
        if (x->prepared) return self->queue_prepared(c, *x, x->prepared);
        if (self->stopping) return self->queue(c, *x, error_answer(503, "the server is stopping", true));
        if (x->route->prepared) {
            // A hit is answered on the library's thread without a worker.
            if (auto p = self->cache.find(x->cache_key)) return self->queue_prepared(c, *x, p);
        }
        // Must come before dispatch, or a quick worker could resume a connection that is not yet
        // suspended.
        MHD_suspend_connection(c);
        self->dispatch([self, c, x] {
            const HttpRoutes::Route& r = *x->route;
            try {
                if (r.prepared) {
                    // Read before the handler runs and passed on to put, so that a generation
                    // change during the build can be noticed.
                    const uint64_t generation = self->cache.generation();
                    Answer a = r.handler(x->req);
                    // Only a 200 is prepared and cached; other statuses go out once as they are.
                    if (a.status == 200) {
                        x->prepared = prepare_answer(std::move(a), r.cache_control);
                        self->cache.put(x->cache_key, r.tag ? r.tag(x->req) : std::string(), x->prepared,
                                        generation);
                    } else {
                        x->answer = std::move(a);
                    }
                } else {
                    x->answer = r.handler(x->req);
                }
            } catch (const std::exception&) {
                // An exception that left the worker's thread function would end the whole process.
                x->answer = error_answer(500, "internal error");
            }
            // Has to be the last step: once resumed, the library's threads may use the Exchange
            // and free it.
            MHD_resume_connection(c);
        });
        return MHD_YES;
    }
};

HttpServer::HttpServer(HttpOptions options, HttpRoutes routes, AnswerCache& cache)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(routes), cache)) {}

// The threads hold pointers to Impl, so they must end before it is destroyed. After an earlier
// stop this finds nothing left to end.
HttpServer::~HttpServer() { stop(); }

bool HttpServer::reload_certificate(std::string& error) {
    Impl& s = *impl_;
    if (s.options.tls_cert.empty()) return true;
    auto c = load_credentials(s.options.tls_cert, s.options.tls_key, error);
    // Loading comes before the swap, so a bad file leaves the certificate in use as it was.
    if (!c) return false;
    std::lock_guard lock(credentials_mutex);
    current_credentials = c.get();
    all_credentials.push_back(std::move(c));
    return true;
}

void HttpServer::reopen_log() { impl_->open_log(); }

// Returns the port in use, or 0 with error filled in. If the configured port is 0 the system picks
// one, and that one is returned.
int HttpServer::start(std::string& error) {
    Impl& s = *impl_;
    const bool tls = !s.options.tls_cert.empty();
    if (tls && !reload_certificate(error)) return 0;
    s.open_log();
    if (!s.options.access_log.empty() && s.log == nullptr) {
        error = "cannot open the access log " + s.options.access_log;
        return 0;
    }
    // Every connection holds a descriptor: let the process have enough.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // The target is 65536 descriptors, or the hard limit if that is lower. A failure is
        // ignored and the old limit stays.
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 1 << 16);
        setrlimit(RLIMIT_NOFILE, &files);
    }

    addrinfo hints{}, *found = nullptr;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    const std::string port = std::to_string(s.options.port);
    if (getaddrinfo(s.options.host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) {
        error = "cannot resolve " + s.options.host;
        return 0;
    }
    // A copy, since the list is freed before the daemon starts. Only the first address found is
    // listened on.
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    const bool v6 = found->ai_family == AF_INET6;
    freeaddrinfo(found);

    // on_access may suspend connections only because MHD_ALLOW_SUSPEND_RESUME is set.
    unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG;
    if (v6) flags |= MHD_USE_IPv6;
    if (tls) flags |= MHD_USE_TLS;
    // The connection memory is twice header_limit, which leaves room for headers somewhat over the
    // limit to reach begin and get its 431. MHD_OPTION_SIGPIPE_HANDLED_BY_APP makes dealing with
    // SIGPIPE the program's duty.
    std::vector<MHD_OptionItem> o = {
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_CONNECTION_LIMIT, s.options.max_connections, nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, s.options.max_connections_per_address, nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, s.options.idle_seconds, nullptr},
        // The request line and headers live in the connection's memory;
        // past it the library refuses the request itself.
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(s.options.header_limit * 2), nullptr},
        {MHD_OPTION_LISTEN_BACKLOG_SIZE, 1024, nullptr},
        {MHD_OPTION_STRICT_FOR_CLIENT, 1, nullptr},
        {MHD_OPTION_SIGPIPE_HANDLED_BY_APP, 1, nullptr},
        {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::on_uri), &s},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::on_completed), &s},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::on_connection), &s},
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Impl::on_log), &s},
    };
    if (s.options.io_threads > 1) o.push_back({MHD_OPTION_THREAD_POOL_SIZE, s.options.io_threads, nullptr});
    if (tls) {
        o.push_back({MHD_OPTION_HTTPS_PRIORITIES, 0, const_cast<char*>(TLS_PRIORITIES)});
        o.push_back({MHD_OPTION_HTTPS_CERT_CALLBACK, 0, reinterpret_cast<void*>(&retrieve_certificate)});
    }
    // Ends the array; the library reads entries until it meets this one.
    o.push_back({MHD_OPTION_END, 0, nullptr});

    // Workers start first, as requests can arrive the moment the daemon listens. There is at least
    // one, whatever the option says.
    for (int i = 0; i < std::max(1, s.options.workers); ++i) s.workers.emplace_back([&s] { s.run_worker(); });
    // The port argument of 0 has no effect, since MHD_OPTION_SOCK_ADDR gives the address and port.
    s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::on_access, &s, MHD_OPTION_ARRAY, o.data(),
                                MHD_OPTION_END);
    s.starting = false;
    if (s.daemon == nullptr) {
        error = "cannot listen on " + s.options.host + ":" + port +
                (s.start_messages.empty() ? "" : " (" + trim(s.start_messages) + ")");
        while (!error.empty() && (error.back() == '\n')) error.pop_back();
        // Joins the workers already started and closes the log.
        stop();
        return 0;
    }
    s.sweeper = std::thread([&s] { s.sweep(); });
    const MHD_DaemonInfo* info = MHD_get_daemon_info(s.daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info ? info->port : s.options.port;
}

void HttpServer::stop() {
    Impl& s = *impl_;
    // Set first, so that on_access hands out no new work while the wait below runs.
    s.stopping = true;
    // Handlers that are running finish and their answers go out; requests
    // that come meanwhile are turned away.
    {
        std::unique_lock lock(s.jobs_mutex);
        // Waits at most 30 seconds. This comes before the daemon stops because suspended
        // connections must have been resumed by then.
        s.jobs_done.wait_for(lock, std::chrono::seconds(30), [&] { return s.jobs_pending == 0; });
    }
    if (s.daemon) {
        MHD_stop_daemon(s.daemon);
        s.daemon = nullptr;
    }
    {
        std::lock_guard lock(s.jobs_mutex);
        s.workers_stop = true;
        s.jobs_ready.notify_all();
    }
    for (std::thread& t : s.workers) t.join();
    s.workers.clear();
    {
        // Under the mutex, the flag cannot change between the sweeper's test and its wait, so the
        // wake is not lost.
        std::lock_guard lock(s.sweep_mutex);
        s.sweep_stop = true;
        s.sweep_wake.notify_all();
    }
    if (s.sweeper.joinable()) s.sweeper.join();
    // The log goes last, when the threads that write to it have ended.
    std::lock_guard lock(s.log_mutex);
    if (s.log) std::fflush(s.log);
    if (s.log_owned) std::fclose(s.log);
    s.log = nullptr;
    s.log_owned = false;
}

}  // namespace kvr::league
