#pragma once
// The path of a request as the server routes it: decoded once, with every
// trick that could leave the site refused before any file is looked at.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::server {

struct RequestTarget {
    std::string rawPath;      // as sent, without the query (for the log)
    std::string path;         // decoded, "/" first, repeated "/" collapsed
    std::string query;        // raw, without "?"
    bool trailingSlash = false;
};

// nullopt for a target that is refused: not beginning with "/", a bad or
// NUL escape, a backslash, a control character, or a "." or ".." segment.
std::optional<RequestTarget> ParseRequestTarget(std::string_view rawTarget);

// True when path equals prefix or continues it with "/"; letters compared
// without regard to case (the aliases are matched so, and a protected path
// must not be reachable under another spelling of the same folder).
bool HasPathPrefix(std::string_view path, std::string_view prefix);

std::vector<std::string> SplitSegments(std::string_view path);

}  // namespace tolva::server
