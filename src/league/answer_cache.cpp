/*
 * Builds replies once, with their gzip form and ETags, and keeps them in a map under one mutex. A
 * builder takes generation() before it reads its data, prepares the answer and hands that number
 * to put, which drops the answer if an invalidation came in between. Answers are shared and const,
 * so one that find returned stays valid after its entry is erased.
 */
#include "league/answer_cache.h"

#include <zlib.h>

#include <cstdio>

namespace kvr::league {

namespace {

// FNV-1a, 64 bits: an ETag needs only to change when the bytes do.
std::string digest_hex(const std::string& data) {
    uint64_t h = 1469598103934665603ull;
    for (const char c : data) {
        // Without the cast a negative char would be sign-extended and flip the upper bits too.
        h ^= static_cast<uint8_t>(c);
        h *= 1099511628211ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

}  // namespace

std::string gzip_bytes(const std::string& data) {
    z_stream z{};
    // 15 window bits + 16: a gzip header and trailer around the deflate.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The output is sized for the worst case, so that a single deflate call with Z_FINISH can end
    // the stream; any other result gives an empty string.
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return rc == Z_STREAM_END ? out : std::string();
}

std::shared_ptr<const PreparedAnswer> prepare_answer(Answer a, std::string cache_control) {
    auto p = std::make_shared<PreparedAnswer>();
    p->status = a.status;
    p->content_type = std::move(a.content_type);
    p->body = std::move(a.body);
    p->headers = std::move(a.headers);
    p->cache_control = std::move(cache_control);
    const std::string digest = digest_hex(p->body);
    p->etag = "\"" + digest + "\"";
    if (p->body.size() >= 256) {
        std::string z = gzip_bytes(p->body);
        // The saving must exceed 64 bytes: a body of 1000 keeps a gzip of 935 bytes but not one of
        // 936.
        if (!z.empty() && z.size() + 64 < p->body.size()) {
            p->gzip = std::move(z);
            p->gzip_etag = "\"" + digest + "-gzip\"";
        }
    }
    return p;
}

AnswerCache::AnswerCache(size_t byte_limit) : byte_limit_(byte_limit) {}

std::shared_ptr<const PreparedAnswer> AnswerCache::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.answer;
}

uint64_t AnswerCache::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

void AnswerCache::put(const std::string& key, const std::string& tag,
                      std::shared_ptr<const PreparedAnswer> answer, uint64_t built_at) {
    std::lock_guard lock(mutex_);
    if (built_at != generation_) return;  // what it shows may have changed since
    const size_t size = answer->bytes() + key.size();
    if (size > byte_limit_) return;
    // Clears the whole map instead of choosing entries to evict. The size counted is that of the
    // new answer in full, even when it would replace one under the same key.
    if (bytes_ + size > byte_limit_) {
        entries_.clear();
        bytes_ = 0;
    }
    auto [it, fresh] = entries_.try_emplace(key);
    // Takes off the replaced entry's share first, or bytes_ would count the key twice.
    if (!fresh) bytes_ -= it->second.answer->bytes() + key.size();
    it->second = Entry{tag, std::move(answer)};
    bytes_ += size;
}

void AnswerCache::invalidate(const std::string& tag) {
    std::lock_guard lock(mutex_);
    // Rises even when no entry has this tag: an answer still being built from older data must be
    // refused by put. For the same reason it also turns away answers of other tags begun before
    // it.
    ++generation_;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.tag == tag) {
            bytes_ -= it->second.answer->bytes() + it->first.size();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void AnswerCache::invalidate_all() {
    std::lock_guard lock(mutex_);
    ++generation_;
    entries_.clear();
    bytes_ = 0;
}

size_t AnswerCache::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace kvr::league
