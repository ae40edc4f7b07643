#pragma once
// Reading just enough of an SQL text to bind parameters and to find the one
// table behind a record set, without ever being fooled by a quoted literal.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/automation/ascii_text.h"

namespace tolva::data {

// A bare name or a dotted pair of bare names ("FORUM", "public.FORUM").
bool IsPlainIdentifier(std::string_view text);

// Number of "?" placeholders outside literals, quoted names and comments.
int CountPlaceholders(std::string_view sql);
// The same text with each such "?" replaced by $1, $2, ... (libpq's form).
std::string NumberPlaceholders(std::string_view sql);

// "SELECT ... FROM table [[AS] alias] [WHERE|ORDER BY|LIMIT ...]" over one
// table, with no join, grouping, DISTINCT or set operation.
struct SingleTableSource {
    std::string table;       // as written, quotes kept
    std::string qualifier;   // the alias when there is one, else the table
    std::size_t fromOffset;  // where the top-level FROM starts
};
std::optional<SingleTableSource> ParseSingleTable(std::string_view sql);

// A source that is only a table name becomes "SELECT * FROM name".
std::string ExpandTableSource(std::string_view source);

// The password of a connection string, replaced wherever it shows up in an
// engine's message (libpq echoes pieces of a bad connection string).
std::string RedactSecret(std::string message, std::string_view connectString);

}  // namespace tolva::data
