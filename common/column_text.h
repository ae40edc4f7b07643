#pragma once
// How many characters a text column of the database takes and how far a text
// passes it. SQLite stores a text of any length where PostgreSQL refuses one
// longer than its column, so a save checks the declared length itself and
// both engines refuse alike.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/data.h"

namespace tolva {

// The declared length of a text column in characters, from the database's
// own schema; -1 for a column without one (TEXT). Read once per database
// (the connection string names it) and column.
int32_t DeclaredTextLength(const data::ConnectionPtr& connection, const std::string& strConnectString,
                           const std::string& strTable, const std::string& strColumn);

// Characters of the text beyond a column of lngLength characters; 0 when it
// fits or the column has no declared length (-1).
int64_t CharactersOver(std::string_view text, int32_t lngLength);

}  // namespace tolva
