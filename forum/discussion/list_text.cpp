// Small text rules of the list and the reading pane: the expansion text, the
// encodings for script strings and mail links, the case-blind match of the
// found mark and the LIKE pattern of the search.
#include <algorithm>

#include "forum/discussion/message_list.h"
#include "platform/automation/regional.h"
#include "platform/web/web.h"

namespace tolva::discussion {

bool IsExpansionText(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == 'A' || (c >= '0' && c <= '9'); });
}

std::string Group(int32_t lngId) {
    std::string group(1, 'A');
    group += std::to_string(lngId);
    group += 'A';
    return group;
}

namespace {

// Hands each group's digits (from, to) to visit until it answers false; a
// group's closing "A" may open the next one.
template <class Visit>
void ForEachGroup(std::string_view text, Visit&& visit) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != 'A') {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        if (end > i + 1 && end < text.size() && !visit(i + 1, end)) return;
        i = end;
    }
}

}  // namespace

ExpansionGroups::ExpansionGroups(std::string_view text) {
    ForEachGroup(text, [&](size_t from, size_t to) {
        ++m_ids[std::string(text.substr(from, to - from))];
        return true;
    });
}

bool ExpansionGroups::Has(int32_t lngId) const { return m_ids.count(std::to_string(lngId)) > 0; }

std::string FirstGroups(std::string_view text, size_t lngMaxGroups) {
    size_t groups = 0;
    size_t afterLast = 0;   // just past the closing "A" of the last group kept
    ForEachGroup(text, [&](size_t, size_t to) {
        if (groups == lngMaxGroups) return false;
        ++groups;
        afterLast = to + 1;
        return true;
    });
    return std::string(text.substr(0, afterLast));
}

std::string ScriptText(std::string_view text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\'': out += "\\'"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default:
                // "<" could close the script element, "&" start an entity
                // inside an event attribute.
                if (c < 0x20 || c == '<' || c == '>' || c == '&') {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string MailtoAttribute(std::string_view address) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string url = "mailto:";
    for (unsigned char c : address) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 ||
                          std::string_view("-._~!$*+,;=@").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return Server::HTMLEncode(url);
}

namespace {

// Upper case of the letters that have a one-to-one capital of the same
// length in UTF-8: ASCII and the two-byte Latin-1 small letters.
std::string UpperForMatch(std::string_view text) {
    std::string out(text);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 32);
        } else if (c == 0xC3 && i + 1 < out.size()) {
            unsigned char d = static_cast<unsigned char>(out[i + 1]);
            // U+00E0..U+00FE less U+00F7 (division sign) map to U+00C0..U+00DE.
            if (d >= 0xA0 && d <= 0xBE && d != 0xB7) out[i + 1] = static_cast<char>(d - 0x20);
            ++i;
        }
    }
    return out;
}

}  // namespace

bool ContainsIgnoringCase(std::string_view text, std::string_view needle) {
    return UpperForMatch(text).find(UpperForMatch(needle)) != std::string::npos;
}

std::string LikeContainsPattern(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' && pattern.back() == '%') continue;
        if (c == '!') pattern += '!';
        pattern += c;
    }
    if (pattern.back() != '%') pattern += '%';
    return pattern;
}

size_t LikeWildcards(std::string_view pattern) {
    size_t count = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '!') ++i;
        else if (pattern[i] == '%' || pattern[i] == '_') ++count;
    }
    return count;
}

std::string TextOf(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return {};
    return value.ToString();
}

std::string DateTimeText(const Variant& value) {
    if (value.IsNull() || value.IsEmpty()) return {};
    try {
        return FormatShortDateTime(value.ToDate());
    } catch (const std::exception&) {
        return value.ToString();
    }
}

void ReplyTree::Link() {
    children.clear();
    for (size_t i = 0; i < rows.size(); ++i) children[rows[i].lngParent].push_back(i);
}

}  // namespace tolva::discussion
