#pragma once
// One database session of one engine. A Connection borrows a Backend from the
// pool for as long as it is open; nothing here is shared between threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/variant.h"
#include "platform/data/data.h"

namespace tolva::data {

struct QueryResult {
    bool hasColumns = false;                 // a statement that returns rows
    std::vector<std::string> columns;        // upper case
    std::vector<std::vector<Variant>> rows;
    int64_t affected = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual Engine GetEngine() const = 0;
    // One statement with "?" placeholders, as many parameters as placeholders.
    virtual QueryResult Run(const std::string& sql, const std::vector<Variant>& params) = 0;
    virtual void RunScript(const std::string& sqlText) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // Inside an open transaction: keeps every other session from adding rows
    // to the table until this transaction ends.
    virtual void LockTableForIds(const std::string& table) = 0;
    // The primary key columns of a table, in key order; empty when it has none.
    virtual std::vector<std::string> KeyColumns(const std::string& table) = 0;
    // The engine's own row address for a table without a key.
    virtual std::string RowAddressColumn() const = 0;
    // Bounds each statement run from now on to this time (zero: no bound);
    // one that runs past it fails with StatementTimeLimitError. The session
    // goes back to the pool without the bound.
    virtual void SetStatementTimeLimit(std::chrono::milliseconds limit) = 0;
    // Called before the session goes back to the pool; false drops it.
    virtual bool ResetForReuse() = 0;
    // Called before a pooled session is handed out again; false drops it
    // (the database it was opened on is no longer the one the string names).
    virtual bool StillCurrent() const { return true; }
};

std::unique_ptr<Backend> OpenSqliteBackend(const std::string& path);
// SQLite's LIKE, with the same matching rules, that gives up when the
// statement's time limit has passed: the built-in one cannot be stopped
// while it compares one long text. onTime answers false once it has passed.
void RegisterBoundedLike(struct sqlite3* db, bool (*onTime)(void* owner), void* owner);
std::unique_ptr<Backend> OpenPostgresBackend(const std::string& connectString);

// Every failure of this layer: ComError(kErrFail, text).
[[noreturn]] void RaiseDataError(const std::string& text);

}  // namespace tolva::data
