#pragma once
// Colour defaults of the administration's pages.
#include <span>

namespace tolva {

class Dictionary;

struct AdminColorDefault {
    const char* key;
    const char* color;
};

// The defaults in their fixed order: the order a page that enumerates
// Colors sees right after the page start.
std::span<const AdminColorDefault> AdminColorDefaults();

// Adds every default to a fresh colour dictionary in text-compare mode.
void AddAdminColorDefaults(Dictionary& colors);

}  // namespace tolva
