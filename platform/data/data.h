#pragma once
// Connection and Recordset over SQLite ("sqlite:PATH") and PostgreSQL
// ("postgresql://..." handed to libpq as it stands). Column names come back in
// upper case on both engines. Connections are pooled per connection string.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/error.h"
#include "platform/automation/variant.h"

namespace tolva::data {

enum class Engine { SQLite, PostgreSQL };

// The cursor and lock settings of the host's record set; kept so that
// component code reads as it was designed, and honoured where they matter
// (a forward-only cursor need not count rows; read-only refuses AddNew).
enum class CursorType { ForwardOnly = 0, Keyset = 1, Dynamic = 2, Static = 3 };
enum class CursorLocation { Server = 2, Client = 3 };
enum class LockType { ReadOnly = 1, Pessimistic = 2, Optimistic = 3, BatchOptimistic = 4 };
enum class CursorOption { ApproxPosition = 0x4000 };

// Raised for every database failure (open, SQL error, constraint) as a
// ComError with kErrFail and the engine's message; never with a password.
class Backend;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    static std::shared_ptr<Connection> Create();
    ~Connection();
    void Open(const std::string& connectString);   // takes a pooled session
    void Close();                                  // rolls back an open transaction, returns the session to the pool
    bool IsOpen() const;
    Engine GetEngine() const;
    // Runs a statement; texts go as bound parameters ("?" placeholders on
    // both engines). Returns the number of rows affected.
    int64_t Execute(const std::string& sql, const std::vector<Variant>& params = {});
    // First column of the first row, Empty when there is no row.
    Variant Scalar(const std::string& sql, const std::vector<Variant>& params = {});
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();
    bool InTransaction() const;
    // Takes a new id of table.column: one more than the highest the table
    // has ever given (kept per table in ID_COUNTER, started from the table's
    // highest id on first use) or holds now, 1 for a table never used, so a
    // deleted row's id is never given again. Holds a database lock until
    // CommitTrans/RollbackTrans, so the insert of the row that carries it and
    // the counter's move are one unit with the allocation: SQLite BEGIN
    // IMMEDIATE, PostgreSQL LOCK TABLE ... IN EXCLUSIVE MODE. Opens a
    // transaction when none is open (the caller commits it after the
    // insert); inside an open one it adds the lock, and each call gives a
    // new id. A rolled-back transaction takes its ids back with its rows.
    int32_t LockAndNextId(const std::string& table, const std::string& idColumn);
    // Takes the lock that LockAndNextId takes on a table, without an id, and
    // holds it to the end of the transaction (opened when none is open). A
    // writer that deletes or checks rows another writer inserts under that
    // lock takes it first, so the two never interleave. Tables are locked in
    // one order everywhere (TEMPLATE, FORUM, ROOM, USERS, MESSAGE, LINK), so
    // two writers never wait on each other.
    void LockForWriters(const std::string& table);
    // Bounds the time of each statement run from now on (zero: no bound); a
    // statement past it fails with StatementTimeLimitError. Closing the
    // connection lifts it. Prefer StatementTimeBound.
    void SetStatementTimeLimit(std::chrono::milliseconds limit);
    Backend& GetBackend();

private:
    Connection();
    void EnsureIdCounterTable();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
using ConnectionPtr = std::shared_ptr<Connection>;

// A statement stopped at its time limit: its own type, so that a caller can
// answer it apart from the failures of a broken database.
class StatementTimeLimitError : public ComError {
public:
    using ComError::ComError;
    ~StatementTimeLimitError() override;
};
[[noreturn]] void RaiseStatementTimeLimit();

// The time limit of every statement on a connection while it lives (SQLite:
// checked while a statement steps and inside LIKE; PostgreSQL:
// statement_timeout), lifted again at its end.
class StatementTimeBound {
public:
    StatementTimeBound(Connection& connection, std::chrono::milliseconds limit);
    ~StatementTimeBound();
    StatementTimeBound(const StatementTimeBound&) = delete;
    StatementTimeBound& operator=(const StatementTimeBound&) = delete;

private:
    Connection& m_connection;
};

class Field {
public:
    const std::string& Name() const { return m_name; }   // upper case
    const Variant& Value() const { return m_value; }
    void SetValue(Variant v);          // raises ComError on a read-only record set
    std::string m_name;
    Variant m_value;
    bool m_changed = false;
    bool m_readOnly = false;
};

class Recordset {
public:
    Recordset();
    ~Recordset();
    void SetActiveConnection(ConnectionPtr connection);
    void SetSource(std::string sql);
    void SetCursorType(CursorType t);
    void SetCursorLocation(CursorLocation l);
    void SetLockType(LockType t);
    // Open on a SELECT (or a bare table name, as "SELECT * FROM name").
    // Parameters bind "?" placeholders. An empty source, a null connection,
    // ForwardOnly and ReadOnly mean "as set before" (the Set* calls), so both
    // ways of writing an open give the same record set.
    void Open(const std::string& source = {}, ConnectionPtr connection = nullptr,
              CursorType cursor = CursorType::ForwardOnly, LockType lock = LockType::ReadOnly,
              const std::vector<Variant>& params = {});
    bool IsOpen() const;
    void Close();                      // drops a pending AddNew
    bool EOF_() const;                 // "EOF" is a macro in <cstdio>
    bool BOF() const;
    void MoveFirst();
    void MoveNext();
    void MovePrevious();
    void MoveLast();
    int64_t RecordCount() const;       // -1 for a forward-only cursor that has not counted
    // Paging as the host does it: PageSize rows a page, PageCount pages,
    // AbsolutePage moves to the first row of that page (past the end: EOF).
    void SetPageSize(int32_t size);
    int32_t PageSize() const;
    int32_t PageCount() const;
    void SetAbsolutePage(int32_t page);
    int32_t AbsolutePage() const;
    int64_t AbsolutePosition() const;  // 1-based
    bool Supports(CursorOption option) const;

    // Fields of the current row; by name without regard to case (the first of
    // two same-named columns by its bare name), or by index.
    int FieldCount() const;
    Field& Fields(int index);
    Field& Fields(std::string_view name);      // raises ComError when there is no such column
    bool HasField(std::string_view name) const;
    Variant operator[](std::string_view name) { return Fields(name).Value(); }

    // AddNew/Update insert the new row with bound parameters into the table
    // of the source; Update on a current row writes the changed fields back
    // by the table's key, even when the SELECT left the key out.
    void AddNew();
    void Update();
    void CancelUpdate();
    // Deletes the current row (inside the connection's transaction, if any).
    void Delete();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// For the site's set-up and tests: makes the empty SQLite file that the
// connection string names (its folder must exist), which opening never does;
// nothing for PostgreSQL, whose database the operator creates.
void CreateDatabase(const std::string& connectString);

// For tests and the site's set-up: run a schema script of many statements.
void ExecuteScript(Connection& connection, const std::string& sqlText);

}  // namespace tolva::data
