/*
 * Sends the league's requests and turns each outcome into an HttpReply. The constructor splits the
 * URL into origin and prefix and keeps a client only when both it and the library accept the
 * address, so valid() must hold before get or post_json, which use client_ unchecked. These go
 * through send, which copies an answer out or passes the library's error to explain. To name a
 * cause, explain may connect to the origin again, so a failed call can last longer than one
 * timeout. reply_message makes one sentence of the result.
 */
#include "league/http_client.h"

#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

namespace kvr::league {

std::string Origin::text() const {
    const bool v6 = host.find(':') != std::string::npos;
    return scheme + "://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool parse_origin(const std::string& url, Origin& out, std::string* path) {
    const size_t scheme_end = url.find("://");
    if (scheme_end == std::string::npos) return false;
    Origin o;
    for (char c : url.substr(0, scheme_end))
        o.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (o.scheme != "http" && o.scheme != "https") return false;
    const size_t host_at = scheme_end + 3;
    const size_t path_at = url.find('/', host_at);
    // Without a slash the authority runs to the end of the URL, so a "?" or "#" straight after the
    // host or port ends up in it and is refused below.
    const std::string authority =
        url.substr(host_at, path_at == std::string::npos ? std::string::npos : path_at - host_at);
    std::string host, port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        // Only nothing or ":port" may follow the bracket; "[::1]x" is refused.
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
        }
    } else {
        // With no colon, rfind gives npos and the substr takes the whole authority as the host.
        const size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) port = authority.substr(colon + 1);
    }
    // Refuses "user@host" here; "user:pw@host" fails at the digit check instead, since the last
    // colon puts "pw@host" in the port.
    if (host.empty() || host.find_first_of("@ /?#") != std::string::npos) return false;
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    o.host = host;
    // Also the case for a bare trailing colon, as in "host:".
    if (port.empty()) {
        o.port = o.scheme == "https" ? 443 : 80;
    } else {
        // At most five digits keep atoi within int; the range check then catches 0 and 65536 to
        // 99999.
        if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
        o.port = std::atoi(port.c_str());
        if (o.port < 1 || o.port > 65535) return false;
    }
    out = o;
    if (path) *path = path_at == std::string::npos ? "" : url.substr(path_at);
    return true;
}

HttpClient::HttpClient(const std::string& url, int timeout_seconds) : timeout_(timeout_seconds) {
    url_ = url;
    while (!url_.empty() && url_.back() == '/') url_.pop_back();
    if (!parse_origin(url_, origin_, &prefix_)) return;
    client_ = std::make_unique<httplib::Client>(origin_.text());
    // Dropping the client here leaves valid() a single test for both kinds of bad URL.
    if (!client_->is_valid()) {
        client_.reset();
        return;
    }
    client_->set_connection_timeout(timeout_);
    client_->set_read_timeout(timeout_);
    client_->set_write_timeout(timeout_);
    client_->set_keep_alive(true);
    // A request's headers and body leave at once, not after a delayed ACK.
    client_->set_tcp_nodelay(true);
    if (origin_.scheme == "https") {
        client_->enable_server_certificate_verification(true);
        // A variable that is set but empty counts as unset.
        if (const char* ca = std::getenv("KVR_LEAGUE_CA"); ca && *ca) client_->set_ca_cert_path(ca);
    }
}

// Defined here because the header only declares httplib::Client, and unique_ptr needs the complete
// type to delete it.
HttpClient::~HttpClient() = default;

namespace {

// Connects to the host's addresses once more, by hand, to learn why the
// connection failed: "" when a connection was made after all.
std::string connect_cause(const Origin& o, int timeout, std::string& hint) {
    addrinfo want{};
    want.ai_family = AF_UNSPEC;
    want.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int looked = getaddrinfo(o.host.c_str(), std::to_string(o.port).c_str(), &want, &found);
    if (looked != 0) {
        hint = "check the address given with --server or in $KVR_LEAGUE";
        // EAI_AGAIN is a temporary resolver failure, so the name is not reported as missing.
        if (looked == EAI_AGAIN) return "the name " + o.host + " could not be looked up just now";
        return "there is no host named " + o.host;
    }
    int last = 0;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Non-blocking, so that connect returns with EINPROGRESS and poll sets the time limit
        // instead of the kernel.
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            last = errno;
            continue;
        }
        int err = 0;
        if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            err = errno;
            if (err == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                // In milliseconds and for each address anew: with a timeout of 10, three silent
                // addresses take 30 s.
                const int n = poll(&p, 1, timeout * 1000);
                socklen_t len = sizeof err;
                // A writable socket only says that the attempt has ended; SO_ERROR then tells how,
                // 0 meaning connected.
                if (n == 0)
                    err = ETIMEDOUT;
                else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
        close(fd);
        if (err == 0) {
            freeaddrinfo(found);
            return "";
        }
        // With several addresses, the error of the last one tried decides the message.
        last = err;
    }
    freeaddrinfo(found);
    switch (last) {
        case ECONNREFUSED:
            hint = "is \"kvr-league serve\" running there?";
            return "the connection was refused";
        case ETIMEDOUT:
            hint = "is the address right, and the server reachable from here?";
            return "no connection within " + std::to_string(timeout) + " s";
        case ENETUNREACH:
        case EHOSTUNREACH:
            hint = "is the address right, and the server reachable from here?";
            return "the host cannot be reached from here";
        default:
            return std::string("the connection failed: ") + std::strerror(last);
    }
}

// Whether something at the origin answers HTTP over TLS (or plain HTTP
// when tls is false).
bool answers(const Origin& o, bool tls, int timeout) {
    std::unique_ptr<httplib::ClientImpl> probe;
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLClient>(o.host, o.port);
        // The question is only whether TLS is spoken there, so a self-signed certificate still
        // counts as yes.
        ssl->enable_server_certificate_verification(false);
        probe = std::move(ssl);
    } else {
        probe = std::make_unique<httplib::ClientImpl>(o.host, o.port);
    }
    probe->set_connection_timeout(timeout);
    probe->set_read_timeout(timeout);
    // Any HTTP answer counts, a 404 included.
    return static_cast<bool>(probe->Get("/"));
}

}  // namespace

void HttpClient::explain(int error, double seconds, HttpReply& out) {
    // The same host and port under the other scheme, to suggest when a probe shows that the server
    // speaks it.
    const Origin other{origin_.scheme == "https" ? "http" : "https", origin_.host, origin_.port};
    const std::string timeout = std::to_string(timeout_) + " s";
    switch (static_cast<httplib::Error>(error)) {
        case httplib::Error::Connection: {
            out.failure = connect_cause(origin_, timeout_, out.hint);
            // An empty cause means the second try got through, so only a general sentence is left.
            if (out.failure.empty()) out.failure = "the connection failed";
            return;
        }
        case httplib::Error::ConnectionTimeout:
            out.failure = "no connection within " + timeout;
            out.hint = "is the address right, and the server reachable from here? --timeout=S waits longer";
            return;
        case httplib::Error::Read:
            // The library reports a timeout and a closed connection alike as Read; the elapsed
            // time tells them apart. With a timeout of 10, 9.6 s counts as a timeout and 3 s as a
            // close.
            if (seconds + 0.5 >= timeout_) {
                out.failure = "the server took the connection but sent no answer within " + timeout;
                out.hint = "it may be busy or stuck, or not a league server; --timeout=S waits longer";
            } else if (origin_.scheme == "http" && answers(origin_, true, timeout_)) {
                out.failure = "the server speaks HTTPS (TLS), not plain HTTP";
                out.hint = "use " + other.text();
            } else {
                out.failure = "the server closed the connection without an answer";
                out.hint = "is this the address of a league server?";
            }
            return;
        case httplib::Error::Write:
            out.failure = "the connection broke while the request was sent";
            return;
        case httplib::Error::SSLConnection:
            if (answers(origin_, false, timeout_)) {
                out.failure = "the server speaks plain HTTP, not HTTPS (TLS)";
                out.hint = "use " + other.text();
            } else {
                out.failure = "no secure (TLS) connection could be made";
            }
            return;
        case httplib::Error::SSLLoadingCerts:
            out.failure = "the trusted certificates could not be loaded";
            out.hint = "KVR_LEAGUE_CA must name a PEM file of certificates";
            return;
        case httplib::Error::SSLServerVerification: {
            // X509_V_OK means the certificate chain itself passed, which leaves the host name as
            // the reason.
            const long code = client_->get_openssl_verify_result();
            if (code == X509_V_OK) {
                out.failure = "its certificate is not made out to " + origin_.host;
            } else {
                out.failure = std::string("its certificate is not trusted (") +
                              X509_verify_cert_error_string(code) + ")";
            }
            out.hint = "if you trust this server, name its authority's certificate (PEM) in KVR_LEAGUE_CA";
            return;
        }
        default:
            out.failure =
                "the request failed (" + httplib::to_string(static_cast<httplib::Error>(error)) + ")";
            return;
    }
}

// Runs the callable once, before returning, so the callers' lambdas may capture by reference. The
// time around it is what explain needs.
template <class Request>
HttpReply HttpClient::send(Request request) {
    HttpReply out;
    out.address = origin_.text();
    const auto start = std::chrono::steady_clock::now();
    const httplib::Result r = request();
    // False only when no response came; a 404 or 500 goes on below as an ordinary reply.
    if (!r) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        explain(static_cast<int>(r.error()), seconds, out);
        return out;
    }
    out.status = r->status;
    out.body = r->body;
    out.content_disposition = r->get_header_value("Content-Disposition");
    return out;
}

HttpReply HttpClient::get(const std::string& path) {
    return send([&] { return client_->Get(prefix_ + path); });
}

HttpReply HttpClient::get(const std::string& path, const std::multimap<std::string, std::string>& query) {
    // Params is a multimap too, so repeated keys are all sent.
    const httplib::Params params(query.begin(), query.end());
    return send([&] { return client_->Get(prefix_ + path, params, httplib::Headers{}); });
}

HttpReply HttpClient::post_json(const std::string& path, const std::string& json, const std::string& token) {
    httplib::Headers headers;
    // An empty token sends no Authorization header at all.
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return send([&] { return client_->Post(prefix_ + path, headers, json, "application/json"); });
}

std::string reply_message(const HttpReply& r) {
    std::string text;
    if (r.status == 0) {
        text = "no answer from " + r.address + ": " + r.failure;
    } else {
        // With exceptions off, a body that is not JSON gives a discarded value, for which
        // is_object() is false. The contains test must come before j["error"], since a const
        // object may not be indexed by an absent key.
        const auto j = nlohmann::json::parse(r.body, nullptr, false);
        if (j.is_object() && j.contains("error") && j["error"].is_string())
            text = "the league at " + r.address + " says: " + j["error"].get<std::string>();
        else
            text = r.address + " answered with HTTP status " + std::to_string(r.status) +
                   " and no reason; is it a league server?";
    }
    if (!r.hint.empty()) text += " (" + r.hint + ")";
    return text;
}

}  // namespace kvr::league
