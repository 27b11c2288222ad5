// DOS console output on the host: Shift-JIS lines to standard output in
// UTF-8 with LF line ends.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_name.h"
#include "platform/text.h"

namespace kvr {

void dos_print_line(const char* text) {
    const char* end = std::strchr(text, '$');
    size_t length = end ? static_cast<size_t>(end - text) : std::strlen(text);
    // The same Shift-JIS to UTF-8 conversion as for file names; a byte that
    // forms no character is shown as "_".
    std::string line = host_file_name(std::string(text, length).c_str());
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace kvr
