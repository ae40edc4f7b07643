#include "server/message_framing.h"

#include <strings.h>

namespace tolva::server {
namespace {

bool SameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsToken(std::string_view name) {
    if (name.empty()) return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        const bool alnum = (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
        if (!alnum && std::string_view("!#$%&'*+-.^_`|~").find(c) == std::string_view::npos) return false;
    }
    return true;
}

// uri-host [":" port]: no blank, no path, user info, query or control byte.
bool IsHostValue(std::string_view host) {
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || std::string_view("/\\@?#\"<>{}|^`").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// A field value is visible characters, blanks and tabs: a NUL, CR, LF or
// other control character could end the value early for one reader and not
// for another.
bool IsFieldValue(std::string_view value) {
    for (const char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) return false;
    }
    return true;
}

// Each comma-separated element of every line, trimmed.
template <typename Each>
bool ForEachElement(std::string_view value, Each each) {
    while (true) {
        const size_t comma = value.find(',');
        if (!each(Trim(value.substr(0, comma)))) return false;
        if (comma == std::string_view::npos) return true;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

int FramingRefusal(std::string_view version, const HeaderList& headers) {
    const bool http11 = version == "HTTP/1.1";
    int hosts = 0;
    bool hostValid = true;
    bool hasLength = false;
    std::string_view length;
    bool lengthValid = true;
    bool hasCoding = false;
    int chunked = 0;
    bool otherCoding = false;
    for (const auto& [name, value] : headers) {
        if (!IsToken(name) || !IsFieldValue(value)) return 400;
        if (SameName(name, "Host")) {
            ++hosts;
            hostValid = hostValid && IsHostValue(Trim(value));
        } else if (SameName(name, "Content-Length")) {
            hasLength = true;
            ForEachElement(value, [&](std::string_view one) {
                const bool digits = !one.empty() && one.find_first_not_of("0123456789") == std::string_view::npos;
                if (!digits || (!length.empty() && one != length)) lengthValid = false;
                if (digits && length.empty()) length = one;
                return lengthValid;
            });
        } else if (SameName(name, "Transfer-Encoding")) {
            hasCoding = true;
            ForEachElement(value, [&](std::string_view one) {
                if (SameName(one, "chunked")) ++chunked;
                else otherCoding = true;
                return true;
            });
        }
    }
    if (hosts > 1 || !hostValid || (http11 && hosts == 0)) return 400;
    if (hasLength && !lengthValid) return 400;
    if (hasCoding) {
        // Both lengths given is the smuggling case: refuse rather than pick one.
        if (hasLength || !http11) return 400;
        if (otherCoding) return 501;
        if (chunked != 1) return 400;
    }
    return 0;
}

bool RequestLineIsGarbage(std::string_view bytes) {
    while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
    if (bytes.empty()) return false;
    const size_t end = bytes.find('\n');
    const bool whole = end != std::string_view::npos;
    std::string_view line = bytes.substr(0, end);
    if (whole && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t blank = line.find(' ');
    if (!IsToken(line.substr(0, blank))) return true;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) return true;
    }
    return whole && blank == std::string_view::npos;
}

int RequestLineRefusal(std::string_view bytes) {
    if (RequestLineIsGarbage(bytes)) return 400;
    while (!bytes.empty() && (bytes.front() == '\r' || bytes.front() == '\n')) bytes.remove_prefix(1);
    const size_t end = bytes.find('\n');
    if (end == std::string_view::npos) return 0;  // not whole yet: the library reads on
    std::string_view line = bytes.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t first = line.find(' ');
    const size_t last = line.rfind(' ');
    // A line without a version is the old one-line form, which is not served.
    if (first == last) return 400;
    const std::string_view version = line.substr(last + 1);
    const bool shaped = version.size() == 8 && version.substr(0, 5) == "HTTP/" && version[6] == '.' &&
                        version[5] >= '0' && version[5] <= '9' && version[7] >= '0' && version[7] <= '9';
    if (!shaped) return 400;
    if (version[5] != '1') return 505;
    // The header lines that are whole: the library would cut a value at a
    // NUL and pass what precedes it, so a value with a control character is
    // refused here, before it parses them.
    bytes.remove_prefix(end + 1);
    while (true) {
        const size_t next = bytes.find('\n');
        if (next == std::string_view::npos) return 0;
        std::string_view header = bytes.substr(0, next);
        if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
        if (header.empty()) return 0;
        if (!IsFieldValue(header)) return 400;
        bytes.remove_prefix(next + 1);
    }
}

bool IsUrlEncodedForm(std::string_view contentType) {
    return SameName(Trim(contentType.substr(0, contentType.find(';'))), "application/x-www-form-urlencoded");
}

bool IsMultipartForm(std::string_view contentType) {
    return SameName(Trim(contentType.substr(0, contentType.find(';'))), "multipart/form-data");
}

}  // namespace tolva::server
