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

// Characters to cut from the end of a file name before it fits both its
// column of lngLength characters (-1: no declared length) and a file
// system that takes lngNameBytes bytes a name; 0 when it fits both. A name
// of few characters can still be too long for the file system, whose limit
// counts bytes.
int64_t FileNameCharactersOver(std::string_view name, int32_t lngLength, int64_t lngNameBytes);

// The longest name, in bytes, that the file system of a physical folder
// takes; 255, the common limit, when the folder cannot tell.
int64_t FileNameByteLimit(const std::string& strPhysicalFolder);

}  // namespace tolva
