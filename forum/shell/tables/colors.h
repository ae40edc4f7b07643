#pragma once
// Colour defaults of the forum component's pages.
#include <memory>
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

// A page's colour dictionary: text compare, the defaults in their order. The
// defaults are built once per process and shared until the page changes one.
std::shared_ptr<Dictionary> NewColorDictionary();

}  // namespace tolva
