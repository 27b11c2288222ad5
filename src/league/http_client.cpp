/*
 * Splits the server URL into an origin, which the httplib client connects to, and a path prefix
 * put before each request's path. The requests pass httplib's result through reply_of, and
 * reply_message can then turn a failed reply into a sentence. A URL the constructor cannot use
 * leaves client_ null, so check valid() before the first request, which dereferences it.
 */
#include "league/http_client.h"

#include <httplib.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

namespace kvr::league {

HttpClient::HttpClient(const std::string& url) {
    url_ = url;
    while (!url_.empty() && url_.back() == '/') url_.pop_back();
    const size_t scheme_end = url_.find("://");
    if (scheme_end == std::string::npos) return;
    const std::string scheme = url_.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") return;
    // The search starts past the "://" so that its slashes are not taken for the path. With no
    // further slash path_at is npos, and the whole URL becomes the origin.
    const size_t path_at = url_.find('/', scheme_end + 3);
    const std::string origin = url_.substr(0, path_at);
    if (path_at != std::string::npos) prefix_ = url_.substr(path_at);
    if (origin.size() <= scheme_end + 3) return;
    client_ = std::make_unique<httplib::Client>(origin);
    if (!client_->is_valid()) {
        client_.reset();
        return;
    }
    client_->set_connection_timeout(10);
    client_->set_read_timeout(60);
    client_->set_write_timeout(30);
    client_->set_keep_alive(true);
    // A request's headers and body leave at once, not after a delayed ACK.
    client_->set_tcp_nodelay(true);
    if (scheme == "https") {
        client_->enable_server_certificate_verification(true);
        if (const char* ca = std::getenv("KVR_LEAGUE_CA"); ca && *ca) client_->set_ca_cert_path(ca);
    }
}

// Defined here because the header only forward-declares httplib::Client, and unique_ptr needs the
// complete type to delete it.
HttpClient::~HttpClient() = default;

namespace {

HttpReply reply_of(const httplib::Result& r) {
    HttpReply out;
    // Status stays 0 here, which is how reply_message recognises that no answer came.
    if (!r) {
        out.transport_error = httplib::to_string(r.error());
        return out;
    }
    out.status = r->status;
    out.body = r->body;
    out.content_disposition = r->get_header_value("Content-Disposition");
    return out;
}

}  // namespace

HttpReply HttpClient::get(const std::string& path) { return reply_of(client_->Get(prefix_ + path)); }

HttpReply HttpClient::get(const std::string& path, const std::multimap<std::string, std::string>& query) {
    const httplib::Params params(query.begin(), query.end());
    return reply_of(client_->Get(prefix_ + path, params, httplib::Headers{}));
}

HttpReply HttpClient::post_json(const std::string& path, const std::string& json, const std::string& token) {
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    return reply_of(client_->Post(prefix_ + path, headers, json, "application/json"));
}

std::string reply_message(const HttpReply& r) {
    if (r.status == 0) return "no answer from the league: " + r.transport_error;
    // With exceptions off, a body that is not JSON parses to a discarded value; is_object() is
    // false for it, so the HTTP status is reported instead.
    const auto j = nlohmann::json::parse(r.body, nullptr, false);
    if (j.is_object() && j.contains("error") && j["error"].is_string()) return j["error"].get<std::string>();
    return "the league answered HTTP " + std::to_string(r.status);
}

}  // namespace kvr::league
