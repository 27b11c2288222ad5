// A small common face over the two database engines the league runs on
// (SQLite and PostgreSQL): parameterised statements only, values of four
// kinds, transactions, and a pool of connections shared by the server's
// threads. Statements are written once with $1, $2, ... placeholders; each
// engine turns them into its own form.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kvr::league {

using Blob = std::vector<uint8_t>;
using SqlValue = std::variant<std::monostate, int64_t, std::string, Blob>;

struct SqlRow {
    std::vector<SqlValue> values;
    int64_t integer(size_t i) const;
    std::string text(size_t i) const;
    Blob blob(size_t i) const;
    bool is_null(size_t i) const;
};
using SqlRows = std::vector<SqlRow>;

// A statement or connection that failed. `transient` is set for failures
// that a retry may cure (a busy database, a serialisation conflict).
class SqlError : public std::runtime_error {
public:
    SqlError(const std::string& what, bool transient = false)
        : std::runtime_error(what), transient_(transient) {}
    bool transient() const { return transient_; }

private:
    bool transient_;
};

// The words in which the two engines differ, for the schema.
struct SqlDialect {
    std::string name;            // "sqlite" or "postgresql"
    std::string id_column;       // an integer key the database numbers itself
    std::string blob_type;       // raw bytes
    std::string begin_write;     // starts a transaction that will write
    std::string migration_lock;  // statement run first in a migration, or empty
    // The change counter that servers sharing the database watch: made by
    // the schema ({SEQUENCE}), bumped in each transaction that changes what
    // a board or the course list shows, and read.
    std::string changes_schema;
    std::string bump_changes;
    std::string read_changes;
    // Bumped again once the transaction has committed: where the counter
    // is not transactional, a watcher that saw the first bump may have
    // read before the commit was visible.
    bool bump_after_commit = false;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    // Runs one statement with its parameters bound as values, never spliced
    // into the text.
    virtual SqlRows query(const std::string& sql, const std::vector<SqlValue>& params = {}) = 0;
    // Runs statements without parameters (the schema).
    virtual void exec_script(const std::string& sql) = 0;
    // False once the connection is lost or can no longer write: it is then
    // closed instead of going back to the pool, and the next request gets
    // a new one.
    virtual bool healthy() const { return true; }
};

class SqlDatabase {
public:
    virtual ~SqlDatabase() = default;
    virtual const SqlDialect& dialect() const = 0;

    // A connection from the pool, given back when the holder goes.
    class Lease {
    public:
        Lease(SqlDatabase* db, std::unique_ptr<SqlConnection> c) : db_(db), c_(std::move(c)) {}
        Lease(Lease&&) = default;
        ~Lease() {
            if (c_) {
                const bool broken = broken_ || !c_->healthy();
                db_->give_back(std::move(c_), broken);
            }
        }
        SqlConnection* operator->() { return c_.get(); }
        SqlConnection& operator*() { return *c_; }
        // A connection whose state is unknown after an error is closed
        // instead of going back to the pool.
        void mark_broken() { broken_ = true; }

    private:
        SqlDatabase* db_;
        std::unique_ptr<SqlConnection> c_;
        bool broken_ = false;
    };
    virtual Lease acquire() = 0;

    // Held around every write transaction: an engine whose writers would
    // otherwise wait on each other by polling (SQLite) queues them here.
    virtual std::unique_lock<std::mutex> write_turn() { return {}; }

protected:
    virtual void give_back(std::unique_ptr<SqlConnection> c, bool broken) = 0;
};

// A database whose connections are opened on demand, up to a bound, and
// kept for reuse; the engines supply connect().
class PooledDatabase : public SqlDatabase {
public:
    explicit PooledDatabase(int pool_size) : limit_(pool_size < 1 ? 1 : pool_size) {}
    Lease acquire() override;

protected:
    virtual std::unique_ptr<SqlConnection> connect() = 0;
    // Opens the first connection at once, so that a bad URL or path is
    // reported at start-up.
    void open_first();
    void give_back(std::unique_ptr<SqlConnection> c, bool broken) override;

private:
    int limit_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;
    int open_ = 0;
    // A broken connection suggests the others are too (a restarted server,
    // a file whose mode changed, which SQLite's connections in one process
    // see through shared state): connections of an older generation are
    // closed rather than reused.
    uint64_t generation_ = 0;
    std::unordered_map<const SqlConnection*, uint64_t> born_;
};

// Opens the database that a --db URL names: "sqlite:PATH" or a PostgreSQL
// URI ("postgresql://..." or "postgres://..."). `pool_size` bounds the open
// connections. Throws SqlError when the URL names neither or the database
// cannot be opened.
std::unique_ptr<SqlDatabase> open_database(const std::string& url, int pool_size);

std::unique_ptr<SqlDatabase> open_sqlite(const std::string& path, int pool_size);
std::unique_ptr<SqlDatabase> open_postgresql(const std::string& uri, int pool_size);

// Runs `body` in one write transaction on `c`, committing at the end and
// rolling back when it throws. Transient failures are retried a few times.
template <typename Body>
auto in_transaction(SqlDatabase& db, Body&& body) {
    for (int attempt = 0;; ++attempt) {
        const std::unique_lock<std::mutex> turn = db.write_turn();
        SqlDatabase::Lease c = db.acquire();
        try {
            c->exec_script(db.dialect().begin_write);
            if constexpr (std::is_void_v<decltype(body(*c))>) {
                body(*c);
                c->exec_script("COMMIT");
                return;
            } else {
                auto result = body(*c);
                c->exec_script("COMMIT");
                return result;
            }
        } catch (const SqlError& e) {
            try {
                c->exec_script("ROLLBACK");
            } catch (const SqlError&) {
                c.mark_broken();
            }
            if (!e.transient() || attempt >= 8) throw;
        } catch (...) {
            try {
                c->exec_script("ROLLBACK");
            } catch (const SqlError&) {
                c.mark_broken();
            }
            throw;
        }
    }
}

}  // namespace kvr::league
