#pragma once
// What a posted text may hold before it is stored, the same on every engine.
#include <string>
#include <string_view>

#include "common/column_text.h"   // CharactersOver, beside the column lengths it checks

namespace tolva {

// The text with every control character dropped but tab, CR and LF (C0
// controls, DEL and the C1 range), and each byte that starts no valid UTF-8
// character replaced by U+FFFD: PostgreSQL refuses both where SQLite would
// store them, so neither engine gets them.
std::string CleanPostedText(std::string_view text);

}  // namespace tolva
