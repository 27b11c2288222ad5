// Every test, and every kvr it starts, reads and writes its settings file in
// a directory of its own, never the settings of whoever runs the tests.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace {

class IsolatedSettings {
public:
    IsolatedSettings() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvr-config-XXXXXX").string();
        if (mkdtemp(pattern.data())) dir_ = pattern;
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    ~IsolatedSettings() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

private:
    std::string dir_;
};

const IsolatedSettings isolated;

}  // namespace
