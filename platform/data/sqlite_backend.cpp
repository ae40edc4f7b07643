/*
 * Runs SQL on one SQLite connection and converts values between Variant and SQLite's own types.
 * Run takes a prepared statement from a cache keyed by the SQL text, binds the parameters,
 * collects the rows and leaves the statement reset for the next call; a script that succeeds
 * empties that cache. Two separate clocks live in the object: OnBusy bounds the wait for a lock,
 * while m_deadline bounds a running statement and is checked from both the progress handler and
 * LIKE. The connection is opened without SQLite's own mutex, so two threads must not use one
 * session at once.
 */
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <limits>
#include <optional>
#include <random>
#include <thread>
#include <unordered_map>

#include "platform/automation/error.h"
#include "platform/data/backend.h"
#include "platform/data/sql_text.h"

namespace tolva::data {
namespace {

constexpr auto kBusyWait = std::chrono::seconds(10);
// Reaching this size empties the whole cache: the 129th distinct text drops the 128 before it.
constexpr std::size_t kStatementCacheSize = 128;

// Matches by substring, so "datetime" and "TIMESTAMP" both count. SQLite gives no declared type
// for an expression, so the result of MAX(created) is not treated as a date.
bool IsDateDeclaration(const char* declared) {
    if (!declared) return false;
    std::string upper = ToUpperAscii(declared);
    return upper.find("DATE") != std::string::npos || upper.find("TIME") != std::string::npos;
}

// 2147483647 stays an Int32, while 2147483648 no longer fits and becomes a Double, which holds
// whole numbers exactly up to 2^53.
Variant IntegerVariant(sqlite3_int64 v) {
    if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(v));
    return Variant(static_cast<double>(v));
}

class SqliteBackend final : public Backend {
public:
    // A missing file is an error, never a new empty database that every
    // later request would read as a forum without rows; only the set-up
    // (CreateDatabase) makes one.
    explicit SqliteBackend(const std::string& path, bool blnCreate = false) {
        const int create = blnCreate || path == ":memory:" ? SQLITE_OPEN_CREATE : 0;
        int rc = sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle, which carries the message and has to be
            // closed. The text is copied first because closing frees it, and the destructor does
            // not run for a constructor that throws.
            std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close_v2(m_db);
            m_db = nullptr;
            RaiseDataError("cannot open the SQLite database: " + message);
        }
        // Device and inode identify the file itself rather than its name; StillCurrent compares
        // them later.
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) m_file = {st.st_dev, st.st_ino};
        m_path = path;
        sqlite3_extended_result_codes(m_db, 1);
        // The busy handler and LIKE both keep this raw pointer, so the object must stay at its
        // address while the connection is open.
        sqlite3_busy_handler(m_db, &SqliteBackend::OnBusy, this);
        RegisterBoundedLike(m_db, &SqliteBackend::StillOnTime, this);
        // In WAL mode a commit is flushed at checkpoints, not one by one: a
        // process that crashes loses nothing, a power cut may lose the last
        // commits but never leaves the file damaged.
        RunScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
    }

    ~SqliteBackend() override {
        // Statements go before the connection: sqlite3_close_v2 keeps a connection alive as long
        // as one of its statements is not finalized.
        for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
        sqlite3_close_v2(m_db);
    }

    Engine GetEngine() const override { return Engine::SQLite; }

    QueryResult Run(const std::string& sql, const std::vector<Variant>& params) override {
        sqlite3_stmt* stmt = Prepare(sql);
        // Resets on every way out, exceptions included. Otherwise the cached statement would stay
        // half-run, holding its read lock, and its old values would remain bound.
        struct Resetter {
            sqlite3_stmt* s;
            ~Resetter() { sqlite3_reset(s); sqlite3_clear_bindings(s); }
        } resetter{stmt};
        // SQLite reads an unbound parameter as NULL, so a short list would give wrong results
        // without an error; it is refused here instead.
        int expected = sqlite3_bind_parameter_count(stmt);
        if (expected != static_cast<int>(params.size()))
            RaiseDataError("the statement takes " + std::to_string(expected) + " parameter(s), " +
                           std::to_string(params.size()) + " given");
        for (int i = 0; i < expected; ++i) Bind(stmt, i + 1, params[static_cast<std::size_t>(i)]);

        QueryResult result;
        // The columns are read after the first step: a cached statement that
        // names a table changed since (a column added by another session) is
        // prepared again inside that step, and "*" may then name more columns.
        int columns = 0;
        std::vector<bool> dateColumn;
        const auto readColumns = [&] {
            columns = sqlite3_column_count(stmt);
            // Tells a SELECT that found no rows from a statement that has no result set at all.
            result.hasColumns = columns > 0;
            dateColumn.assign(static_cast<std::size_t>(columns), false);
            for (int c = 0; c < columns; ++c) {
                const char* name = sqlite3_column_name(stmt, c);
                result.columns.push_back(ToUpperAscii(name ? name : ""));
                dateColumn[static_cast<std::size_t>(c)] = IsDateDeclaration(sqlite3_column_decltype(stmt, c));
            }
        };
        bool blnStepped = false;
        m_busyStart.reset();
        // A bound statement is watched while it steps (the progress handler)
        // and inside LIKE, which compares one long text in a single step.
        struct Watch {
            SqliteBackend& me;
            explicit Watch(SqliteBackend& backend) : me(backend) {
                me.m_timedOut = false;
                // With a limit of zero or less no deadline is set, and StillOnTime then answers
                // true throughout.
                if (me.m_limit.count() <= 0) return;
                me.m_deadline = std::chrono::steady_clock::now() + me.m_limit;
                sqlite3_progress_handler(me.m_db, 1000, &SqliteBackend::OnProgress, &me);
            }
            ~Watch() {
                // The handler and the deadline are taken off as soon as Run ends, so a later
                // COMMIT or script is not cut short by an old limit.
                if (!me.m_deadline) return;
                sqlite3_progress_handler(me.m_db, 0, nullptr, nullptr);
                me.m_deadline.reset();
            }
        } watch(*this);
        while (true) {
            int rc = sqlite3_step(stmt);
            // SQLITE_DONE counts as a first step too, so an empty result still gets its column
            // names.
            if (!blnStepped && (rc == SQLITE_DONE || rc == SQLITE_ROW)) {
                blnStepped = true;
                readColumns();
            }
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) {
                // Running out of time reaches this point as an interrupt or as an error from LIKE;
                // the flag set in StillOnTime is what separates both from ordinary failures.
                if (m_timedOut) RaiseStatementTimeLimit();
                RaiseDataError(sqlite3_errmsg(m_db));
            }
            std::vector<Variant> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) row.push_back(ReadValue(stmt, c, dateColumn[static_cast<std::size_t>(c)]));
            result.rows.push_back(std::move(row));
        }
        // SQLite keeps the count of the last INSERT, UPDATE or DELETE, so a SELECT would otherwise
        // report an earlier statement's number.
        if (!sqlite3_stmt_readonly(stmt)) result.affected = sqlite3_changes64(m_db);
        return result;
    }

    void RunScript(const std::string& sqlText) override {
        char* error = nullptr;
        m_busyStart.reset();
        int rc = sqlite3_exec(m_db, sqlText.c_str(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            RaiseDataError(message);
        }
        // A script may have changed the tables that cached statements name.
        DropCache();
    }

    // Every transaction takes the write lock at once: a deferred one that
    // read first could not take it later without failing under contention.
    void Begin() override { Simple("BEGIN IMMEDIATE"); }

    void Commit() override {
        // SQLite can end a transaction by itself after some errors, such as a full disk;
        // autocommit is then on again and there is nothing left to commit.
        if (sqlite3_get_autocommit(m_db))
            RaiseDataError("the transaction was rolled back by the database; nothing was committed");
        Simple("COMMIT");
    }

    void Rollback() override {
        // Does nothing when no transaction is open, which lets ResetForReuse call it
        // unconditionally.
        if (!sqlite3_get_autocommit(m_db)) Simple("ROLLBACK");
    }

    bool InTransaction() const override { return !sqlite3_get_autocommit(m_db); }

    // The write lock of BEGIN IMMEDIATE already excludes every other writer.
    void LockTableForIds(const std::string&) override {}

    std::vector<std::string> KeyColumns(const std::string& table) override {
        std::string name = table;
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '`')) name = name.substr(1, name.size() - 2);
        QueryResult r = Run("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", {Variant(name)});
        std::vector<std::string> keys;
        for (auto& row : r.rows) keys.push_back(row[0].ToString());
        return keys;
    }

    std::string RowAddressColumn() const override { return "rowid"; }

    // A database file removed or replaced since the session opened it would
    // otherwise keep being served from the pool, unseen by everyone else.
    bool StillCurrent() const override {
        struct stat st {};
        if (stat(m_path.c_str(), &st) != 0) return false;
        return m_file && m_file->first == st.st_dev && m_file->second == st.st_ino;
    }

    // Takes effect at the next Run, which turns the limit into a deadline when it starts; scripts
    // and transaction steps are not bound by it.
    void SetStatementTimeLimit(std::chrono::milliseconds limit) override { m_limit = limit; }

    // False means the open transaction could not be ended and the session should not be handed out
    // again. The limit is cleared so that it does not pass to the next user; cached statements are
    // kept.
    bool ResetForReuse() override {
        m_limit = std::chrono::milliseconds(0);
        try {
            Rollback();
        } catch (const ComError&) {
            return false;
        }
        return true;
    }

private:
    static int OnBusy(void* self, int attempt) {
        auto* me = static_cast<SqliteBackend*>(self);
        auto now = std::chrono::steady_clock::now();
        // SQLite passes attempt 0 at the start of each new wait, so the ten seconds count per
        // wait. Returning 0 makes it give up with a busy error, any other value makes it try
        // again.
        if (attempt == 0 || !me->m_busyStart) me->m_busyStart = now;
        if (now - *me->m_busyStart > kBusyWait) return 0;
        // Short, jittered waits keep many waiting writers from moving in step;
        // a write transaction lasts a fraction of a millisecond, so a longer
        // wait leaves the freed lock unused while every writer sleeps.
        thread_local std::minstd_rand random(static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
        // Gives 50 to 499 microseconds; seeding by thread id makes the threads draw different
        // waits.
        std::this_thread::sleep_for(std::chrono::microseconds(50 + random() % 450));
        return 1;
    }

    // False once the running statement's time is up; it is then stopped.
    static bool StillOnTime(void* self) {
        auto* me = static_cast<SqliteBackend*>(self);
        if (!me->m_deadline || std::chrono::steady_clock::now() <= *me->m_deadline) return true;
        me->m_timedOut = true;
        return false;
    }
    // The sense is reversed for SQLite: a nonzero answer from a progress handler interrupts the
    // statement.
    static int OnProgress(void* self) { return StillOnTime(self) ? 0 : 1; }

    // The cache owns the returned statement. Another call with a new text may empty the cache, so
    // the pointer must not be held across one.
    sqlite3_stmt* Prepare(const std::string& sql) {
        if (auto it = m_cache.find(sql); it != m_cache.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &stmt, &tail);
        if (rc != SQLITE_OK) RaiseDataError(sqlite3_errmsg(m_db));
        // Empty text or a lone comment prepares without error but yields no statement.
        if (!stmt) RaiseDataError("the SQL text holds no statement");
        // SQLite compiles just the first statement and would silently ignore the rest. "SELECT 1;
        // " passes, while anything but blanks and semicolons after the first statement is refused,
        // even a comment.
        if (tail && std::string_view(tail).find_first_not_of(" \t\r\n;") != std::string_view::npos) {
            sqlite3_finalize(stmt);
            RaiseDataError("one statement at a time: the SQL text holds more than one");
        }
        // Dropping comes before the insert, or the new statement would be finalized with the old
        // ones.
        if (m_cache.size() >= kStatementCacheSize) DropCache();
        m_cache.emplace(sql, stmt);
        return stmt;
    }

    void DropCache() {
        for (auto& [sql, stmt] : m_cache) sqlite3_finalize(stmt);
        m_cache.clear();
    }

    void Bind(sqlite3_stmt* stmt, int index, const Variant& v) {
        int rc = SQLITE_OK;
        switch (v.Type()) {
            case VarType::Empty:
            case VarType::Null: rc = sqlite3_bind_null(stmt, index); break;
            case VarType::Boolean: rc = sqlite3_bind_int(stmt, index, v.ToBool() ? 1 : 0); break;
            case VarType::Int16:
            case VarType::Int32: rc = sqlite3_bind_int(stmt, index, v.ToInt32()); break;
            case VarType::Double: rc = sqlite3_bind_double(stmt, index, v.ToDouble()); break;
            case VarType::Date: {
                std::string text = v.ToDate().ToIso();
                // SQLITE_TRANSIENT makes SQLite take its own copy, since the local text is gone
                // before the statement steps.
                rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
                break;
            }
            case VarType::String: {
                std::string text = v.ToString();
                rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                break;
            }
            case VarType::Object: throw ComError(kErrTypeMismatch, "an object cannot be stored in a column");
        }
        if (rc != SQLITE_OK) RaiseDataError(sqlite3_errmsg(m_db));
    }

    // The type of each value decides, not that of the column, because SQLite may store different
    // types in one column. Text in a date column that does not parse as a date comes back as a
    // string.
    static Variant ReadValue(sqlite3_stmt* stmt, int c, bool dateColumn) {
        switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER: return IntegerVariant(sqlite3_column_int64(stmt, c));
            case SQLITE_FLOAT: return Variant(sqlite3_column_double(stmt, c));
            case SQLITE_NULL: return Variant::Null();
            default: break;
        }
        const char* data = reinterpret_cast<const char*>(
            sqlite3_column_type(stmt, c) == SQLITE_BLOB ? sqlite3_column_blob(stmt, c) : sqlite3_column_text(stmt, c));
        // The length is asked for after the text or blob call, which may convert the value and
        // change its size. Using it also keeps zero bytes inside the value; an empty blob arrives
        // as a null pointer.
        std::string text(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        if (dateColumn)
            if (auto d = DateTime::FromIso(text)) return Variant(*d);
        return Variant(std::move(text));
    }

    // Unlike RunScript, this leaves the statement cache alone.
    void Simple(const char* sql) {
        m_busyStart.reset();
        char* error = nullptr;
        int rc = sqlite3_exec(m_db, sql, nullptr, nullptr, &error);
        if (rc != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errstr(rc);
            sqlite3_free(error);
            RaiseDataError(message);
        }
    }

    sqlite3* m_db = nullptr;
    std::string m_path;
    // Empty when the path could not be examined at opening, in which case StillCurrent answers
    // false.
    std::optional<std::pair<dev_t, ino_t>> m_file;
    std::unordered_map<std::string, sqlite3_stmt*> m_cache;
    std::optional<std::chrono::steady_clock::time_point> m_busyStart;
    std::chrono::milliseconds m_limit{0};
    std::optional<std::chrono::steady_clock::time_point> m_deadline;
    bool m_timedOut = false;
};

}  // namespace

std::unique_ptr<Backend> OpenSqliteBackend(const std::string& path) {
    return std::make_unique<SqliteBackend>(path);
}

// Strings with another prefix are left alone. "sqlite:" is 7 characters, so "sqlite:data/a.db"
// opens data/a.db; an existing file is opened, not emptied.
void CreateDatabase(const std::string& connectString) {
    if (!connectString.starts_with("sqlite:")) return;
    const std::string path = connectString.substr(7);
    if (path.empty()) RaiseDataError("the connection string names no SQLite file");
    SqliteBackend made(path, true);
}

}  // namespace tolva::data
