// The client's side of the league's HTTP: a server URL (http:// or
// https://, with an optional path prefix), JSON and byte requests, and
// failures told in plain words.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace httplib {
class Client;
}

namespace kvr::league {

struct HttpReply {
    int status = 0;  // 0 when no answer came
    std::string body;
    std::string content_disposition;
    std::string address;  // the server's origin, as "http://host:port"
    std::string failure;  // when no answer came: the cause, in plain words
    std::string hint;     // what may help, or empty
};

// The parts of a league URL that a token belongs to: the scheme, the host
// in lower case and the port (the scheme's default when none is given).
struct Origin {
    std::string scheme, host;
    int port = 0;
    std::string text() const;  // "http://host:port", IPv6 hosts in []
};
// Parses "scheme://host[:port][/path]"; false for anything else.
bool parse_origin(const std::string& url, Origin& out, std::string* path = nullptr);

constexpr int DEFAULT_TIMEOUT_SECONDS = 10;

class HttpClient {
public:
    // False from valid() when the URL is not http:// or https://. HTTPS
    // checks the server's certificate against the system's trusted
    // authorities, or the PEM file that KVR_LEAGUE_CA names. Connecting and
    // waiting for an answer each give up after timeout_seconds.
    explicit HttpClient(const std::string& url, int timeout_seconds = DEFAULT_TIMEOUT_SECONDS);
    ~HttpClient();
    bool valid() const { return client_ != nullptr; }
    const std::string& url() const { return url_; }
    const Origin& origin() const { return origin_; }

    HttpReply get(const std::string& path);
    // With query parameters, encoded as a query string needs them.
    HttpReply get(const std::string& path, const std::multimap<std::string, std::string>& query);
    HttpReply post_json(const std::string& path, const std::string& json, const std::string& token = "");

private:
    template <class Request>
    HttpReply send(Request request);
    // Why a request failed, found out by looking at the address again.
    void explain(int error, double seconds, HttpReply& out);

    std::string url_;     // normalised: no trailing "/"
    std::string prefix_;  // path before /api/v1
    Origin origin_;
    int timeout_ = DEFAULT_TIMEOUT_SECONDS;
    std::unique_ptr<httplib::Client> client_;
};

// The message of an error reply ({"error": ...}) as the server's reason, or
// the cause when no answer came, with its hint.
std::string reply_message(const HttpReply& r);

}  // namespace kvr::league
