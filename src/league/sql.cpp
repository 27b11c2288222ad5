/*
 * Turns stored column values into the types callers ask for, picks the database engine from the
 * URL's prefix, and lends out pooled connections. acquire() hands over an idle connection or opens
 * one, and the Lease's destructor brings it back through give_back(), which keeps or closes it.
 * The idle list, the open count, the generation and the birth records are shared by the threads
 * and change only under mutex_, while connecting and closing happen outside it.
 */
#include "league/sql.h"

namespace kvr::league {

int64_t SqlRow::integer(size_t i) const {
    const SqlValue& v = values.at(i);
    if (const auto* n = std::get_if<int64_t>(&v)) return *n;
    if (const auto* s = std::get_if<std::string>(&v)) return std::stoll(*s);
    throw SqlError("column " + std::to_string(i) + " is not an integer");
}

std::string SqlRow::text(size_t i) const {
    const SqlValue& v = values.at(i);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    if (const auto* n = std::get_if<int64_t>(&v)) return std::to_string(*n);
    if (std::holds_alternative<std::monostate>(v)) return {};
    throw SqlError("column " + std::to_string(i) + " is not text");
}

Blob SqlRow::blob(size_t i) const {
    const SqlValue& v = values.at(i);
    if (const auto* b = std::get_if<Blob>(&v)) return *b;
    if (const auto* s = std::get_if<std::string>(&v)) return Blob(s->begin(), s->end());
    if (std::holds_alternative<std::monostate>(v)) return {};
    throw SqlError("column " + std::to_string(i) + " is not bytes");
}

bool SqlRow::is_null(size_t i) const { return std::holds_alternative<std::monostate>(values.at(i)); }

SqlDatabase::Lease PooledDatabase::acquire() {
    std::unique_lock lock(mutex_);
    // open_ counts connections that are lent, idle or still being opened, so a caller sleeps only
    // when none is idle and all slots are taken.
    available_.wait(lock, [&] { return !idle_.empty() || open_ < limit_; });
    if (!idle_.empty()) {
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(c));
    }
    // The slot is claimed before the lock is released. Otherwise two threads could both see the
    // last free slot and go over limit_.
    ++open_;
    // Read before connecting: if another connection is found broken meanwhile, this one carries
    // the old number and is closed on return.
    const uint64_t generation = generation_;
    lock.unlock();
    try {
        auto c = connect();
        std::lock_guard relock(mutex_);
        born_[c.get()] = generation;
        return Lease(this, std::move(c));
    } catch (...) {
        // A failed connect frees its slot and wakes one waiter, which may then try for itself.
        std::lock_guard relock(mutex_);
        --open_;
        available_.notify_one();
        throw;
    }
}

void PooledDatabase::open_first() {
    auto c = connect();
    std::lock_guard lock(mutex_);
    born_[c.get()] = generation_;
    idle_.push_back(std::move(c));
    ++open_;
}

void PooledDatabase::give_back(std::unique_ptr<SqlConnection> c, bool broken) {
    std::vector<std::unique_ptr<SqlConnection>> closing;
    {
        std::lock_guard lock(mutex_);
        const auto born = born_.find(c.get());
        // Say A and B of generation 0 are lent out. A returns broken, which makes the generation 1
        // and closes the idle ones; B then counts as stale and is closed even if healthy. Were B
        // broken too, the generation would stay 1, sparing newer connections.
        const bool stale = born == born_.end() || born->second != generation_;
        if (broken && !stale) {
            ++generation_;
            for (auto& idle : idle_) born_.erase(idle.get());
            open_ -= static_cast<int>(idle_.size());
            closing = std::move(idle_);
            idle_.clear();
        }
        if (broken || stale) {
            born_.erase(c.get());
            closing.push_back(std::move(c));
            --open_;
        } else {
            idle_.push_back(std::move(c));
        }
        // Several slots may have come free at once, so all waiters look again.
        available_.notify_all();
    }
    // Closed outside the lock: closing may wait on the network.
}

std::unique_ptr<SqlDatabase> open_database(const std::string& url, int pool_size) {
    if (url.rfind("sqlite:", 0) == 0) {
        const std::string path = url.substr(7);
        if (path.empty()) throw SqlError("sqlite: needs a path");
        return open_sqlite(path, pool_size);
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return open_postgresql(url, pool_size);
    throw SqlError("the database URL must be sqlite:PATH or postgresql://...");
}

}  // namespace kvr::league
