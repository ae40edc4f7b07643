/*
 * Records the traffic of a database session as lines of text and reads such lines back.
 * TraceIfAsked wraps a session in a TracingBackend, which appends a line and then forwards the
 * call to the session it owns, so a statement that fails is in the trace as well. FormatTraceLine
 * and ParseTraceLine share one escaping scheme and one set of type letters, and a change to either
 * side has to be made in both. Sessions of the process append under one common lock.
 */
#include "platform/data/statement_trace.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace tolva::data {

namespace {

// Raw tabs separate fields and raw newlines end lines, so neither may remain in a text. The
// backslash is doubled so that a text already holding a backslash and a "t" is not read back as a
// tab.
std::string Escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// Refuses a backslash at the very end or before an unknown letter; out then holds what was decoded
// up to that point.
bool Unescape(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        if (text[i] == 't') out += '\t';
        else if (text[i] == 'n') out += '\n';
        else if (text[i] == '\\') out += '\\';
        else return false;
    }
    return true;
}

// Both integer widths are written as "i", so an Int16 is read back as an Int32. An object has no
// text form and is written like Empty.
std::string ParamText(const Variant& v) {
    switch (v.Type()) {
        case VarType::Empty: return "e";
        case VarType::Null: return "n";
        case VarType::Boolean: return v.ToBool() ? "b1" : "b0";
        case VarType::Int16:
        case VarType::Int32: return "i" + std::to_string(v.ToInt32());
        case VarType::Double: return "f" + v.ToString();
        case VarType::Date: return "d" + v.ToDate().ToIso();
        case VarType::String: return "s" + Escape(v.ToString());
        case VarType::Object: break;
    }
    return "e";
}

bool ReadParam(const std::string& field, Variant& v) {
    // Even Empty is written as "e" and an empty string as "s", so a field with no letter is
    // malformed.
    if (field.empty()) return false;
    const std::string rest = field.substr(1);
    switch (field[0]) {
        case 'e': v = Variant(); return true;
        case 'n': v = Variant::Null(); return true;
        case 'b': v = Variant(rest == "1"); return true;
        case 'i': v = Variant(static_cast<int32_t>(std::strtol(rest.c_str(), nullptr, 10))); return true;
        case 'f': v = Variant(std::strtod(rest.c_str(), nullptr)); return true;
        case 'd': {
            const std::optional<DateTime> date = DateTime::FromIso(rest);
            if (!date) return false;
            v = Variant(*date);
            return true;
        }
        case 's': {
            std::string text;
            if (!Unescape(rest, text)) return false;
            v = Variant(std::move(text));
            return true;
        }
        default: return false;
    }
}

// One file for the process; each line is written whole under the lock and
// the file is opened per line, so the reader may empty it between requests.
void Append(const std::string& path, const std::string& line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    // The temporary stream is flushed and closed at the end of this statement, while the lock is
    // still held. If the file cannot be opened, no error is raised and the caller's statement
    // still runs.
    std::ofstream(path, std::ios::app | std::ios::binary) << line << '\n';
}

class TracingBackend : public Backend {
public:
    TracingBackend(std::unique_ptr<Backend> inner, std::string path) : m_inner(std::move(inner)), m_path(std::move(path)) {}
    Engine GetEngine() const override { return m_inner->GetEngine(); }
    QueryResult Run(const std::string& sql, const std::vector<Variant>& params) override {
        Append(m_path, FormatTraceLine({'Q', sql, params}));
        return m_inner->Run(sql, params);
    }
    // Scripts, and the key lookup below, are forwarded without a line of their own.
    void RunScript(const std::string& sqlText) override { m_inner->RunScript(sqlText); }
    void Begin() override {
        Append(m_path, "B");
        m_inner->Begin();
    }
    void Commit() override {
        Append(m_path, "C");
        m_inner->Commit();
    }
    // The line is written whether or not a transaction is open. A rollback that the inner session
    // makes inside ResetForReuse does not pass through here and leaves none.
    void Rollback() override {
        Append(m_path, "R");
        m_inner->Rollback();
    }
    bool InTransaction() const override { return m_inner->InTransaction(); }
    void LockTableForIds(const std::string& table) override {
        Append(m_path, FormatTraceLine({'L', table, {}}));
        m_inner->LockTableForIds(table);
    }
    std::vector<std::string> KeyColumns(const std::string& table) override { return m_inner->KeyColumns(table); }
    std::string RowAddressColumn() const override { return m_inner->RowAddressColumn(); }
    void SetStatementTimeLimit(std::chrono::milliseconds limit) override { m_inner->SetStatementTimeLimit(limit); }
    bool ResetForReuse() override { return m_inner->ResetForReuse(); }
    bool StillCurrent() const override { return m_inner->StillCurrent(); }

private:
    std::unique_ptr<Backend> m_inner;
    std::string m_path;
};

}  // namespace

std::unique_ptr<Backend> TraceIfAsked(std::unique_ptr<Backend> session) {
    const char* path = std::getenv("TOLVA_SQL_TRACE");
    // An empty variable counts as unset, and the session is returned unwrapped, with no cost per
    // call.
    if (!path || !*path) return session;
    return std::make_unique<TracingBackend>(std::move(session), path);
}

// A query "SELECT ?" with the integer 5 gives Q, a tab, SELECT ?, a tab and i5. The line end is
// left to Append.
std::string FormatTraceLine(const TraceLine& line) {
    std::string out(1, line.kind);
    if (line.kind == 'Q' || line.kind == 'L') out += "\t" + Escape(line.text);
    for (const Variant& p : line.params) out += "\t" + ParamText(p);
    return out;
}

bool ParseTraceLine(const std::string& text, TraceLine& line) {
    line = TraceLine{};
    std::vector<std::string> fields;
    size_t start = 0;
    // Splitting comes before unescaping; the other way round, a tab inside a text would be taken
    // for a separator. An empty line still yields one empty field, so fields[0] exists.
    for (;;) {
        const size_t tab = text.find('\t', start);
        fields.push_back(text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    if (fields[0].size() != 1) return false;
    line.kind = fields[0][0];
    // These kinds stand alone: a "B" followed by a tab has two fields and is refused.
    if (line.kind == 'B' || line.kind == 'C' || line.kind == 'R') return fields.size() == 1;
    if (line.kind != 'Q' && line.kind != 'L') return false;
    if (fields.size() < 2 || !Unescape(fields[1], line.text)) return false;
    if (line.kind == 'L') return fields.size() == 2;
    // Parameters start at the third field. When one is bad the result is false, and line keeps
    // those read before it.
    for (size_t i = 2; i < fields.size(); ++i) {
        Variant v;
        if (!ReadParam(fields[i], v)) return false;
        line.params.push_back(std::move(v));
    }
    return true;
}

}  // namespace tolva::data
