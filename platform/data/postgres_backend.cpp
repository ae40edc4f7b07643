#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/automation/error.h"
#include "platform/data/backend.h"
#include "platform/data/sql_text.h"

namespace tolva::data {
namespace {

// Type identifiers of the built-in types (pg_type.oid), stable across versions.
constexpr Oid kBoolOid = 16, kInt8Oid = 20, kInt2Oid = 21, kInt4Oid = 23, kTextOid = 25, kOidOid = 26,
              kFloat4Oid = 700, kFloat8Oid = 701, kDateOid = 1082, kTimestampOid = 1114,
              kTimestampTzOid = 1184, kNumericOid = 1700;

Variant IntegerText(const char* text) {
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno == 0 && end && *end == '\0' && v >= std::numeric_limits<int32_t>::min() &&
        v <= std::numeric_limits<int32_t>::max())
        return Variant(static_cast<int32_t>(v));
    return Variant(std::strtod(text, nullptr));
}

Variant ReadValue(const char* text, int length, Oid type) {
    switch (type) {
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
        case kOidOid: return IntegerText(text);
        case kNumericOid:
            if (!std::strpbrk(text, ".eEN")) return IntegerText(text);
            return Variant(std::strtod(text, nullptr));
        case kFloat4Oid:
        case kFloat8Oid: return Variant(std::strtod(text, nullptr));
        case kBoolOid: return Variant(text[0] == 't');
        case kDateOid:
        case kTimestampOid:
        case kTimestampTzOid: {
            // Whole seconds: the fraction and a zone suffix are dropped.
            std::string_view v(text, static_cast<std::size_t>(length));
            if (auto d = DateTime::FromIso(v.substr(0, std::min<std::size_t>(v.size(), 19)))) return Variant(*d);
            return Variant(std::string(v));
        }
        default: return Variant(std::string(text, static_cast<std::size_t>(length)));
    }
}

std::string DoubleText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    // A whole number goes without exponent, so that an integer column takes it.
    const bool whole = d == std::trunc(d) && std::fabs(d) < 1e18;
    auto [end, ec] = whole ? std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed)
                           : std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, end);
}

struct ParamText {
    bool null = false;
    std::string text;
    Oid type = 0;
};

ParamText ToParam(const Variant& v) {
    switch (v.Type()) {
        case VarType::Empty:
        case VarType::Null: return {true, {}, kTextOid};
        case VarType::Boolean: return {false, v.ToBool() ? "1" : "0", kBoolOid};
        case VarType::Int16:
        case VarType::Int32: return {false, std::to_string(v.ToInt32()), kInt4Oid};
        case VarType::Double: return {false, DoubleText(v.ToDouble()), kFloat8Oid};
        case VarType::Date: return {false, v.ToDate().ToIso(), kTimestampOid};
        case VarType::String: return {false, v.ToString(), kTextOid};
        case VarType::Object: break;
    }
    throw ComError(kErrTypeMismatch, "an object cannot be stored in a column");
}

struct ResultHolder {
    PGresult* r;
    ~ResultHolder() { PQclear(r); }
};

void IgnoreNotice(void*, const char*) {}

// A failure that ended the connection before the statement could run: the
// server was shutting down or restarting (57P01-57P03), or the connection
// itself failed (class 08).
bool StatementNeverRan(PGresult* r) {
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    if (!state) return false;
    return std::strncmp(state, "57P0", 4) == 0 || std::strncmp(state, "08", 2) == 0;
}

// Only a statement that cannot have changed anything is sent again when the
// connection was lost without the server saying why.
bool ReadsOnly(const std::string& sql) {
    const std::size_t b = sql.find_first_not_of(" \t\r\n(");
    if (b == std::string::npos) return false;
    const std::string head = ToUpperAscii(sql.substr(b, 6));
    return head == "SELECT" || head.starts_with("BEGIN") || head.starts_with("SET ") || head.starts_with("SHOW");
}

class PostgresBackend final : public Backend {
public:
    explicit PostgresBackend(const std::string& connectString) {
        m_conn = PQconnectdb(connectString.c_str());
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            std::string message = m_conn ? PQerrorMessage(m_conn) : "out of memory";
            PQfinish(m_conn);
            m_conn = nullptr;
            RaiseDataError("cannot open the PostgreSQL database: " + RedactSecret(Trim(message), connectString));
        }
        Prepare();
    }

    ~PostgresBackend() override { PQfinish(m_conn); }

    Engine GetEngine() const override { return Engine::PostgreSQL; }

    QueryResult Run(const std::string& sql, const std::vector<Variant>& params) override {
        int expected = CountPlaceholders(sql);
        if (expected != static_cast<int>(params.size()))
            RaiseDataError("the statement takes " + std::to_string(expected) + " parameter(s), " +
                           std::to_string(params.size()) + " given");
        std::string numbered = expected ? NumberPlaceholders(sql) : sql;
        if (ChangesSchema(sql)) m_keys.clear();
        std::vector<ParamText> texts;
        texts.reserve(params.size());
        for (const Variant& p : params) texts.push_back(ToParam(p));
        std::vector<const char*> values;
        std::vector<Oid> types;
        for (auto& t : texts) {
            values.push_back(t.null ? nullptr : t.text.c_str());
            types.push_back(t.type);
        }
        // Parameters go untyped first so that the server infers each from its
        // place (a number compared with a text column, a text into a
        // timestamp); only where it cannot infer are the values' own types sent.
        std::vector<Oid> untyped(types.size(), 0);
        ResultHolder r{Exec(sql, [&] {
            return PQexecParams(m_conn, numbered.c_str(), expected, untyped.data(), values.data(), nullptr, nullptr, 0);
        })};
        if (IsIndeterminate(r.r) && !InTransaction()) {
            PQclear(r.r);
            r.r = PQexecParams(m_conn, numbered.c_str(), expected, types.data(), values.data(), nullptr, nullptr, 0);
        }
        ExecStatusType status = PQresultStatus(r.r);
        QueryResult result;
        if (status == PGRES_COMMAND_OK) {
            result.affected = std::atoll(PQcmdTuples(r.r));
            return result;
        }
        if (status != PGRES_TUPLES_OK) Fail(r.r);
        result.hasColumns = true;
        const int columns = PQnfields(r.r);
        const int rows = PQntuples(r.r);
        std::vector<Oid> columnTypes;
        for (int c = 0; c < columns; ++c) {
            result.columns.push_back(ToUpperAscii(PQfname(r.r, c)));
            columnTypes.push_back(PQftype(r.r, c));
        }
        result.rows.reserve(static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            std::vector<Variant> row;
            row.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(r.r, i, c)) row.push_back(Variant::Null());
                else row.push_back(ReadValue(PQgetvalue(r.r, i, c), PQgetlength(r.r, i, c), columnTypes[static_cast<std::size_t>(c)]));
            }
            result.rows.push_back(std::move(row));
        }
        const char* tuples = PQcmdTuples(r.r);
        result.affected = tuples && *tuples ? std::atoll(tuples) : 0;
        return result;
    }

    void RunScript(const std::string& sqlText) override {
        m_taken = false;
        ResultHolder r{PQexec(m_conn, sqlText.c_str())};
        ExecStatusType status = PQresultStatus(r.r);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) Fail(r.r);
        m_keys.clear();
    }

    void Begin() override { Simple("BEGIN"); }

    void Commit() override {
        if (!InTransaction()) RaiseDataError("no transaction is open");
        m_taken = false;
        ResultHolder r{PQexec(m_conn, "COMMIT")};
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) Fail(r.r);
        // After a failed statement the server answers COMMIT by rolling back.
        if (std::strcmp(PQcmdStatus(r.r), "ROLLBACK") == 0)
            RaiseDataError("the transaction was rolled back because a statement in it failed; nothing was committed");
    }

    void Rollback() override {
        if (InTransaction()) Simple("ROLLBACK");
    }

    bool InTransaction() const override {
        PGTransactionStatusType s = PQtransactionStatus(m_conn);
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
    }

    // EXCLUSIVE lets readers through but no other writer, and is held to the
    // end of the transaction.
    void LockTableForIds(const std::string& table) override {
        if (!IsPlainIdentifier(table)) RaiseDataError("not a table name: " + table);
        Simple(("LOCK TABLE " + table + " IN EXCLUSIVE MODE").c_str());
    }

    std::vector<std::string> KeyColumns(const std::string& table) override {
        if (auto it = m_keys.find(table); it != m_keys.end()) return it->second;
        QueryResult r = Run(
            "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
            "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = to_regclass(?) AND i.indisprimary "
            "ORDER BY array_position(i.indkey::int2[], a.attnum)",
            {Variant(table)});
        std::vector<std::string> keys;
        for (auto& row : r.rows) keys.push_back(QuoteName(row[0].ToString()));
        m_keys[table] = keys;
        return keys;
    }

    std::string RowAddressColumn() const override { return "ctid"; }

    // The server stops a statement past statement_timeout; the bound is the
    // session's until it is lifted, at the latest before the pool hands the
    // session out again.
    void SetStatementTimeLimit(std::chrono::milliseconds limit) override {
        if (limit.count() > 0) {
            Simple(("SET statement_timeout = " + std::to_string(limit.count())).c_str());
            m_limited = true;
            return;
        }
        if (!m_limited || PQtransactionStatus(m_conn) == PQTRANS_INERROR) return;
        Simple("RESET statement_timeout");
        m_limited = false;
    }

    bool ResetForReuse() override {
        if (PQstatus(m_conn) != CONNECTION_OK) return false;
        try {
            Rollback();
            if (m_limited) {
                Simple("RESET statement_timeout");
                m_limited = false;
            }
        } catch (const ComError&) {
            return false;
        }
        return PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    }

    // A session that waited in the pool may have lost its server (a restart
    // sends each idle session a farewell and closes it): such a session is
    // dropped. The first statement it runs may still find it gone; that one
    // is tried again on a new connection (see Exec).
    bool StillCurrent() const override {
        m_taken = true;
        // A session at rest that has something to read has been told it is
        // ended (the farewell comes before the close), or has a notice nobody
        // asked for: either way a new one is the sure choice.
        if (PQstatus(m_conn) != CONNECTION_OK || HasInput()) return false;
        return PQtransactionStatus(m_conn) == PQTRANS_IDLE;
    }

private:
    static std::string Trim(std::string text) {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        return text;
    }

    static std::string QuoteName(const std::string& name) {
        std::string out = "\"";
        for (char c : name) {
            if (c == '"') out += '"';
            out += c;
        }
        return out + "\"";
    }

    static bool ChangesSchema(const std::string& sql) {
        std::size_t b = sql.find_first_not_of(" \t\r\n");
        if (b == std::string::npos) return false;
        std::string head = ToUpperAscii(sql.substr(b, 6));
        return head.starts_with("CREATE") || head.starts_with("DROP") || head.starts_with("ALTER");
    }

    static bool IsIndeterminate(PGresult* r) {
        const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        return state && std::strcmp(state, "42P18") == 0;
    }

    [[noreturn]] void Fail(PGresult* r) {
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        // 57014: the statement was cancelled, here by statement_timeout.
        if (m_limited && state && std::strcmp(state, "57014") == 0) RaiseStatementTimeLimit();
        std::string message = r ? PQresultErrorMessage(r) : "";
        if (message.empty()) message = PQerrorMessage(m_conn);
        RaiseDataError(Trim(message));
    }
    [[noreturn]] void Fail(const std::string& message) { RaiseDataError(message); }

    void Simple(const char* sql) {
        ResultHolder r{Exec(sql, [&] { return PQexec(m_conn, sql); })};
        if (PQresultStatus(r.r) != PGRES_COMMAND_OK) Fail(r.r);
    }

    // What every session of this layer runs with, on a new connection and
    // after a reconnect.
    void Prepare() {
        PQsetNoticeProcessor(m_conn, &IgnoreNotice, nullptr);
        if (PQsetClientEncoding(m_conn, "UTF8") != 0) Fail("cannot use UTF-8 on this connection");
        // Dates come back as "YYYY-MM-DD HH:MM:SS" whatever the server's default.
        Simple("SET DateStyle = 'ISO, YMD'");
        // The forum's statements are short: compiling one (JIT) or starting
        // parallel workers for it costs more than it saves, and a JIT-compiled
        // plan slows the session for good. A value that the connection string
        // sets itself (options=-c ...) arrives as the client's and is kept.
        ResultHolder r{PQexec(m_conn,
                              "SELECT set_config(name, CASE name WHEN 'jit' THEN 'off' ELSE '0' END, false) "
                              "FROM pg_settings WHERE name IN ('jit', 'max_parallel_workers_per_gather') "
                              "AND source <> 'client'")};
        if (PQresultStatus(r.r) != PGRES_TUPLES_OK) Fail(r.r);
    }

    // Runs one statement. When it is the first since the session was taken
    // from the pool, outside a transaction, and the connection turns out to
    // be gone without the statement having run, the session connects again
    // and the statement is sent once more: a server restart between two
    // requests costs no request.
    template <typename Send>
    PGresult* Exec(const std::string& sql, Send send) {
        const bool retryable = m_taken && PQtransactionStatus(m_conn) == PQTRANS_IDLE;
        m_taken = false;
        // Ended since it was taken (the server's farewell is waiting): a new
        // connection before anything is sent, so that no write is in doubt.
        if (retryable && HasInput()) Reconnect();
        PGresult* r = send();
        if (!retryable || PQstatus(m_conn) == CONNECTION_OK) return r;
        const ExecStatusType status = PQresultStatus(r);
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
        if (!StatementNeverRan(r) && !ReadsOnly(sql)) return r;
        PQclear(r);
        Reconnect();
        return send();
    }

    bool HasInput() const {
        const int fd = PQsocket(m_conn);
        if (fd < 0) return true;
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, 0) != 0;
    }

    void Reconnect() {
        PQreset(m_conn);
        if (PQstatus(m_conn) != CONNECTION_OK)
            RaiseDataError("the connection to the PostgreSQL database was lost and cannot be opened again: " +
                           Trim(PQerrorMessage(m_conn)));
        m_keys.clear();
        Prepare();
    }

    mutable bool m_taken = false;  // taken from the pool, no statement run since
    bool m_limited = false;        // statement_timeout set by SetStatementTimeLimit
    PGconn* m_conn = nullptr;
    std::unordered_map<std::string, std::vector<std::string>> m_keys;
};

}  // namespace

std::unique_ptr<Backend> OpenPostgresBackend(const std::string& connectString) {
    return std::make_unique<PostgresBackend>(connectString);
}

}  // namespace tolva::data
