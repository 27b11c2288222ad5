// Prepared answers: a GET's whole reply made once (its bytes, their gzip
// and an ETag) and served from memory until what it shows changes. Each
// answer carries a tag (a course id, "courses", ...); a write drops the
// answers of the tags it touched, and a change seen from another server on
// the same database drops them all.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kvr::league {

// A reply as a handler makes it.
struct Answer {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    bool close = false;  // close the connection after this reply
};

// A reply ready to send as it is, many times over.
struct PreparedAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string gzip;  // empty when compressing does not pay
    std::string etag, gzip_etag;
    std::string cache_control;
    std::vector<std::pair<std::string, std::string>> headers;
    size_t bytes() const { return body.size() + gzip.size() + 256; }
};

// Makes the prepared form of `a`: gzip (when it is at least a little
// smaller), strong ETags for both forms, and the Cache-Control given.
std::shared_ptr<const PreparedAnswer> prepare_answer(Answer a, std::string cache_control);

// gzip of `data` at the default level, or empty on failure.
std::string gzip_bytes(const std::string& data);

class AnswerCache {
public:
    // The answers kept hold at most `byte_limit` bytes in all; past it the
    // cache starts again empty.
    explicit AnswerCache(size_t byte_limit = 16u << 20);

    std::shared_ptr<const PreparedAnswer> find(const std::string& key) const;
    // Counts every drop. An answer built from what the database showed at
    // generation g is kept only while no drop came since g.
    uint64_t generation() const;
    void put(const std::string& key, const std::string& tag, std::shared_ptr<const PreparedAnswer> answer,
             uint64_t built_at);
    void invalidate(const std::string& tag);
    void invalidate_all();
    size_t size() const;

private:
    struct Entry {
        std::string tag;
        std::shared_ptr<const PreparedAnswer> answer;
    };
    size_t byte_limit_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    size_t bytes_ = 0;
    uint64_t generation_ = 0;
};

}  // namespace kvr::league
