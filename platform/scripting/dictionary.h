#pragma once
// The scripting runtime's dictionary: text keys, exact (0) or text (1) compare,
// the mode set before the first Add. Add refuses a duplicate key. Reading a
// missing key through Item gives Empty and does NOT add it (Lookup is the
// same); Set adds or replaces.
//
// Decisions:
// - Text compare folds ASCII letters only ("err_bg" finds "ERR_BG"); other
//   letters are compared exactly. Every key the components use is ASCII.
// - Reading a missing key never adds it: a handler reading a colour without a
//   default must not grow the table the page enumerates.
// - Errors (ComError kErrInvalidCall): changing the mode while a key is in,
//   adding a duplicate, removing a key that is not there.
//
// By name (for pages), the members are:
//   Item(key)            get; also the default member: dic(key)
//   Item(key, value)     put, the put form of the parameterised property; dic(key, value) the same
//   Add(key, value), Exists(key), Remove(key), RemoveAll()
//   Count                property (a call with no argument reads it too)
//   Keys()               an object with Count and Item(i) / default member (i from 0)
//   CompareMode          property, get and put
// A key given as a number is taken as its decimal text.
#include <map>
#include <memory>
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
    std::string Text(const std::string& key) const;    // Item as text, "" when missing, Empty or Null
    void Set(const std::string& key, Variant value);
    bool Exists(const std::string& key) const;
    void Remove(const std::string& key);               // raises kErrInvalidCall when missing
    void RemoveAll();
    size_t Count() const;
    std::vector<std::string> Keys() const;             // in insertion order

    Variant CallDefault(std::vector<Variant>& args) override;

    // Takes the mode, keys and values of other, sharing them until either
    // dictionary changes (the one that changes copies first). A table built
    // once, such as a component's defaults, so costs a page no fill; both
    // may be used from different threads as long as each has one user.
    void ShareContentsOf(const Dictionary& other);
    // True while this dictionary still shares other's contents: neither has
    // changed since ShareContentsOf.
    bool SharesContentsWith(const Dictionary& other) const;

private:
    struct Contents {
        CompareMode mode = BinaryCompare;
        std::vector<std::pair<std::string, Variant>> items;  // insertion order
        std::map<std::string, size_t> index;                 // folded key -> position
    };
    std::shared_ptr<const Contents> m_contents;
    Contents& Mutable();
    std::string Fold(const std::string& key) const;
    Variant ItemByName(std::vector<Variant>& args);
};

}  // namespace tolva
