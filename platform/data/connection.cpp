#include <unistd.h>

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>

#include "platform/automation/error.h"
#include "platform/data/backend.h"
#include "platform/data/data.h"
#include "platform/data/sql_text.h"
#include "platform/data/statement_trace.h"

namespace tolva::data {

void RaiseDataError(const std::string& text) { throw ComError(kErrFail, text); }

namespace {

constexpr std::size_t kIdleSessionsPerString = 32;

// Idle sessions by connection string. A child process after fork() must not
// speak on its parent's sockets or files, so the pool notices a new process
// id and forgets (without closing) whatever the parent left in it.
class SessionPool {
public:
    static SessionPool& Instance() {
        static SessionPool* pool = new SessionPool;   // outlives every static Connection
        return *pool;
    }

    std::unique_ptr<Backend> Take(const std::string& connectString) {
        {
            std::lock_guard lock(m_mutex);
            ForgetAfterFork();
            auto it = m_idle.find(connectString);
            while (it != m_idle.end() && !it->second.empty()) {
                std::unique_ptr<Backend> session = std::move(it->second.back());
                it->second.pop_back();
                if (session->StillCurrent()) return session;
            }
        }
        return OpenSession(connectString);
    }

    void Give(const std::string& connectString, std::unique_ptr<Backend> session) {
        if (!session->ResetForReuse()) return;
        std::lock_guard lock(m_mutex);
        ForgetAfterFork();
        auto& idle = m_idle[connectString];
        if (idle.size() < kIdleSessionsPerString) idle.push_back(std::move(session));
    }

private:
    static std::unique_ptr<Backend> OpenSession(const std::string& connectString) {
        if (connectString.starts_with("sqlite:")) {
            std::string path = connectString.substr(7);
            if (path.empty()) RaiseDataError("the connection string names no SQLite file");
            return TraceIfAsked(OpenSqliteBackend(path));
        }
        if (connectString.starts_with("postgresql://") || connectString.starts_with("postgres://"))
            return TraceIfAsked(OpenPostgresBackend(connectString));
        RaiseDataError("unknown kind of connection string: use sqlite:PATH or postgresql://...");
    }

    void ForgetAfterFork() {
        pid_t now = getpid();
        if (now == m_pid) return;
        for (auto& [cs, sessions] : m_idle)
            for (auto& s : sessions) (void)s.release();
        m_idle.clear();
        m_pid = now;
    }

    std::mutex m_mutex;
    pid_t m_pid = getpid();
    std::map<std::string, std::vector<std::unique_ptr<Backend>>> m_idle;
};

}  // namespace

struct Connection::Impl {
    std::string connectString;
    std::unique_ptr<Backend> session;
    pid_t owner = 0;

    Backend& Session() {
        if (!session) RaiseDataError("the connection is not open");
        return *session;
    }
};

Connection::Connection() : m_impl(std::make_unique<Impl>()) {}

std::shared_ptr<Connection> Connection::Create() { return std::shared_ptr<Connection>(new Connection()); }

Connection::~Connection() {
    try {
        Close();
    } catch (...) {
        // A session that cannot be rolled back is dropped with the connection.
    }
}

void Connection::Open(const std::string& connectString) {
    if (m_impl->session) RaiseDataError("the connection is already open");
    m_impl->session = SessionPool::Instance().Take(connectString);
    m_impl->connectString = connectString;
    m_impl->owner = getpid();
}

void Connection::Close() {
    if (!m_impl->session) return;
    std::unique_ptr<Backend> session = std::move(m_impl->session);
    if (m_impl->owner != getpid()) {
        (void)session.release();
        return;
    }
    // Give() rolls back an open transaction before the session is reused.
    SessionPool::Instance().Give(m_impl->connectString, std::move(session));
}

bool Connection::IsOpen() const { return m_impl->session != nullptr; }

Engine Connection::GetEngine() const {
    if (!m_impl->session) RaiseDataError("the connection is not open");
    return m_impl->session->GetEngine();
}

int64_t Connection::Execute(const std::string& sql, const std::vector<Variant>& params) {
    return m_impl->Session().Run(sql, params).affected;
}

Variant Connection::Scalar(const std::string& sql, const std::vector<Variant>& params) {
    QueryResult r = m_impl->Session().Run(sql, params);
    if (r.rows.empty() || r.rows.front().empty()) return Variant();
    return r.rows.front().front();
}

void Connection::BeginTrans() {
    Backend& s = m_impl->Session();
    if (s.InTransaction()) RaiseDataError("a transaction is already open on this connection");
    s.Begin();
}

void Connection::CommitTrans() { m_impl->Session().Commit(); }

void Connection::RollbackTrans() {
    Backend& s = m_impl->Session();
    if (!s.InTransaction()) RaiseDataError("no transaction is open on this connection");
    s.Rollback();
}

bool Connection::InTransaction() const { return m_impl->session && m_impl->session->InTransaction(); }

namespace {

// The highest id each table has given, in a table of its own: the tables
// themselves only know the ids they still hold, and an id whose row was
// deleted must never name a newer row.
constexpr const char* kIdCounterColumns = "(TABLE_NAME VARCHAR(128) NOT NULL PRIMARY KEY, LAST_ID INTEGER NOT NULL)";

bool IdCounterTableExists(Backend& s) {
    const char* sql = s.GetEngine() == Engine::SQLite
                          ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND UPPER(name) = 'ID_COUNTER'"
                          : "SELECT COUNT(*) FROM (SELECT to_regclass('ID_COUNTER') AS T) R WHERE T IS NOT NULL";
    QueryResult r = s.Run(sql, {});
    return !r.rows.empty() && r.rows.front().front().ToInt32() > 0;
}

}  // namespace

// A database made before the counter table existed gets it on its first new
// id. SQLite makes it inside the open write transaction, which excludes every
// other writer. PostgreSQL makes it from a session of its own, committed at
// once, so the caller's transaction never holds a half-made table that other
// hosts would queue behind; hosts that find it missing at the same moment
// take turns on an advisory lock, and the later ones find it made.
void Connection::EnsureIdCounterTable() {
    Backend& s = m_impl->Session();
    if (IdCounterTableExists(s)) return;
    if (s.GetEngine() == Engine::SQLite) {
        s.Run(std::string("CREATE TABLE IF NOT EXISTS ID_COUNTER ") + kIdCounterColumns, {});
        return;
    }
    ConnectionPtr maker = Connection::Create();
    maker->Open(m_impl->connectString);
    maker->BeginTrans();
    maker->Scalar("SELECT pg_advisory_xact_lock(7240917310233421)");
    maker->Execute(std::string("CREATE TABLE IF NOT EXISTS ID_COUNTER ") + kIdCounterColumns);
    maker->CommitTrans();
    maker->Close();
}

int32_t Connection::LockAndNextId(const std::string& table, const std::string& idColumn) {
    if (!IsPlainIdentifier(table) || !IsPlainIdentifier(idColumn))
        RaiseDataError("not a table and column name: " + table + "." + idColumn);
    Backend& s = m_impl->Session();
    const bool opened = !s.InTransaction();
    if (opened) s.Begin();
    try {
        s.LockTableForIds(table);
        EnsureIdCounterTable();
        // Only a holder of the table's lock reads or moves its counter, so
        // the two values below cannot change before the counter is written.
        // The table's own highest id counts too: rows loaded by a script, or
        // a database that had no counter yet, continue from there.
        const Variant name(ToUpperAscii(table));
        QueryResult r = s.Run("SELECT (SELECT MAX(" + idColumn + ") FROM " + table +
                                  "), (SELECT LAST_ID FROM ID_COUNTER WHERE TABLE_NAME = ?)",
                              {name});
        const auto valueOf = [&](std::size_t column) -> int64_t {
            if (r.rows.empty()) return 0;
            const Variant& v = r.rows.front()[column];
            return v.IsNull() || v.IsEmpty() ? 0 : v.ToInt32();
        };
        const bool counted = !r.rows.empty() && !r.rows.front()[1].IsNull() && !r.rows.front()[1].IsEmpty();
        const int64_t next = std::max<int64_t>({valueOf(0), valueOf(1), 0}) + 1;
        if (next > std::numeric_limits<int32_t>::max())
            throw ComError(kErrOverflow, "no id is left in " + table + "." + idColumn);
        const Variant id(static_cast<int32_t>(next));
        if (counted)
            s.Run("UPDATE ID_COUNTER SET LAST_ID = ? WHERE TABLE_NAME = ?", {id, name});
        else
            s.Run("INSERT INTO ID_COUNTER (TABLE_NAME, LAST_ID) VALUES (?, ?)", {name, id});
        return static_cast<int32_t>(next);
    } catch (...) {
        if (opened) {
            try { s.Rollback(); } catch (const ComError&) {}
        }
        throw;
    }
}

void Connection::LockForWriters(const std::string& table) {
    if (!IsPlainIdentifier(table)) RaiseDataError("not a table name: " + table);
    Backend& s = m_impl->Session();
    const bool opened = !s.InTransaction();
    if (opened) s.Begin();
    try {
        s.LockTableForIds(table);
    } catch (...) {
        if (opened) {
            try { s.Rollback(); } catch (const ComError&) {}
        }
        throw;
    }
}

Backend& Connection::GetBackend() { return m_impl->Session(); }

void ExecuteScript(Connection& connection, const std::string& sqlText) {
    connection.GetBackend().RunScript(sqlText);
}

}  // namespace tolva::data
