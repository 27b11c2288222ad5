/*
 * Turns bytes into the text forms the league uses and back: SHA-256 digests and random tokens as
 * hex, file contents as base64, file names percent-encoded for a header. The functions share no
 * state. A failure inside OpenSSL's digest or random source throws, while malformed base64 gives
 * nullopt.
 */
#include "league/codec.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace kvr::league {

namespace {

std::string to_hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        // High four bits first: 0xA7 becomes "a7".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string sha256_hex(const void* data, size_t size) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data, size, digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return to_hex(digest, length);
}

// Small letters only, as to_hex writes them, so that equal digests are equal strings.
bool is_digest_hex(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string base64_encode(const std::vector<uint8_t>& bytes) {
    // Every started group of 3 bytes takes 4 characters: 5 bytes give 4 * (7 / 3) = 8.
    // EVP_EncodeBlock also writes a closing zero, which falls on the string's own terminator.
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

std::optional<std::vector<uint8_t>> base64_decode(const std::string& text) {
    if (text.size() % 4 != 0) return std::nullopt;
    size_t padding = 0;
    // Checked here because EVP_DecodeBlock itself tolerates white space around the text.
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // Only the last one or two characters may be padding.
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
        } else if (!is_base64_char(c) || padding > 0) {
            return std::nullopt;
        }
    }
    std::vector<uint8_t> out(3 * (text.size() / 4));
    if (text.empty()) return out;
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    // For "TQ==" n is 3 and the padding 2, which leaves 1 byte.
    if (n < 0 || static_cast<size_t>(n) < padding) return std::nullopt;
    // EVP_DecodeBlock counts the padding as zero bytes.
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

std::string random_token() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
    // 32 random bytes make a token of 64 hex digits.
    return to_hex(bytes, sizeof bytes);
}

std::string percent_encoded(const std::string& bytes) {
    static const char* const HEX = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        // These characters stand for themselves; any other byte is escaped, so 0x20 becomes %20.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

// Gives the name twice, plain and encoded; the client's name_from_disposition reads the plain one.
std::string attachment_disposition(const std::string& file_name) {
    return "attachment; filename=\"" + file_name + "\"; filename*=UTF-8''" + percent_encoded(file_name);
}

}  // namespace kvr::league
