// The operating system's files: where the program's directories are, and
// how a file is replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "os/atomic_file.h"
#include "os/read_file.h"
#include "os/xdg.h"
#include "support/e2e.h"

namespace fs = std::filesystem;
namespace os = kvr::os;

namespace {

// Sets (or with nullopt unsets) an environment variable for the scope.
class EnvVar {
public:
    // The old value is copied into old_ before setenv or unsetenv runs, because either call may
    // invalidate the pointer that getenv returned.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // A variable that did not exist before is removed again, not left as an empty string. Nested
    // objects for one name unwind correctly, since locals are destroyed in reverse order.
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(KvrDirectory, FollowsTheBaseDirectoryRule) {
    struct Case {
        os::BaseDirectory base;
        // nullopt leaves the variable unset, while "" sets it to an empty string. The table
        // expects the same result for both: Config with home /home/p gives /home/p/.config/kvr
        // either way.
        std::optional<std::string> xdg, home;
        std::string expected;
    };
    const Case cases[] = {
        {os::BaseDirectory::Config, "/x/conf", "/home/p", "/x/conf/kvr"},
        {os::BaseDirectory::Config, std::nullopt, "/home/p", "/home/p/.config/kvr"},
        {os::BaseDirectory::Config, "", "/home/p", "/home/p/.config/kvr"},
        // A relative base directory is ignored.
        {os::BaseDirectory::Config, "rel/conf", "/home/p", "/home/p/.config/kvr"},
        {os::BaseDirectory::Config, std::nullopt, std::nullopt, ""},
        {os::BaseDirectory::Config, std::nullopt, "", ""},
        {os::BaseDirectory::Data, "/x/data", "/home/p", "/x/data/kvr"},
        {os::BaseDirectory::Data, std::nullopt, "/home/p", "/home/p/.local/share/kvr"},
        {os::BaseDirectory::Data, "./data", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        const bool config = c.base == os::BaseDirectory::Config;
        EnvVar xdg(config ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME", c.xdg);
        // The variable for the other kind of directory holds a path of its own, so reading the
        // wrong one shows up as a path under /elsewhere.
        EnvVar other(config ? "XDG_DATA_HOME" : "XDG_CONFIG_HOME", "/elsewhere");
        EnvVar home("HOME", c.home);
        EXPECT_EQ(os::kvr_directory(c.base), c.expected)
            << (config ? "config" : "data") << " xdg=" << c.xdg.value_or("(unset)")
            << " home=" << c.home.value_or("(unset)");
    }
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // The mask drops the file type bits, so the result compares directly with modes such as 0640.
    return st.st_mode & 0777;
}

// Files in the directory other than `keep`: a temporary file left behind.
int other_files(const fs::path& dir, const std::string& keep) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != keep) ++n;
    return n;
}

TEST(AtomicFile, ReplacesKeepingOrSettingTheMode) {
    kvr::test::TempDir dir;
    const std::string path = dir.file("f");
    kvr::test::write_file(path, "old");
    ::chmod(path.c_str(), 0640);
    {
        os::AtomicFile f;
        ASSERT_TRUE(f.create(path).ok());
        f.write("new", 3);
        ASSERT_TRUE(f.commit().ok());
    }
    EXPECT_EQ(kvr::test::read_file(path), "new");
    EXPECT_EQ(mode_of(path), 0640u) << "a replaced file keeps its mode";
    {
        os::AtomicFile f;
        ASSERT_TRUE(f.create(path, {.own_mode = true, .mode = 0600}).ok());
        f.write("secret", 6);
        ASSERT_TRUE(f.commit().ok());
    }
    EXPECT_EQ(kvr::test::read_file(path), "secret");
    EXPECT_EQ(mode_of(path), 0600u) << "an own mode wins over the old file's";
    // Both commits have run and both objects are gone, so any entry besides "f" would be a
    // leftover.
    EXPECT_EQ(other_files(dir.path(), "f"), 0);
}

// The link is refused although it points to a regular file, so the check applies to the link
// itself and not to its target.
TEST(AtomicFile, RefusedTargetsStayAsTheyWere) {
    kvr::test::TempDir dir;
    kvr::test::write_file(dir.file("real"), "kept");
    fs::create_symlink(dir.file("real"), dir.file("link"));
    kvr::test::write_file(dir.file("locked"), "kept");
    ::chmod(dir.file("locked").c_str(), 0444);
    struct Case {
        std::string name, message;
    };
    for (const Case& c : {Case{"link", "not a regular file"}, Case{"locked", "read-only file"}}) {
        os::AtomicFile f;
        const kvr::Result<void> made = f.create(dir.file(c.name));
        ASSERT_FALSE(made.ok()) << c.name;
        EXPECT_EQ(made.error().message, c.message);
        // After a failed create the object stays usable: write and commit report failure.
        EXPECT_FALSE(f.write("x", 1));
        EXPECT_FALSE(f.commit().ok());
    }
    EXPECT_EQ(kvr::test::read_file(dir.file("real")), "kept");
    EXPECT_EQ(kvr::test::read_file(dir.file("locked")), "kept");
    EXPECT_TRUE(fs::is_symlink(dir.file("link")));
    // The three entries are real, link and locked; a temporary file left by a refused create would
    // be a fourth.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(AtomicFile, WithoutCommitNothingChanges) {
    kvr::test::TempDir dir;
    const std::string path = dir.file("f");
    kvr::test::write_file(path, "old");
    {
        os::AtomicFile f;
        ASSERT_TRUE(f.create(path).ok());
        // The block ends without a commit, so the destructor has to discard these bytes and leave
        // no second file.
        f.write("new", 3);
    }
    EXPECT_EQ(kvr::test::read_file(path), "old");
    EXPECT_EQ(other_files(dir.path(), "f"), 0);
}

TEST(ReadRegularFile, ReadsOnlyRegularFilesAndSaysWhy) {
    kvr::test::TempDir dir;
    kvr::test::write_file(dir.file("small"), "abc");
    kvr::test::write_file(dir.file("large"), "abcdef");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here,
    // so the read must return without waiting.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    struct Case {
        std::string name;
        os::ReadResult result;
        std::string bytes;
        int error_number;
    };
    // The limit passed below is 4 bytes. "large" holds 6, so it yields the first 4, "abcd",
    // together with EFBIG. A path that runs through a plain file gives ENOTDIR and still counts as
    // Missing.
    const Case cases[] = {
        {"small", os::ReadResult::Ok, "abc", 0},
        {"large", os::ReadResult::TooLarge, "abcd", EFBIG},
        {"fifo", os::ReadResult::NotRegular, "", 0},
        {"missing", os::ReadResult::Missing, "", ENOENT},
        {"small/under", os::ReadResult::Missing, "", ENOTDIR},
    };
    for (const Case& c : cases) {
        // Both outputs start with values no case expects, which proves that the call sets them on
        // failure as well as on success.
        std::string out = "stale";
        int error_number = -99;
        EXPECT_EQ(os::read_regular_file(dir.file(c.name), 4, out, &error_number), c.result) << c.name;
        EXPECT_EQ(out, c.bytes) << c.name;
        EXPECT_EQ(error_number, c.error_number) << c.name;
    }
}

}  // namespace
