#include "platform/file_name.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace kvr {

namespace {

// Converts with iconv; an input sequence that cannot be converted is
// skipped (one byte, or one whole UTF-8 character when skip_utf8 is set)
// and replaced by "_".
std::string convert(const char* to, const char* from, const char* text, size_t length, bool skip_utf8) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // Without a converter only plain ASCII is kept as it is.
        for (size_t i = 0; i < length; ++i) {
            auto c = static_cast<unsigned char>(text[i]);
            out.push_back(c < 0x80 ? static_cast<char>(c) : '_');
        }
        return out;
    }
    char* in = const_cast<char*>(text);
    size_t in_left = length;
    char buffer[64];
    while (in_left > 0) {
        char* o = buffer;
        size_t o_left = sizeof buffer;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out.push_back('_');
            size_t skip = 1;
            if (skip_utf8) {
                // A valid UTF-8 character that the target lacks goes as one.
                auto lead = static_cast<unsigned char>(*in);
                size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                while (skip < want && skip < in_left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80)
                    ++skip;
            }
            in += skip;
            in_left -= skip;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string host_file_name(const char* name) {
    return convert("UTF-8", "CP932", name, std::strlen(name), false);
}

std::string dos_file_name(const std::string& host_name) {
    return convert("CP932", "UTF-8", host_name.data(), host_name.size(), true);
}

bool list_entry_for(const std::string& host_base, std::string& entry) {
    constexpr std::size_t ENTRY_CHARS = 8;
    if (host_base.empty() || host_base.find('.') != std::string::npos || host_base.back() == ' ')
        return false;
    const std::string dos = dos_file_name(host_base);
    if (dos.empty() || dos.size() > ENTRY_CHARS) return false;
    // Shift-JIS trail bytes are 0x40 and above, never 0x7F: a byte below
    // 0x20 or 0x7F is always a control character of its own.
    for (char c : dos) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
    }
    if (host_file_name(dos.c_str()) != host_base) return false;
    entry = dos;
    return true;
}

bool dos_name_byte(unsigned char c) {
    return c >= 0x20 && c != 0x7F && std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

}  // namespace kvr
