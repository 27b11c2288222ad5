// SQLite: one file in WAL mode, so that readers never wait for the writer;
// a pool of connections, each used by one thread at a time.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "league/sql.h"

namespace kvr::league {

namespace {

// Failures that a retry may cure: a busy database, and one that could not
// be written (the retry, on a connection opened afresh, sees the file as
// it is now).
bool is_transient(int code) {
    code &= 0xFF;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_READONLY;
}

// "$N" placeholders become SQLite's numbered "?N".
std::string to_sqlite_placeholders(const std::string& sql) {
    std::string out = sql;
    for (char& c : out) {
        // Every '$' changes, so SQL passed to query() may use it only to open a placeholder; "$12"
        // becomes "?12".
        if (c == '$') c = '?';
    }
    return out;
}

// Failures after which the connection is made again: the file could not be
// written (its mode, a full disk) or read; a new connection sees the file
// as it is now.
bool needs_reopen(int code) {
    code &= 0xFF;
    return code == SQLITE_READONLY || code == SQLITE_IOERR || code == SQLITE_CANTOPEN ||
           code == SQLITE_FULL || code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

class SqliteConnection : public SqlConnection {
public:
    explicit SqliteConnection(const std::string& path) : path_(path) { open(); }
    ~SqliteConnection() override { close(); }

    void open() {
        // SQLite makes the journal files with the database file's mode at
        // the time; a file made while the database could not be written
        // would keep it read-only after the file is mended. They follow
        // the file's mode again here.
        struct stat main {};
        if (::stat(path_.c_str(), &main) == 0) {
            for (const char* suffix : {"-wal", "-shm"}) {
                const std::string journal = path_ + suffix;
                struct stat st {};
                if (::stat(journal.c_str(), &st) == 0 && st.st_uid == ::geteuid() &&
                    (st.st_mode & 0777) != (main.st_mode & 0666))
                    ::chmod(journal.c_str(), main.st_mode & 0666);
            }
        }
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw SqlError("cannot open " + path_ + ": " + why);
        }
        sqlite3_busy_timeout(db_, 10000);
        // WAL: readers go on while one connection writes; NORMAL syncs at
        // checkpoints, which keeps every committed transaction through a
        // crash of the process.
        exec_script("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        read_only_ = sqlite3_db_readonly(db_, "main") == 1;
    }

    void close() {
        for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
        cache_.clear();
        sqlite3_close(db_);
        db_ = nullptr;
    }

    bool healthy() const override { return !broken_; }

    SqlRows query(const std::string& sql, const std::vector<SqlValue>& params) override {
        sqlite3_stmt* stmt = prepare(sql);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        for (size_t i = 0; i < params.size(); ++i) bind(stmt, static_cast<int>(i + 1), params[i]);
        SqlRows rows;
        for (;;) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                const std::string why = sqlite3_errmsg(db_);
                sqlite3_reset(stmt);
                if (needs_reopen(rc)) broken_ = true;
                throw SqlError(why, is_transient(rc));
            }
            SqlRow row;
            const int n = sqlite3_column_count(stmt);
            for (int c = 0; c < n; ++c) row.values.push_back(column(stmt, c));
            rows.push_back(std::move(row));
        }
        sqlite3_reset(stmt);
        return rows;
    }

    void exec_script(const std::string& sql) override {
        // A connection opened while the file could not be written looks
        // again before it writes: the file may have been mended since.
        if (read_only_ && sql.rfind("BEGIN", 0) == 0) {
            broken_ = true;
            close();
            open();
            broken_ = false;
        }
        char* error = nullptr;
        const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            const std::string why = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            if (needs_reopen(rc)) broken_ = true;
            throw SqlError(why, is_transient(rc));
        }
    }

private:
    // Finds the statement by its unconverted text, or compiles and caches it. The cache owns it,
    // so callers reset it and never finalize it.
    sqlite3_stmt* prepare(const std::string& sql) {
        for (auto& [text, stmt] : cache_) {
            if (text == sql) return stmt;
        }
        sqlite3_stmt* stmt = nullptr;
        const std::string converted = to_sqlite_placeholders(sql);
        const int rc = sqlite3_prepare_v2(db_, converted.c_str(), -1, &stmt, nullptr);
        if (rc != SQLITE_OK) throw SqlError(sqlite3_errmsg(db_), is_transient(rc));
        cache_.emplace_back(sql, stmt);
        return stmt;
    }

    void bind(sqlite3_stmt* stmt, int i, const SqlValue& v) {
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<int64_t>(&v)) {
            rc = sqlite3_bind_int64(stmt, i, *n);
        } else if (const auto* s = std::get_if<std::string>(&v)) {
            // SQLITE_TRANSIENT makes SQLite take its own copy, because the cached statement
            // outlives the caller's parameters.
            rc = sqlite3_bind_text(stmt, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        } else if (const auto* b = std::get_if<Blob>(&v)) {
            // An empty vector has no data pointer; SQLite would bind NULL.
            static const uint8_t nothing = 0;
            rc = sqlite3_bind_blob(stmt, i, b->empty() ? &nothing : b->data(), static_cast<int>(b->size()),
                                   SQLITE_TRANSIENT);
        } else {
            rc = sqlite3_bind_null(stmt, i);
        }
        if (rc != SQLITE_OK) throw SqlError(sqlite3_errmsg(db_));
    }

    static SqlValue column(sqlite3_stmt* stmt, int c) {
        switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                return static_cast<int64_t>(sqlite3_column_int64(stmt, c));
            case SQLITE_TEXT:
                return std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, c)),
                                   static_cast<size_t>(sqlite3_column_bytes(stmt, c)));
            case SQLITE_BLOB: {
                // For a zero-length blob SQLite returns a null pointer and a size of 0, which
                // gives an empty Blob.
                const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, c));
                return Blob(p, p + sqlite3_column_bytes(stmt, c));
            }
            case SQLITE_NULL:
                return std::monostate{};
            default:
                // Only SQLITE_FLOAT is left; SQLite converts it to an integer, so 2.5 reads as 2.
                return static_cast<int64_t>(sqlite3_column_int64(stmt, c));
        }
    }

    std::string path_;
    sqlite3* db_ = nullptr;
    bool read_only_ = false, broken_ = false;
    std::vector<std::pair<std::string, sqlite3_stmt*>> cache_;
};

class SqliteDatabase : public PooledDatabase {
public:
    SqliteDatabase(std::string path, int pool_size) : PooledDatabase(pool_size), path_(std::move(path)) {
        // A new database file is the owner's alone; SQLite gives its
        // journal files the same mode.
        if (path_ != ":memory:" && path_.rfind("file:", 0) != 0) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) ::close(fd);
        }
        // One writer at a time anyway: the change counter is a row,
        // changed in the writing transaction itself.
        dialect_ = {"sqlite",
                    "INTEGER PRIMARY KEY",
                    "BLOB",
                    "BEGIN IMMEDIATE",
                    "",
                    "SELECT 1",
                    "UPDATE changes SET version = version + 1 WHERE id = 1",
                    "SELECT version FROM changes WHERE id = 1",
                    false};
        open_first();
    }
    const SqlDialect& dialect() const override { return dialect_; }
    // SQLite has one writer at a time; the others would sleep and retry.
    std::unique_lock<std::mutex> write_turn() override { return std::unique_lock<std::mutex>(writer_); }

protected:
    std::unique_ptr<SqlConnection> connect() override { return std::make_unique<SqliteConnection>(path_); }

private:
    // Orders the writers of this object only; a writer in another process meets SQLite's own lock
    // and the 10-second busy timeout.
    std::mutex writer_;
    std::string path_;
    SqlDialect dialect_;
};

}  // namespace

std::unique_ptr<SqlDatabase> open_sqlite(const std::string& path, int pool_size) {
    return std::make_unique<SqliteDatabase>(path, pool_size);
}

}  // namespace kvr::league
