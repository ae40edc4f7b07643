/*
 * Turns a raw request target into a decoded path, a raw query and a trailing-slash flag. The
 * target loses its scheme and host first, then its query, then its escapes; the decoded text is
 * split into segments and joined again. One refused byte or segment refuses the whole target. A
 * separate test matches a path against a prefix that must end where a segment ends.
 */
#include "server/request_path.h"

#include <cctype>

namespace tolva::server {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<std::string> SplitSegments(std::string_view path) {
    std::vector<std::string> segments;
    size_t pos = 0;
    while (pos <= path.size()) {
        const size_t slash = path.find('/', pos);
        const size_t end = slash == std::string_view::npos ? path.size() : slash;
        // Empty pieces are dropped, so "/a//b/" gives "a" and "b", and "/" gives no segment at
        // all.
        if (end > pos) segments.emplace_back(path.substr(pos, end - pos));
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return segments;
}

std::optional<RequestTarget> ParseRequestTarget(std::string_view raw) {
    // An absolute-form target names this server; only its path counts.
    for (std::string_view scheme : {"http://", "https://"}) {
        if (raw.size() > scheme.size() && raw.substr(0, scheme.size()) == scheme) {
            const size_t slash = raw.find('/', scheme.size());
            raw = slash == std::string_view::npos ? std::string_view("/") : raw.substr(slash);
            break;
        }
    }
    RequestTarget target;
    const size_t question = raw.find('?');
    std::string_view rawPath = raw.substr(0, question);
    if (question != std::string_view::npos) target.query = std::string(raw.substr(question + 1));
    const size_t hash = target.query.find('#');
    if (hash != std::string::npos) target.query.resize(hash);
    if (rawPath.empty() || rawPath[0] != '/') return std::nullopt;
    target.rawPath = std::string(rawPath);

    std::string decoded;
    decoded.reserve(rawPath.size());
    for (size_t i = 0; i < rawPath.size(); ++i) {
        char c = rawPath[i];
        if (c == '%') {
            // Both digits must lie inside the path: in "/%4" i is 1 and i + 2 equals the size 3,
            // so it is refused.
            if (i + 2 >= rawPath.size()) return std::nullopt;
            const int high = HexValue(rawPath[i + 1]);
            const int low = HexValue(rawPath[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after decoding, so "%00" and "%5C" are refused just like the bare bytes.
        if (c == '\0' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
        decoded.push_back(c);
    }
    target.trailingSlash = decoded.size() > 1 && decoded.back() == '/';
    target.path.clear();
    for (const std::string& segment : SplitSegments(decoded)) {
        // The split works on decoded text: "%2e%2e" is caught here as "..", and "%2F" has already
        // become a separator.
        if (segment == "." || segment == "..") return std::nullopt;
        target.path += '/';
        target.path += segment;
    }
    if (target.path.empty()) target.path = "/";
    return target;
}

bool HasPathPrefix(std::string_view path, std::string_view prefix) {
    if (prefix.empty()) return false;
    if (prefix == "/") return true;
    if (path.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    }
    // Without this "/up" would also match "/upper"; it matches "/up" and "/up/x".
    return path.size() == prefix.size() || path[prefix.size()] == '/';
}

}  // namespace tolva::server
