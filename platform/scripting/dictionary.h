#pragma once
// The scripting runtime's dictionary: text keys, exact (0) or text (1) compare,
// the mode set before the first Add. Add refuses a duplicate key. Reading a
// missing key through Item gives Empty and does NOT add it (Lookup is the
// same); Set adds or replaces.
#include <map>
#include <string>
#include <vector>

#include "platform/automation/dispatch.h"

namespace tolva {

class Dictionary : public DispatchObject {
public:
    enum CompareMode { BinaryCompare = 0, TextCompare = 1 };
    Dictionary();
    void SetCompareMode(CompareMode mode);   // raises kErrInvalidCall once a key is in
    CompareMode GetCompareMode() const;
    void Add(const std::string& key, Variant value);   // raises kErrInvalidCall on a duplicate
    Variant Item(const std::string& key) const;        // Empty when missing
    std::string Text(const std::string& key) const;    // Item as text, "" when missing
    void Set(const std::string& key, Variant value);
    bool Exists(const std::string& key) const;
    void Remove(const std::string& key);
    void RemoveAll();
    size_t Count() const;
    std::vector<std::string> Keys() const;             // in insertion order

private:
    CompareMode m_mode = BinaryCompare;
    std::vector<std::pair<std::string, Variant>> m_items;  // insertion order
    std::map<std::string, size_t> m_index;                // folded key -> position
    std::string Fold(const std::string& key) const;
};

}  // namespace tolva
