// PostgreSQL through libpq: parameters travel apart from the statement text
// (PQexecParams), bytes in binary; a pool of connections.
#include <libpq-fe.h>

#include <cstring>

#include "league/sql.h"

namespace kvr::league {

namespace {

// Object ids of PostgreSQL's built-in types. value() uses them to choose how to decode a binary
// field.
constexpr Oid BYTEA_OID = 17;
constexpr Oid INT8_OID = 20;
constexpr Oid INT2_OID = 21;
constexpr Oid INT4_OID = 23;

// Tells whether running the work again may succeed; check() passes the answer on in SqlError. A
// missing state counts as not transient.
bool is_transient_state(const char* state) {
    if (state == nullptr) return false;
    // serialization_failure, deadlock_detected, unique_violation (two
    // first inserts racing: the retry sees the other's row).
    return std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0 ||
           std::strcmp(state, "23505") == 0;
}

// Owns one PGresult and clears it on every way out, also when check() throws. Copying is deleted
// because two owners would clear the same result twice.
class PgResult {
public:
    explicit PgResult(PGresult* r) : r_(r) {}
    ~PgResult() { PQclear(r_); }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    PGresult* get() const { return r_; }

private:
    PGresult* r_;
};

class PgConnection : public SqlConnection {
public:
    explicit PgConnection(const std::string& uri) {
        // A server that does not answer is given up on after a few seconds
        // (unless the URI says otherwise: it comes later and wins).
        const char* keys[] = {"connect_timeout", "dbname", nullptr};
        const char* values[] = {"5", uri.c_str(), nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
            // The message names the server, never the password.
            const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw SqlError("cannot connect to PostgreSQL: " + why);
        }
        exec_script("SET client_min_messages = warning");
    }
    ~PgConnection() override { PQfinish(conn_); }

    SqlRows query(const std::string& sql, const std::vector<SqlValue>& params) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size());
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& v = params[i];
            if (const auto* n = std::get_if<int64_t>(&v)) {
                texts[i] = std::to_string(*n);
                values[i] = texts[i].c_str();
            } else if (const auto* s = std::get_if<std::string>(&v)) {
                values[i] = s->c_str();
            } else if (const auto* b = std::get_if<Blob>(&v)) {
                static const char nothing = 0;
                values[i] = b->empty() ? &nothing : reinterpret_cast<const char*>(b->data());
                lengths[i] = static_cast<int>(b->size());
                formats[i] = 1;
            } else {
                values[i] = nullptr;
            }
        }
        const bool outside_transaction = PQtransactionStatus(conn_) == PQTRANS_IDLE;
        auto run = [&] {
            const std::string& name = prepared(sql, static_cast<int>(params.size()));
            return std::make_unique<PgResult>(PQexecPrepared(conn_, name.c_str(),
                                                             static_cast<int>(params.size()), values.data(),
                                                             lengths.data(), formats.data(), 1));
        };
        std::unique_ptr<PgResult> r;
        try {
            r = run();
            check(r->get());
        } catch (const SqlError&) {
            if (!outside_transaction || !reconnect()) throw;
            r = run();
            check(r->get());
        }
        return rows_of(r->get());
    }

    void exec_script(const std::string& sql) override {
        const bool outside_transaction = PQtransactionStatus(conn_) == PQTRANS_IDLE;
        try {
            PgResult r(PQexec(conn_, sql.c_str()));
            check(r.get());
        } catch (const SqlError&) {
            if (!outside_transaction || !reconnect()) throw;
            PgResult r(PQexec(conn_, sql.c_str()));
            check(r.get());
        }
    }

    bool healthy() const override { return PQstatus(conn_) == CONNECTION_OK; }

private:
    // A connection lost while no transaction was open (the server
    // restarted since it was last used) is made again once, and the
    // statement, which cannot have taken effect, runs again on it.
    bool reconnect() {
        if (PQstatus(conn_) == CONNECTION_OK) return false;
        statements_.clear();
        PQreset(conn_);
        if (PQstatus(conn_) != CONNECTION_OK) return false;
        PgResult r(PQexec(conn_, "SET client_min_messages = warning"));
        return PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    }

    static SqlRows rows_of(PGresult* r) {
        SqlRows rows;
        const int n = PQntuples(r), cols = PQnfields(r);
        for (int i = 0; i < n; ++i) {
            SqlRow row;
            for (int c = 0; c < cols; ++c) row.values.push_back(value(r, i, c));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Each statement is parsed and planned once per connection.
    const std::string& prepared(const std::string& sql, int params) {
        for (const auto& [text, name] : statements_) {
            if (text == sql) return name;
        }
        // The list only grows, so its size gives an unused name: the third statement becomes
        // kvr_2. The pair is stored only after check() passes, so a failed prepare is tried afresh
        // next time.
        std::string name = "kvr_" + std::to_string(statements_.size());
        PgResult r(PQprepare(conn_, name.c_str(), sql.c_str(), params, nullptr));
        check(r.get());
        statements_.emplace_back(sql, std::move(name));
        // The reference holds until the next statement is added, which may move the list's
        // elements.
        return statements_.back().second;
    }

    void check(PGresult* r) {
        // PQresultStatus reports a null result as a fatal error, so r may be null below, and the
        // message then comes from the connection.
        const ExecStatusType s = PQresultStatus(r);
        if (s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK) return;
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
        while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
        throw SqlError(why, is_transient_state(state));
    }

    // Results come in binary: integers in network byte order, bytes as
    // they are, text as it is.
    static SqlValue value(PGresult* r, int i, int c) {
        if (PQgetisnull(r, i, c)) return std::monostate{};
        const auto* p = reinterpret_cast<const uint8_t*>(PQgetvalue(r, i, c));
        const int len = PQgetlength(r, i, c);
        const Oid type = PQftype(r, c);
        auto big_endian = [&](int bytes) {
            uint64_t v = 0;
            for (int k = 0; k < bytes; ++k) v = (v << 8) | p[k];
            // Sign-extend from the field's width.
            const int shift = 64 - 8 * bytes;
            // For the INT2 bytes FF FE, v is 0xFFFE and shift is 48: the field's top bit moves to
            // bit 63, and the signed shift back gives -2. For 8 bytes the shift is 0.
            return static_cast<int64_t>(v << shift) >> shift;
        };
        if (type == INT8_OID && len == 8) return big_endian(8);
        if (type == INT4_OID && len == 4) return big_endian(4);
        if (type == INT2_OID && len == 2) return big_endian(2);
        if (type == BYTEA_OID) return Blob(p, p + len);
        // Other types come back as their raw binary bytes, which for text is the text itself. A
        // query returning another kind of number needs a cast to an integer or to text.
        return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
    }

    PGconn* conn_ = nullptr;
    std::vector<std::pair<std::string, std::string>> statements_;
};

class PgDatabase : public PooledDatabase {
public:
    PgDatabase(std::string uri, int pool_size) : PooledDatabase(pool_size), uri_(std::move(uri)) {
        // The change counter is a sequence: bumping it takes no lock, so
        // writers never wait on one another for it (a counter row would
        // hold them in line).
        dialect_ = {"postgresql",
                    "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY",
                    "BYTEA",
                    "BEGIN",
                    "SELECT pg_advisory_xact_lock(8637)",
                    "CREATE SEQUENCE IF NOT EXISTS changes_seq",
                    "SELECT nextval('changes_seq')",
                    "SELECT last_value FROM changes_seq",
                    true};
        open_first();
    }
    const SqlDialect& dialect() const override { return dialect_; }

protected:
    std::unique_ptr<SqlConnection> connect() override { return std::make_unique<PgConnection>(uri_); }

private:
    std::string uri_;
    SqlDialect dialect_;
};

}  // namespace

std::unique_ptr<SqlDatabase> open_postgresql(const std::string& uri, int pool_size) {
    return std::make_unique<PgDatabase>(uri, pool_size);
}

}  // namespace kvr::league
