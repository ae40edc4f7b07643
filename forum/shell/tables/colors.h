#pragma once
// Colour defaults of the forum component's pages.
#include <span>

namespace tolva {

class Dictionary;

struct ColorDefault {
    const char* key;
    const char* color;
};

// The defaults in their fixed order, which is the order a page that
// enumerates Colors sees right after page start.
std::span<const ColorDefault> ForumColorDefaults();

// Adds every default to a freshly made colour dictionary (the caller has
// already switched it to text compare, so keys match without regard to case).
void AddColorDefaults(Dictionary& colors);

}  // namespace tolva
