#include "platform/data/sql_text.h"

#include <vector>

namespace tolva::data {
namespace {

enum class Tok { Word, QuotedName, Literal, Number, Placeholder, Punct };

struct Token {
    Tok kind;
    std::size_t begin;
    std::size_t end;
};

bool IsWordStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}
bool IsWordChar(char c) { return IsWordStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Splits the text into tokens; comments and blanks are dropped. An
// unterminated literal or name runs to the end of the text, so a "?" inside
// it is never taken for a placeholder.
std::vector<Token> Tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            ++i;
        } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            std::size_t close = s.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
        } else if (c == '\'' || ((c == 'E' || c == 'e') && i + 1 < n && s[i + 1] == '\'')) {
            // E'...' lets a backslash escape the quote on PostgreSQL.
            bool backslashEscapes = c != '\'';
            std::size_t b = i;
            i += backslashEscapes ? 2 : 1;
            while (i < n) {
                if (backslashEscapes && s[i] == '\\' && i + 1 < n) { i += 2; continue; }
                if (s[i] == '\'') {
                    if (i + 1 < n && s[i + 1] == '\'') { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({Tok::Literal, b, i});
        } else if (c == '"' || c == '`') {
            std::size_t b = i++;
            while (i < n) {
                if (s[i] == c) {
                    if (i + 1 < n && s[i + 1] == c) { i += 2; continue; }
                    ++i;
                    break;
                }
                ++i;
            }
            out.push_back({Tok::QuotedName, b, i});
        } else if (c == '$' && i + 1 < n && (s[i + 1] == '$' || IsWordStart(s[i + 1]))) {
            // A dollar-quoted body: $tag$ ... $tag$.
            std::size_t b = i;
            std::size_t tagEnd = s.find('$', i + 1);
            if (tagEnd == std::string_view::npos) { out.push_back({Tok::Punct, i, i + 1}); ++i; continue; }
            std::string_view tag = s.substr(i, tagEnd - i + 1);
            std::size_t close = s.find(tag, tagEnd + 1);
            i = close == std::string_view::npos ? n : close + tag.size();
            out.push_back({Tok::Literal, b, i});
        } else if (IsWordStart(c)) {
            std::size_t b = i;
            while (i < n && IsWordChar(s[i])) ++i;
            out.push_back({Tok::Word, b, i});
        } else if (IsDigit(c)) {
            std::size_t b = i;
            while (i < n && (IsDigit(s[i]) || s[i] == '.')) ++i;
            out.push_back({Tok::Number, b, i});
        } else if (c == '?') {
            out.push_back({Tok::Placeholder, i, i + 1});
            ++i;
        } else {
            out.push_back({Tok::Punct, i, i + 1});
            ++i;
        }
    }
    return out;
}

bool WordIs(std::string_view s, const Token& t, std::string_view word) {
    return t.kind == Tok::Word && EqualsNoCase(s.substr(t.begin, t.end - t.begin), word);
}

bool IsPunct(std::string_view s, const Token& t, char c) {
    return t.kind == Tok::Punct && s[t.begin] == c;
}

// An aggregate in the select list makes one row of many: no row to write back.
bool IsAggregate(std::string_view s, const std::vector<Token>& toks, std::size_t i) {
    static constexpr std::string_view kAggregates[] = {"COUNT", "MAX", "MIN", "SUM", "AVG", "TOTAL",
                                                       "GROUP_CONCAT", "STRING_AGG", "ARRAY_AGG"};
    if (i + 1 >= toks.size() || !IsPunct(s, toks[i + 1], '(')) return false;
    for (std::string_view w : kAggregates)
        if (WordIs(s, toks[i], w)) return true;
    return false;
}

bool IsName(const Token& t) { return t.kind == Tok::Word || t.kind == Tok::QuotedName; }

}  // namespace


bool IsPlainIdentifier(std::string_view text) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')) return false;
        ++i;
        while (i < text.size()) {
            c = text[i];
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || IsDigit(c))) break;
            ++i;
        }
        ++parts;
        if (i == text.size()) return parts <= 2;
        if (text[i] != '.' || parts == 2) return false;
        ++i;
    }
}

int CountPlaceholders(std::string_view sql) {
    int count = 0;
    for (const Token& t : Tokenize(sql))
        if (t.kind == Tok::Placeholder) ++count;
    return count;
}

std::string NumberPlaceholders(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 8);
    std::size_t copied = 0;
    int number = 0;
    for (const Token& t : Tokenize(sql)) {
        if (t.kind != Tok::Placeholder) continue;
        out.append(sql.substr(copied, t.begin - copied));
        out += '$';
        out += std::to_string(++number);
        copied = t.end;
    }
    out.append(sql.substr(copied));
    return out;
}

std::optional<SingleTableSource> ParseSingleTable(std::string_view s) {
    std::vector<Token> toks = Tokenize(s);
    if (toks.empty() || !WordIs(s, toks[0], "SELECT")) return std::nullopt;
    std::size_t i = 1;
    int depth = 0;
    std::optional<std::size_t> from;
    for (; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (IsPunct(s, t, '(')) ++depth;
        else if (IsPunct(s, t, ')')) --depth;
        else if (depth == 0 && (WordIs(s, t, "DISTINCT") || WordIs(s, t, "INTO"))) return std::nullopt;
        else if (depth == 0 && IsAggregate(s, toks, i)) return std::nullopt;
        else if (depth == 0 && WordIs(s, t, "FROM")) { from = i; break; }
    }
    if (!from || *from + 1 >= toks.size()) return std::nullopt;
    i = *from + 1;
    auto text = [&](const Token& t) { return std::string(s.substr(t.begin, t.end - t.begin)); };
    if (!IsName(toks[i])) return std::nullopt;
    SingleTableSource result;
    result.fromOffset = toks[*from].begin;
    result.table = text(toks[i]);
    ++i;
    if (i + 1 < toks.size() && IsPunct(s, toks[i], '.') && IsName(toks[i + 1])) {
        result.table += "." + text(toks[i + 1]);
        i += 2;
    }
    result.qualifier = result.table;
    static constexpr std::string_view kFollowers[] = {"WHERE", "ORDER", "LIMIT", "OFFSET", "FOR"};
    auto isFollower = [&](const Token& t) {
        for (std::string_view w : kFollowers)
            if (WordIs(s, t, w)) return true;
        return false;
    };
    if (i < toks.size() && WordIs(s, toks[i], "AS")) {
        ++i;
        if (i >= toks.size() || !IsName(toks[i])) return std::nullopt;
        result.qualifier = text(toks[i++]);
    } else if (i < toks.size() && IsName(toks[i]) && !isFollower(toks[i])) {
        result.qualifier = text(toks[i++]);
    }
    if (i < toks.size() && !isFollower(toks[i]) && !IsPunct(s, toks[i], ';')) return std::nullopt;
    for (; i < toks.size(); ++i) {
        const Token& t = toks[i];
        if (IsPunct(s, t, '(')) ++depth;
        else if (IsPunct(s, t, ')')) --depth;
        else if (depth == 0 && (WordIs(s, t, "GROUP") || WordIs(s, t, "HAVING") || WordIs(s, t, "UNION") ||
                                WordIs(s, t, "INTERSECT") || WordIs(s, t, "EXCEPT") || WordIs(s, t, "JOIN") ||
                                WordIs(s, t, "WINDOW")))
            return std::nullopt;
    }
    return result;
}

std::string ExpandTableSource(std::string_view source) {
    std::size_t b = source.find_first_not_of(" \t\r\n");
    std::size_t e = source.find_last_not_of(" \t\r\n");
    if (b == std::string_view::npos) return std::string(source);
    std::string_view core = source.substr(b, e - b + 1);
    if (IsPlainIdentifier(core) && !EqualsNoCase(core, "SELECT")) return "SELECT * FROM " + std::string(core);
    return std::string(source);
}

namespace {

std::string PercentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            auto hex = [](char c) -> int {
                if (c >= '0' && c <= '9') return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            int h = hex(text[i + 1]), l = hex(text[i + 2]);
            if (h >= 0 && l >= 0) { out += static_cast<char>(h * 16 + l); i += 2; continue; }
        }
        out += text[i];
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::string RedactSecret(std::string message, std::string_view cs) {
    std::vector<std::string> secrets;
    // URI form: scheme://user:password@host...
    if (std::size_t scheme = cs.find("://"); scheme != std::string_view::npos) {
        std::size_t start = scheme + 3;
        std::size_t at = cs.find('@', start);
        std::size_t slash = cs.find('/', start);
        if (at != std::string_view::npos && (slash == std::string_view::npos || at < slash)) {
            std::string_view userinfo = cs.substr(start, at - start);
            if (std::size_t colon = userinfo.find(':'); colon != std::string_view::npos) {
                secrets.emplace_back(userinfo.substr(colon + 1));
                secrets.push_back(PercentDecode(userinfo.substr(colon + 1)));
            }
        }
    }
    // password=... as a URI parameter or a keyword of the key=value form.
    for (std::size_t at = 0; (at = cs.find("password=", at)) != std::string_view::npos; at += 9) {
        std::size_t b = at + 9;
        std::size_t e = b;
        if (b < cs.size() && cs[b] == '\'') {
            ++b;
            e = cs.find('\'', b);
            if (e == std::string_view::npos) e = cs.size();
        } else {
            e = cs.find_first_of(" &", b);
            if (e == std::string_view::npos) e = cs.size();
        }
        secrets.emplace_back(cs.substr(b, e - b));
        secrets.push_back(PercentDecode(cs.substr(b, e - b)));
    }
    for (const std::string& secret : secrets) ReplaceAll(message, secret, "********");
    return message;
}

}  // namespace tolva::data
