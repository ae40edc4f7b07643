#pragma once
// The headers of one part of a multipart/form-data body (RFC 7578) and the
// parameters of a header value such as Content-Type or Content-Disposition.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolva {

struct HeaderValue {
    std::string token;                                        // lower case: "form-data", "multipart/form-data"
    std::vector<std::pair<std::string, std::string>> params;  // names in lower case, values unquoted
    const std::string* Param(std::string_view name) const;
};

// "form-data; name=\"a\"; filename=\"b\"": a quoted value keeps "\" before
// any character but a quote or a backslash, since browsers send Windows
// paths ("C:\dir\a.txt") unescaped inside the quotes.
HeaderValue ParseHeaderValue(std::string_view value);

// The boundary of a "multipart/form-data" content type, quoted or not;
// nullopt for any other type or a boundary that is empty or too long.
std::optional<std::string> MultipartBoundary(std::string_view contentType);

// An RFC 5987 extended value ("UTF-8''%E2%82%AC.txt") as UTF-8; nullopt when
// malformed or in a charset other than UTF-8 and ISO-8859-1.
std::optional<std::string> DecodeExtendedValue(std::string_view value);

struct PartHeaders {
    bool hasDisposition = false;
    std::string disposition;                 // "form-data"
    std::optional<std::string> name;         // field name
    std::optional<std::string> filename;     // present: a file part (the client's name, folders and all)
    std::string contentType;                 // as sent, trimmed; empty when none
    // Adds one header line "Name: value" (without its line end).
    void AddLine(std::string_view line);
};

}  // namespace tolva
