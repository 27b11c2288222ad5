// The client's side of the league's HTTP: a server URL (http:// or
// https://, with an optional path prefix), JSON and byte requests.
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
    std::string transport_error;  // why no answer came
};

class HttpClient {
public:
    // False from valid() when the URL is not http:// or https://. HTTPS
    // checks the server's certificate against the system's trusted
    // authorities, or the PEM file that KVR_LEAGUE_CA names.
    explicit HttpClient(const std::string& url);
    ~HttpClient();
    bool valid() const { return client_ != nullptr; }
    const std::string& url() const { return url_; }

    HttpReply get(const std::string& path);
    // With query parameters, encoded as a query string needs them.
    HttpReply get(const std::string& path, const std::multimap<std::string, std::string>& query);
    HttpReply post_json(const std::string& path, const std::string& json, const std::string& token = "");

private:
    std::string url_;     // normalised: no trailing "/"
    std::string prefix_;  // path before /api/v1
    std::unique_ptr<httplib::Client> client_;
};

// The message of an error reply ({"error": ...}), or a description of the
// failure when there is none.
std::string reply_message(const HttpReply& r);

}  // namespace kvr::league
