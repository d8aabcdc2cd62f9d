#pragma once
// A working SQLite connection with its statements prepared once, as an application would keep
// them, and small helpers to bind and step them.

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "bench/Bench.h"

namespace bench {

class SqlSession {
public:
    explicit SqlSession(std::unique_ptr<SqliteDb> db) : db_(std::move(db)) {}
    ~SqlSession() {
        for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    }
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    sqlite3* db() const { return db_->get(); }
    SqliteDb& Db() { return *db_; }

    // The statement for `sql`, prepared on first use and reset for the next.
    sqlite3_stmt* S(const char* sql) {
        auto it = cache_.find(sql);
        sqlite3_stmt* st = nullptr;
        if (it == cache_.end()) {
            Check(db(), sqlite3_prepare_v2(db(), sql, -1, &st, nullptr), sql);
            cache_.emplace(sql, st);
        } else {
            st = it->second;
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
        return st;
    }

    template <class... A>
    sqlite3_stmt* Bound(const char* sql, const A&... args) {
        sqlite3_stmt* st = S(sql);
        int i = 0;
        (Bind(st, ++i, args), ...);
        return st;
    }
    // Runs a statement that returns no rows.
    template <class... A>
    void Run(const char* sql, const A&... args) {
        sqlite3_stmt* st = Bound(sql, args...);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {}
        Check(db(), rc, sql);
    }
    // Steps a query; `row` is called with the statement on each row.
    template <class F, class... A>
    void Each(const char* sql, F&& row, const A&... args) {
        sqlite3_stmt* st = Bound(sql, args...);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) row(st);
        Check(db(), rc, sql);
    }
    template <class... A>
    std::int64_t Int(const char* sql, const A&... args) {
        std::int64_t v = 0;
        Each(
            sql, [&](sqlite3_stmt* st) { v = sqlite3_column_int64(st, 0); }, args...);
        return v;
    }
    void Begin() { Run("BEGIN"); }
    void Commit() { Run("COMMIT"); }
    std::int64_t LastId() const { return sqlite3_last_insert_rowid(db()); }

private:
    static void Bind(sqlite3_stmt* st, int i, int v) { sqlite3_bind_int64(st, i, v); }
    static void Bind(sqlite3_stmt* st, int i, std::int64_t v) { sqlite3_bind_int64(st, i, v); }
    static void Bind(sqlite3_stmt* st, int i, double v) { sqlite3_bind_double(st, i, v); }
    static void Bind(sqlite3_stmt* st, int i, const std::string& v) {
        sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    static void Bind(sqlite3_stmt* st, int i, const char* v) { sqlite3_bind_text(st, i, v, -1, SQLITE_TRANSIENT); }
    static void Bind(sqlite3_stmt* st, int i, std::nullptr_t) { sqlite3_bind_null(st, i); }

    std::unique_ptr<SqliteDb> db_;
    std::map<std::string, sqlite3_stmt*> cache_;
};

}   // namespace bench
