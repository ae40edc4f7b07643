#include <optional>
#include <unordered_map>

#include "platform/automation/error.h"
#include "platform/data/backend.h"
#include "platform/data/data.h"
#include "platform/data/sql_text.h"

namespace tolva::data {
namespace {

constexpr int32_t kPosBOF = -2;
constexpr int32_t kPosEOF = -3;
constexpr const char* kHiddenKey = "TOLVA_HIDDEN_KEY_";

[[noreturn]] void RaiseNoRow() {
    RaiseDataError("Either BOF or EOF is True, or the current record has been deleted.");
}

std::string QuoteKey(const std::string& key, Engine engine) {
    // The engine's row address is a pseudo column and must stay bare.
    if (key == "rowid" || key == "ctid" || (!key.empty() && key.front() == '"')) return key;
    (void)engine;
    std::string out = "\"";
    for (char c : key) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

void Field::SetValue(Variant v) {
    if (m_readOnly) RaiseDataError("the record set is read-only: field " + m_name + " cannot be changed");
    m_value = std::move(v);
    m_changed = true;
}

struct Recordset::Impl {
    ConnectionPtr connection;
    std::string source;
    CursorType cursor = CursorType::ForwardOnly;
    CursorLocation location = CursorLocation::Server;
    LockType lock = LockType::ReadOnly;

    bool open = false;
    std::vector<std::string> names;
    std::unordered_map<std::string, int> byName;
    std::vector<std::vector<Variant>> rows;      // visible values, then the hidden key values
    std::size_t hidden = 0;
    int64_t pos = 0;
    bool onDeleted = false;                      // the current row was deleted; the next move only clears this
    std::vector<Field> current;
    bool adding = false;
    int32_t pageSize = 10;

    std::optional<SingleTableSource> target;
    std::vector<std::string> keys;               // as written in SQL: quoted names, or rowid / ctid

    int64_t Count() const { return static_cast<int64_t>(rows.size()); }
    bool AtEOF() const { return pos >= Count(); }
    bool AtBOF() const { return pos < 0 || rows.empty(); }
    bool OnRow() const { return !onDeleted && pos >= 0 && pos < Count(); }

    void RequireOpen() const {
        if (!open) RaiseDataError("Operation is not allowed when the object is closed.");
    }

    void LoadCurrent() {
        for (Field& f : current) f.m_changed = false;
        if (!OnRow()) return;
        const auto& row = rows[static_cast<std::size_t>(pos)];
        for (std::size_t i = 0; i < current.size(); ++i) current[i].m_value = row[i];
    }

    bool HasPendingChange() const {
        if (adding) return true;
        for (const Field& f : current)
            if (f.m_changed) return true;
        return false;
    }

    Backend& Session() {
        if (!connection || !connection->IsOpen()) RaiseDataError("the record set's connection is not open");
        return connection->GetBackend();
    }

    void RequireWritable() {
        RequireOpen();
        if (lock == LockType::ReadOnly) RaiseDataError("the record set is read-only: it cannot be changed");
        if (!target) RaiseDataError("the record set cannot be changed: its source is not one table");
    }

    static void RequireColumnName(const std::string& name) {
        if (!IsPlainIdentifier(name)) RaiseDataError("the column " + name + " cannot be written");
    }

    std::string KeyCondition(std::vector<Variant>& params, const std::vector<Variant>& row) const {
        std::string where;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (k) where += " AND ";
            where += keys[k] + " = ?";
            params.push_back(row[names.size() + k]);
        }
        return where;
    }

    std::string KeyList() const {
        std::string list;
        for (std::size_t k = 0; k < keys.size(); ++k) list += (k ? ", " : "") + keys[k];
        return list;
    }

    void Insert() {
        Backend& session = Session();
        std::vector<std::string> columns;
        std::vector<Variant> params;
        for (const Field& f : current)
            if (f.m_changed) {
                RequireColumnName(f.m_name);
                columns.push_back(f.m_name);
                params.push_back(f.m_value.IsEmpty() ? Variant::Null() : f.m_value);
            }
        std::string sql = "INSERT INTO " + target->table;
        if (columns.empty()) {
            sql += " DEFAULT VALUES";
        } else {
            std::string list, marks;
            for (std::size_t i = 0; i < columns.size(); ++i) {
                list += (i ? ", " : "") + columns[i];
                marks += i ? ", ?" : "?";
            }
            sql += " (" + list + ") VALUES (" + marks + ")";
        }
        sql += " RETURNING " + KeyList() + ", *";
        QueryResult r = session.Run(sql, params);
        if (r.rows.empty()) RaiseDataError("the new row was not stored");
        const auto& back = r.rows.front();
        std::unordered_map<std::string, std::size_t> returned;
        for (std::size_t c = keys.size(); c < r.columns.size(); ++c) returned.emplace(r.columns[c], c);
        std::vector<Variant> row;
        row.reserve(names.size() + keys.size());
        for (const Field& f : current) {
            if (f.m_changed) row.push_back(f.m_value.IsEmpty() ? Variant::Null() : f.m_value);
            else if (auto it = returned.find(f.m_name); it != returned.end()) row.push_back(back[it->second]);
            else row.push_back(Variant::Null());
        }
        for (std::size_t k = 0; k < keys.size(); ++k) row.push_back(back[k]);
        rows.push_back(std::move(row));
        pos = Count() - 1;
        onDeleted = false;
        adding = false;
        LoadCurrent();
    }

    void Rewrite() {
        Backend& session = Session();
        auto& row = rows[static_cast<std::size_t>(pos)];
        std::string set;
        std::vector<Variant> params;
        for (const Field& f : current)
            if (f.m_changed) {
                RequireColumnName(f.m_name);
                set += (set.empty() ? "" : ", ") + f.m_name + " = ?";
                params.push_back(f.m_value.IsEmpty() ? Variant::Null() : f.m_value);
            }
        if (set.empty()) return;
        std::string sql = "UPDATE " + target->table + " SET " + set + " WHERE " + KeyCondition(params, row) +
                          " RETURNING " + KeyList();
        QueryResult r = session.Run(sql, params);
        if (r.rows.empty())
            RaiseDataError("Row cannot be located for updating: it was changed or deleted since it was read.");
        for (std::size_t i = 0; i < current.size(); ++i)
            if (current[i].m_changed) row[i] = current[i].m_value.IsEmpty() ? Variant::Null() : current[i].m_value;
        for (std::size_t k = 0; k < keys.size(); ++k) row[names.size() + k] = r.rows.front()[k];
        for (Field& f : current) f.m_changed = false;
    }

    void Update() {
        RequireWritable();
        if (adding) Insert();
        else if (OnRow()) Rewrite();
        else RaiseNoRow();
    }

    void SettleBeforeMove() {
        if (open && HasPendingChange()) Update();
    }
};

Recordset::Recordset() : m_impl(std::make_unique<Impl>()) {}
Recordset::~Recordset() = default;

void Recordset::SetActiveConnection(ConnectionPtr connection) { m_impl->connection = std::move(connection); }
void Recordset::SetSource(std::string sql) { m_impl->source = std::move(sql); }
void Recordset::SetCursorType(CursorType t) { m_impl->cursor = t; }
void Recordset::SetCursorLocation(CursorLocation l) { m_impl->location = l; }
void Recordset::SetLockType(LockType t) { m_impl->lock = t; }

void Recordset::Open(const std::string& source, ConnectionPtr connection, CursorType cursor, LockType lock,
                     const std::vector<Variant>& params) {
    Impl& m = *m_impl;
    if (m.open) RaiseDataError("Operation is not allowed when the object is open.");
    if (!source.empty()) m.source = source;
    if (connection) m.connection = std::move(connection);
    if (cursor != CursorType::ForwardOnly) m.cursor = cursor;
    if (lock != LockType::ReadOnly) m.lock = lock;
    if (m.source.empty()) RaiseDataError("the record set has no source");
    Backend& session = m.Session();

    const std::string sql = ExpandTableSource(m.source);
    m.target.reset();
    m.keys.clear();
    std::optional<QueryResult> result;
    if (m.lock != LockType::ReadOnly) {
        if (auto target = ParseSingleTable(sql)) {
            // The key columns ride along hidden, so that a row read without
            // its key can still be written back or deleted.
            std::vector<std::string> keys = session.KeyColumns(target->table);
            for (auto& k : keys) k = QuoteKey(k, session.GetEngine());
            if (keys.empty()) keys.push_back(session.RowAddressColumn());
            std::string hidden;
            for (std::size_t k = 0; k < keys.size(); ++k)
                hidden += ", " + target->qualifier + "." + keys[k] + " AS " + kHiddenKey + std::to_string(k);
            std::string withKeys = sql.substr(0, target->fromOffset) + hidden + " " + sql.substr(target->fromOffset);
            // A failed statement ends a PostgreSQL transaction, so the try
            // runs under a savepoint there.
            bool guard = session.GetEngine() == Engine::PostgreSQL && session.InTransaction();
            if (guard) session.Run("SAVEPOINT tolva_record_set", {});
            try {
                result = session.Run(withKeys, params);
                if (guard) session.Run("RELEASE SAVEPOINT tolva_record_set", {});
                m.target = std::move(target);
                m.keys = std::move(keys);
            } catch (const ComError&) {
                if (guard) session.Run("ROLLBACK TO SAVEPOINT tolva_record_set", {});
                result.reset();
            }
        }
    }
    if (!result) result = session.Run(sql, params);
    // A statement that returns no rows leaves the record set closed.
    if (!result->hasColumns) return;

    m.hidden = m.keys.size();
    m.names.assign(result->columns.begin(), result->columns.end() - static_cast<std::ptrdiff_t>(m.hidden));
    m.byName.clear();
    m.current.clear();
    for (std::size_t i = 0; i < m.names.size(); ++i) {
        m.byName.emplace(m.names[i], static_cast<int>(i));
        Field f;
        f.m_name = m.names[i];
        f.m_readOnly = m.lock == LockType::ReadOnly;
        m.current.push_back(std::move(f));
    }
    m.rows = std::move(result->rows);
    m.pos = 0;
    m.onDeleted = false;
    m.adding = false;
    m.open = true;
    m.LoadCurrent();
}

bool Recordset::IsOpen() const { return m_impl->open; }

void Recordset::Close() {
    Impl& m = *m_impl;
    m.open = false;
    m.adding = false;
    m.rows.clear();
    m.names.clear();
    m.byName.clear();
    m.current.clear();
    m.target.reset();
    m.keys.clear();
    m.hidden = 0;
    m.pos = 0;
    m.onDeleted = false;
}

bool Recordset::EOF_() const {
    m_impl->RequireOpen();
    return m_impl->AtEOF();
}

bool Recordset::BOF() const {
    m_impl->RequireOpen();
    return m_impl->AtBOF();
}

void Recordset::MoveFirst() {
    Impl& m = *m_impl;
    m.RequireOpen();
    m.SettleBeforeMove();
    m.pos = 0;
    m.onDeleted = false;
    m.LoadCurrent();
}

void Recordset::MoveNext() {
    Impl& m = *m_impl;
    m.RequireOpen();
    m.SettleBeforeMove();
    if (m.onDeleted) {
        // The rows behind the deleted one moved up: the next row is already here.
        m.onDeleted = false;
    } else {
        if (m.AtEOF()) RaiseNoRow();
        ++m.pos;
    }
    m.LoadCurrent();
}

void Recordset::MovePrevious() {
    Impl& m = *m_impl;
    m.RequireOpen();
    m.SettleBeforeMove();
    if (!m.onDeleted && m.pos < 0) RaiseNoRow();
    m.onDeleted = false;
    m.pos = std::min(m.pos, m.Count()) - 1;
    m.LoadCurrent();
}

void Recordset::MoveLast() {
    Impl& m = *m_impl;
    m.RequireOpen();
    m.SettleBeforeMove();
    m.pos = m.rows.empty() ? 0 : m.Count() - 1;
    m.onDeleted = false;
    m.LoadCurrent();
}

int64_t Recordset::RecordCount() const {
    const Impl& m = *m_impl;
    m.RequireOpen();
    // A server-side cursor that moves forward or follows other sessions'
    // changes does not know its row count.
    if (m.location == CursorLocation::Server &&
        (m.cursor == CursorType::ForwardOnly || m.cursor == CursorType::Dynamic))
        return -1;
    return m.Count();
}

void Recordset::SetPageSize(int32_t size) {
    if (size < 1) throw ComError(kErrInvalidCall, "the page size must be 1 or more, not " + std::to_string(size));
    m_impl->pageSize = size;
}

int32_t Recordset::PageSize() const { return m_impl->pageSize; }

int32_t Recordset::PageCount() const {
    int64_t count = RecordCount();
    if (count < 0) return -1;
    return static_cast<int32_t>((count + m_impl->pageSize - 1) / m_impl->pageSize);
}

void Recordset::SetAbsolutePage(int32_t page) {
    Impl& m = *m_impl;
    m.RequireOpen();
    if (page < 1) throw ComError(kErrInvalidCall, "the page must be 1 or more, not " + std::to_string(page));
    m.SettleBeforeMove();
    m.pos = std::min<int64_t>(static_cast<int64_t>(page - 1) * m.pageSize, m.Count());
    m.onDeleted = false;
    m.LoadCurrent();
}

int32_t Recordset::AbsolutePage() const {
    const Impl& m = *m_impl;
    m.RequireOpen();
    if (m.AtEOF()) return kPosEOF;
    if (m.AtBOF()) return kPosBOF;
    return static_cast<int32_t>(m.pos / m.pageSize + 1);
}

int64_t Recordset::AbsolutePosition() const {
    const Impl& m = *m_impl;
    m.RequireOpen();
    if (m.AtEOF()) return kPosEOF;
    if (m.AtBOF()) return kPosBOF;
    return m.pos + 1;
}

bool Recordset::Supports(CursorOption option) const {
    const Impl& m = *m_impl;
    switch (option) {
        case CursorOption::ApproxPosition:
            return m.location == CursorLocation::Client || m.cursor == CursorType::Static ||
                   m.cursor == CursorType::Keyset;
    }
    return false;
}

int Recordset::FieldCount() const {
    m_impl->RequireOpen();
    return static_cast<int>(m_impl->names.size());
}

Field& Recordset::Fields(int index) {
    Impl& m = *m_impl;
    m.RequireOpen();
    if (index < 0 || index >= static_cast<int>(m.current.size()))
        RaiseDataError("Item cannot be found in the collection corresponding to the requested name or ordinal.");
    if (!m.adding && !m.OnRow()) RaiseNoRow();
    return m.current[static_cast<std::size_t>(index)];
}

Field& Recordset::Fields(std::string_view name) {
    Impl& m = *m_impl;
    m.RequireOpen();
    auto it = m.byName.find(ToUpperAscii(name));
    if (it == m.byName.end())
        RaiseDataError("Item cannot be found in the collection corresponding to the requested name or ordinal: " +
                       std::string(name));
    return Fields(it->second);
}

bool Recordset::HasField(std::string_view name) const {
    return m_impl->open && m_impl->byName.count(ToUpperAscii(name)) > 0;
}

void Recordset::AddNew() {
    Impl& m = *m_impl;
    m.RequireWritable();
    m.SettleBeforeMove();
    m.adding = true;
    for (Field& f : m.current) {
        f.m_value = Variant();
        f.m_changed = false;
    }
}

void Recordset::Update() { m_impl->Update(); }

void Recordset::CancelUpdate() {
    Impl& m = *m_impl;
    m.RequireOpen();
    m.adding = false;
    m.LoadCurrent();
}

void Recordset::Delete() {
    Impl& m = *m_impl;
    m.RequireWritable();
    if (m.adding) {
        m.adding = false;
        m.LoadCurrent();
        return;
    }
    if (!m.OnRow()) RaiseNoRow();
    Backend& session = m.Session();
    std::vector<Variant> params;
    std::string where = m.KeyCondition(params, m.rows[static_cast<std::size_t>(m.pos)]);
    int64_t affected = session.Run("DELETE FROM " + m.target->table + " WHERE " + where, params).affected;
    if (affected == 0)
        RaiseDataError("Row cannot be located for deletion: it was changed or deleted since it was read.");
    m.rows.erase(m.rows.begin() + m.pos);
    m.onDeleted = true;
    for (Field& f : m.current) f.m_changed = false;
}

}  // namespace tolva::data
