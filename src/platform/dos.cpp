// DOS console output on the host: Shift-JIS lines to standard output in
// UTF-8 with LF line ends.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/text.h"

namespace kvr {

namespace {

std::string sjis_to_utf8(const char* text, size_t length) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text, length);
    char* in = const_cast<char*>(text);
    size_t in_left = length;
    char buffer[256];
    while (in_left > 0) {
        char* o = buffer;
        size_t o_left = sizeof buffer;
        size_t r = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buffer, static_cast<size_t>(o - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // An invalid byte is shown as '?' and skipped.
            out.push_back('?');
            ++in;
            --in_left;
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

void dos_print_line(const char* text) {
    const char* end = std::strchr(text, '$');
    size_t length = end ? static_cast<size_t>(end - text) : std::strlen(text);
    std::string line = sjis_to_utf8(text, length);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace kvr
