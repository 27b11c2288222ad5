#include "config/settings_text.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace kvr::config {

namespace {

// The byte offset of a (line, column) position of toml++ (both from 1,
// columns counted in characters).
size_t offset_of(std::string_view text, toml::source_position pos) {
    size_t i = 0;
    for (uint32_t line = 1; line < pos.line && i < text.size(); ++i)
        if (text[i] == '\n') ++line;
    for (uint32_t col = 1; col < pos.column && i < text.size(); ++col) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

}  // namespace

std::string toml_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(c));
            out += hex;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string toml_string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (size_t i = 0; i < items.size(); ++i) out += std::string(i ? ", " : "") + toml_quoted(items[i]);
    return out + "]";
}

bool set_setting_text(std::string& text, std::string_view table, std::string_view key,
                      std::string_view value) {
    toml::table root;
    try {
        root = toml::parse(text);
    } catch (const toml::parse_error&) {
        return false;
    }
    const std::string line = std::string(key) + " = " + std::string(value) + "\n";
    const toml::node* holder = table.empty() ? &root : root.get(table);
    if (holder && holder->is_table()) {
        if (const toml::node* node = holder->as_table()->get(key)) {
            const size_t begin = offset_of(text, node->source().begin);
            const size_t end = offset_of(text, node->source().end);
            text.replace(begin, end - begin, value);
            return true;
        }
    }
    // Not there yet. A top-level value goes before the first table; a
    // table's value right under its header; a missing table at the end.
    size_t at = text.size();
    if (table.empty()) {
        for (const auto& [k, node] : root) {
            if (!node.is_table() || node.as_table()->is_inline()) continue;
            at = std::min(at, offset_of(text, {node.source().begin.line, 1}));
        }
        // After the last value, not between a table and the comments and
        // blank lines above it.
        size_t back = at;
        while (back > 0) {
            size_t line_start = 0;
            if (back >= 2) {
                const size_t newline = text.rfind('\n', back - 2);
                line_start = newline == std::string::npos ? 0 : newline + 1;
            }
            const std::string_view above = std::string_view(text).substr(line_start, back - line_start);
            const size_t first = above.find_first_not_of(" \t\r\n");
            if (first != std::string_view::npos && above[first] != '#') break;
            back = line_start;
        }
        if (back > 0) at = back;
    } else if (holder && holder->is_table() && !holder->as_table()->is_inline()) {
        // After the table's last value, so that new values come in order.
        uint32_t last = holder->source().begin.line;
        for (const auto& [k, node] : *holder->as_table()) last = std::max(last, node.source().end.line);
        at = offset_of(text, {last + 1, 1});
    } else {
        if (!text.empty() && text.back() != '\n') text += "\n";
        text += "\n[" + std::string(table) + "]\n" + line;
        return true;
    }
    if (at > 0 && at == text.size() && text.back() != '\n') text += "\n", at = text.size();
    text.insert(at, line);
    return true;
}

}  // namespace kvr::config
