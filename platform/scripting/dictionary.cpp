/*
 * Keeps keyed values in the order they were added and offers them to C++ callers and, through
 * handlers the constructor registers by name, to pages. The entries sit in a vector, and a map
 * from folded key to vector position finds them, so the two have to change together. Reads go
 * straight to the contents, which several dictionaries may share. A change to an entry or to the
 * mode goes through Mutable, which first gives this dictionary its own copy.
 */
#include "platform/scripting/dictionary.h"

#include "platform/automation/ascii_text.h"

#include <memory>

namespace tolva {

namespace {

[[noreturn]] void RaiseInvalidCall(const std::string& what) { throw ComError(kErrInvalidCall, what, "Scripting.Dictionary"); }

void RequireArgs(const std::vector<Variant>& args, size_t count) {
    if (args.size() != count) RaiseInvalidCall("Wrong number of arguments");
}

// The number 5 and the text "5" become the same text here and so reach the same entry.
std::string KeyOf(const Variant& v) {
    if (v.IsObject()) RaiseInvalidCall("A key must be a text or a number");
    return v.ToString();
}

// What Keys() hands a page: the keys at that moment, by position.
class KeyList : public DispatchObject {
public:
    explicit KeyList(std::vector<std::string> keys) : m_keys(std::move(keys)) {
        DefineProperty("Count", [this] { return Variant(static_cast<int32_t>(m_keys.size())); });
        DefineMethod("Item", [this](std::vector<Variant>& args) { return At(args); });
    }
    Variant CallDefault(std::vector<Variant>& args) override { return At(args); }

private:
    Variant At(std::vector<Variant>& args) {
        RequireArgs(args, 1);
        int32_t i = args[0].ToInt32();
        if (i < 0 || static_cast<size_t>(i) >= m_keys.size()) RaiseInvalidCall("Subscript out of range");
        return Variant(m_keys[static_cast<size_t>(i)]);
    }
    std::vector<std::string> m_keys;
};

}  // namespace

Dictionary::Dictionary() : m_contents(std::make_shared<const Contents>()) {
    DefineMethod("Item", [this](std::vector<Variant>& args) { return ItemByName(args); });
    DefineMethod("Add", [this](std::vector<Variant>& args) {
        RequireArgs(args, 2);
        Add(KeyOf(args[0]), args[1]);
        return Variant();
    });
    DefineMethod("Exists", [this](std::vector<Variant>& args) {
        RequireArgs(args, 1);
        return Variant(Exists(KeyOf(args[0])));
    });
    DefineMethod("Remove", [this](std::vector<Variant>& args) {
        RequireArgs(args, 1);
        Remove(KeyOf(args[0]));
        return Variant();
    });
    DefineMethod("RemoveAll", [this](std::vector<Variant>& args) {
        RequireArgs(args, 0);
        RemoveAll();
        return Variant();
    });
    DefineMethod("Keys", [this](std::vector<Variant>& args) {
        RequireArgs(args, 0);
        // The page gets a copy of the keys, so it can remove entries while walking the list
        // without shifting its positions.
        return Variant(DispatchPtr(std::make_shared<KeyList>(Keys())));
    });
    DefineProperty("Count", [this] { return Variant(static_cast<int32_t>(Count())); });
    DefineProperty(
        "CompareMode", [this] { return Variant(static_cast<int32_t>(m_contents->mode)); },
        [this](const Variant& v) {
            int32_t mode = v.ToInt32();
            if (mode != BinaryCompare && mode != TextCompare) RaiseInvalidCall("Compare mode must be 0 or 1");
            SetCompareMode(static_cast<CompareMode>(mode));
        });
}

// An iterator or reference taken before this call may belong to the contents left to the other
// side, so callers work from the result.
Dictionary::Contents& Dictionary::Mutable() {
    // Shared with another dictionary (or a table built once): copy before
    // the first change, so the other side never sees it.
    if (m_contents.use_count() > 1) m_contents = std::make_shared<const Contents>(*m_contents);
    return const_cast<Contents&>(*m_contents);
}

void Dictionary::ShareContentsOf(const Dictionary& other) { m_contents = other.m_contents; }

bool Dictionary::SharesContentsWith(const Dictionary& other) const { return m_contents == other.m_contents; }

std::string Dictionary::Fold(const std::string& key) const {
    if (m_contents->mode == BinaryCompare) return key;
    return ToUpperAscii(key);
}

void Dictionary::SetCompareMode(CompareMode mode) {
    // Setting the mode already in force is accepted even with keys in. A real change needs an
    // empty dictionary, because the index holds keys folded under the old mode.
    if (mode == m_contents->mode) return;
    if (!m_contents->items.empty()) RaiseInvalidCall("The compare mode cannot change once a key is in");
    Mutable().mode = mode;
}

Dictionary::CompareMode Dictionary::GetCompareMode() const { return m_contents->mode; }

void Dictionary::Add(const std::string& key, Variant value) {
    std::string folded = Fold(key);
    if (m_contents->index.count(folded))
        RaiseInvalidCall("This key is already associated with an element of this collection");
    // Taken only after the duplicate check, so a refused Add copies nothing. The new position is
    // the item count before the append: with two entries in, the third gets 2. The index holds the
    // folded key, the item the key as given.
    Contents& c = Mutable();
    c.index.emplace(std::move(folded), c.items.size());
    c.items.emplace_back(key, std::move(value));
}

Variant Dictionary::Item(const std::string& key) const {
    auto it = m_contents->index.find(Fold(key));
    return it == m_contents->index.end() ? Variant() : m_contents->items[it->second].second;
}

std::string Dictionary::Text(const std::string& key) const {
    Variant v = Item(key);
    return v.IsEmpty() || v.IsNull() ? std::string() : v.ToString();
}

void Dictionary::Set(const std::string& key, Variant value) {
    auto it = m_contents->index.find(Fold(key));
    if (it == m_contents->index.end()) {
        Add(key, std::move(value));
    } else {
        // The position is copied out first because Mutable may replace the contents. Only the
        // value changes: in text compare, setting "ERR_BG" over "err_bg" keeps the old spelling
        // and place.
        const size_t pos = it->second;
        Mutable().items[pos].second = std::move(value);
    }
}

bool Dictionary::Exists(const std::string& key) const { return m_contents->index.count(Fold(key)) > 0; }

void Dictionary::Remove(const std::string& key) {
    auto found = m_contents->index.find(Fold(key));
    if (found == m_contents->index.end()) RaiseInvalidCall("Element not found");
    // The folded key is copied and looked up again, since the first iterator may belong to
    // contents still shared, and erasing needs one from this dictionary's own copy.
    const std::string folded = found->first;
    Contents& c = Mutable();
    auto it = c.index.find(folded);
    size_t pos = it->second;
    c.index.erase(it);
    c.items.erase(c.items.begin() + static_cast<std::ptrdiff_t>(pos));
    // Closes the gap in the positions: with a at 0, b at 1 and c at 2, removing b moves c to 1 and
    // leaves a at 0.
    for (auto& [name, index] : c.index)
        if (index > pos) --index;
}

void Dictionary::RemoveAll() {
    if (m_contents->items.empty()) return;
    const CompareMode mode = m_contents->mode;
    // A new object replaces the old one, as Mutable would copy shared entries just to drop them.
    // The mode survives, and may be changed again now that no key is in.
    auto empty = std::make_shared<Contents>();
    empty->mode = mode;
    m_contents = std::move(empty);
}

size_t Dictionary::Count() const { return m_contents->items.size(); }

std::vector<std::string> Dictionary::Keys() const {
    std::vector<std::string> keys;
    keys.reserve(m_contents->items.size());
    for (const auto& item : m_contents->items) keys.push_back(item.first);
    return keys;
}

Variant Dictionary::ItemByName(std::vector<Variant>& args) {
    if (args.size() == 1) return Item(KeyOf(args[0]));
    if (args.size() == 2) {
        Set(KeyOf(args[0]), args[1]);
        return Variant();
    }
    RaiseInvalidCall("Wrong number of arguments");
}

Variant Dictionary::CallDefault(std::vector<Variant>& args) { return ItemByName(args); }

}  // namespace tolva
