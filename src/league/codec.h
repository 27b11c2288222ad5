// Byte encodings the league speaks: SHA-256 digests in hex (course ids and
// stored token hashes), base64 for bytes inside JSON, random tokens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvr::league {

// SHA-256 of the bytes as 64 lowercase hex digits.
std::string sha256_hex(const void* data, size_t size);
inline std::string sha256_hex(const std::vector<uint8_t>& b) { return sha256_hex(b.data(), b.size()); }
inline std::string sha256_hex(const std::string& s) { return sha256_hex(s.data(), s.size()); }

// True for exactly 64 lowercase hex digits.
bool is_digest_hex(const std::string& s);

// Standard base64 with padding.
std::string base64_encode(const std::vector<uint8_t>& bytes);
// Strict: only the standard alphabet, length a multiple of 4, padding only
// at the end. nullopt for anything else.
std::optional<std::vector<uint8_t>> base64_decode(const std::string& text);

// A fresh secret of 32 random bytes as 64 hex digits, from the system's
// cryptographic generator.
std::string random_token();

// Every byte but the unreserved ones (letters, digits, "-._~") as %XX.
std::string percent_encoded(const std::string& bytes);

// A Content-Disposition value that saves the answer as `file_name` (UTF-8):
// the name as it is in filename="..." (what the league's client reads) and,
// for browsers, percent-encoded UTF-8 in filename*. The name holds no
// double quote or control byte (the course name rule's).
std::string attachment_disposition(const std::string& file_name);

}  // namespace kvr::league
