// The time limit of a statement: the bound that a connection carries for a
// while, its own error type, and SQLite's LIKE in a form that can stop.
#include <sqlite3.h>

#include <cstring>

#include "platform/data/backend.h"
#include "platform/data/data.h"

namespace tolva::data {

StatementTimeLimitError::~StatementTimeLimitError() = default;

void RaiseStatementTimeLimit() {
    throw StatementTimeLimitError(kErrFail, "the statement ran past its time limit and was stopped");
}

void Connection::SetStatementTimeLimit(std::chrono::milliseconds limit) { GetBackend().SetStatementTimeLimit(limit); }

StatementTimeBound::StatementTimeBound(Connection& connection, std::chrono::milliseconds limit)
    : m_connection(connection) {
    m_connection.SetStatementTimeLimit(limit);
}

StatementTimeBound::~StatementTimeBound() {
    try {
        if (m_connection.IsOpen()) m_connection.SetStatementTimeLimit(std::chrono::milliseconds(0));
    } catch (...) {
        // The session lifts the bound itself before it is used again.
    }
}

namespace {

// The matching of SQLite's own LIKE: "%" any run, "_" one character,
// letters compared without regard to case in ASCII only, an escape
// character that makes the next one literal.
enum class Match { Yes, No, NoWildcard, OutOfTime };

struct LikeRules {
    uint32_t matchAll = '%';
    uint32_t matchOne = '_';
    uint32_t escape = 0;
    bool (*onTime)(void*) = nullptr;
    void* owner = nullptr;
    uint32_t steps = 0;

    // Asked every few thousand steps, so the clock costs nothing that counts.
    bool OutOfTime() {
        if (++steps % 4096 != 0) return false;
        return onTime && !onTime(owner);
    }
};

// One character of UTF-8 text, as SQLite reads it (a malformed sequence
// gives U+FFFD); 0 at the end of the text.
uint32_t ReadChar(const unsigned char*& z) {
    uint32_t c = *z;
    if (c == 0) return 0;
    ++z;
    if (c < 0xc0) return c;
    static const unsigned char kExtra[] = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00};
    c = kExtra[c - 0xc0];
    while ((*z & 0xc0) == 0x80) c = (c << 6) + (0x3f & *(z++));
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
    return c;
}

uint32_t Lower(uint32_t c) { return c < 0x80 && c >= 'A' && c <= 'Z' ? c + 32 : c; }
uint32_t Upper(uint32_t c) { return c < 0x80 && c >= 'a' && c <= 'z' ? c - 32 : c; }

Match Compare(const unsigned char* pattern, const unsigned char* text, LikeRules& rules) {
    const unsigned char* escaped = nullptr;
    uint32_t c;
    while ((c = ReadChar(pattern)) != 0) {
        if (rules.OutOfTime()) return Match::OutOfTime;
        if (c == rules.matchAll) {
            while ((c = ReadChar(pattern)) == rules.matchAll || (c == rules.matchOne && rules.matchOne != 0)) {
                if (c == rules.matchOne && ReadChar(text) == 0) return Match::NoWildcard;
            }
            if (c == 0) return Match::Yes;
            if (c == rules.escape) {
                c = ReadChar(pattern);
                if (c == 0) return Match::NoWildcard;
            }
            // The first character past the run: each place the text holds it
            // starts a match of the rest.
            if (c < 0x80) {
                const char stop[3] = {static_cast<char>(Upper(c)), static_cast<char>(Lower(c)), 0};
                while (true) {
                    text += std::strcspn(reinterpret_cast<const char*>(text), stop);
                    if (text[0] == 0) break;
                    ++text;
                    const Match m = Compare(pattern, text, rules);
                    if (m != Match::No) return m;
                    if (rules.OutOfTime()) return Match::OutOfTime;
                }
            } else {
                uint32_t c2;
                while ((c2 = ReadChar(text)) != 0) {
                    if (rules.OutOfTime()) return Match::OutOfTime;
                    if (c2 != c) continue;
                    const Match m = Compare(pattern, text, rules);
                    if (m != Match::No) return m;
                }
            }
            return Match::NoWildcard;
        }
        if (c == rules.escape) {
            c = ReadChar(pattern);
            if (c == 0) return Match::No;
            escaped = pattern;
        }
        const uint32_t c2 = ReadChar(text);
        if (c == c2) continue;
        if (c < 0x80 && c2 < 0x80 && Lower(c) == Lower(c2)) continue;
        if (c == rules.matchOne && pattern != escaped && c2 != 0) continue;
        return Match::No;
    }
    return *text == 0 ? Match::Yes : Match::No;
}

struct LikeOwner {
    bool (*onTime)(void*);
    void* owner;
};

// like(pattern, text) and like(pattern, text, escape), as "text LIKE pattern
// [ESCAPE escape]" calls it.
void LikeFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    const auto* owner = static_cast<const LikeOwner*>(sqlite3_user_data(context));
    LikeRules rules;
    rules.onTime = owner->onTime;
    rules.owner = owner->owner;
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    if (patternBytes > sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    if (argc == 3) {
        const unsigned char* escape = sqlite3_value_text(argv[2]);
        if (!escape) return;
        const unsigned char* read = escape;
        const uint32_t e = ReadChar(read);
        if (e == 0 || *read != 0) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        rules.escape = e;
        if (e == rules.matchAll) rules.matchAll = 0;
        if (e == rules.matchOne) rules.matchOne = 0;
    }
    const unsigned char* pattern = sqlite3_value_text(argv[0]);
    const unsigned char* text = sqlite3_value_text(argv[1]);
    if (!pattern || !text) return;
    const Match m = Compare(pattern, text, rules);
    if (m == Match::OutOfTime) {
        sqlite3_result_error(context, "the statement ran past its time limit and was stopped", -1);
        return;
    }
    sqlite3_result_int(context, m == Match::Yes ? 1 : 0);
}

}  // namespace

void RegisterBoundedLike(sqlite3* db, bool (*onTime)(void* owner), void* owner) {
    auto* data = new LikeOwner{onTime, owner};
    const auto drop = [](void* p) { delete static_cast<LikeOwner*>(p); };
    // Both functions share one owner record; the second registration frees it.
    sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8, data, &LikeFunction, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "like", 3, SQLITE_UTF8, data, &LikeFunction, nullptr, nullptr, drop);
}

}  // namespace tolva::data
