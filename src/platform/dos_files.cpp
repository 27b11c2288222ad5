#include "platform/dos_files.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/ascii_case.h"

namespace kvr {

namespace {

void trim_trailing_spaces(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

std::string drop_filler_spaces(const std::string& name) {
    std::string full = name;
    trim_trailing_spaces(full);
    const std::size_t dot = full.rfind('.');
    if (dot == std::string::npos) return full;
    std::string base = full.substr(0, dot);
    trim_trailing_spaces(base);
    return base + full.substr(dot);
}

}  // namespace

std::string resolve_dos_name(const char* dos_name) {
    if (dos_name == nullptr) return {};
    const std::string name = drop_filler_spaces(dos_name);
    if (name.empty() || name.find('/') != std::string::npos) return {};

    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(name, ec))) return name;

    const std::string wanted = ascii_upper(name);
    std::string best;
    bool found = false;
    fs::directory_iterator it(".", ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const std::string entry = it->path().filename().string();
            if (ascii_upper(entry) == wanted && (!found || entry < best)) {
                best = entry;
                found = true;
            }
        }
    }
    return found ? best : name;
}

std::size_t default_file_write(std::FILE* file, const void* data, std::size_t size) {
    return std::fwrite(data, 1, size, file);
}

FileWriteFn file_write_fn = default_file_write;

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
}

bool ReplacingFile::create(const char* dos_name) {
    discard();
    failed_ = false;
    target_ = resolve_dos_name(dos_name);
    if (target_.empty()) return false;
    temp_ = target_ + ".part";
    file_ = std::fopen(temp_.c_str(), "wb");
    if (file_ == nullptr) {
        temp_.clear();
        return false;
    }
    return true;
}

void ReplacingFile::write(const void* data, std::size_t size) {
    if (file_ == nullptr || failed_) {
        failed_ = true;
        return;
    }
    if (file_write_fn(file_, data, size) != size) failed_ = true;
}

int ReplacingFile::commit() {
    if (file_ == nullptr) return -1;
    if (std::fflush(file_) != 0) failed_ = true;
    const int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) failed_ = true;
    if (failed_ || std::rename(temp_.c_str(), target_.c_str()) != 0) {
        discard();
        return -1;
    }
    temp_.clear();
    return 0;
}

int replace_file(const char* dos_name, const void* data, std::size_t size) {
    ReplacingFile out;
    if (!out.create(dos_name)) return -1;
    out.write(data, size);
    return out.commit();
}

}  // namespace kvr
