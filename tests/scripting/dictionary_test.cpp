/*
 * Tests the dictionary through its C++ members and through calls by name, as a page makes them,
 * and expects the same rules from both. Keys keep the order in which they were added; the compare
 * mode decides whether ASCII case tells keys apart, and it can be changed only while the
 * dictionary is empty. Misuse is expected to raise an error number, which a small helper catches
 * so that it can be compared. The last case covers two dictionaries that share contents until one
 * of them changes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/scripting/dictionary.h"

namespace tolva {
namespace {

// Returns 0 when nothing was thrown, so a call that should have been refused shows up as a wrong
// number. An exception of another type passes through and fails the test.
int32_t ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const ComError& e) {
        return e.Number();
    }
    return 0;
}

TEST(Dictionary, CompareModes) {
    struct Case { Dictionary::CompareMode mode; const char* stored; const char* asked; bool found; };
    // Keys are compared as text, neither as numbers nor trimmed: 1 is not 01, and a trailing space
    // makes another key.
    const Case cases[] = {
        {Dictionary::BinaryCompare, "ERR_BG", "ERR_BG", true},
        {Dictionary::BinaryCompare, "ERR_BG", "err_bg", false},
        {Dictionary::BinaryCompare, "1", "1", true},
        {Dictionary::BinaryCompare, "1", "01", false},
        {Dictionary::TextCompare, "ERR_BG", "err_bg", true},
        {Dictionary::TextCompare, "Err_Bg", "ERR_BG", true},
        {Dictionary::TextCompare, "ERR_BG", "ERR_BG ", false},
        {Dictionary::TextCompare, "\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9", false},  // only ASCII folds
    };
    for (const auto& c : cases) {
        Dictionary dic;
        dic.SetCompareMode(c.mode);
        dic.Add(c.stored, Variant("v"));
        EXPECT_EQ(dic.Exists(c.asked), c.found) << c.stored << " / " << c.asked;
        // Text answers a missing key with an empty string, not an error, so only Exists can tell
        // it from a stored empty text.
        EXPECT_EQ(dic.Text(c.asked), c.found ? "v" : "") << c.stored << " / " << c.asked;
    }
}

TEST(Dictionary, ModeOnlyWhileEmpty) {
    Dictionary dic;
    EXPECT_EQ(dic.GetCompareMode(), Dictionary::BinaryCompare);
    dic.Add("a", Variant(int32_t{1}));
    EXPECT_EQ(ErrorOf([&] { dic.SetCompareMode(Dictionary::TextCompare); }), kErrInvalidCall);
    // The refused change must leave the old mode in force, or the stored key would be looked up by
    // a rule it was not added under.
    EXPECT_EQ(dic.GetCompareMode(), Dictionary::BinaryCompare);
    EXPECT_EQ(ErrorOf([&] { dic.Put("CompareMode", Variant(int32_t{1})); }), kErrInvalidCall);
    dic.RemoveAll();
    // RemoveAll makes the mode free to change again. Member names ignore case whatever the mode
    // for keys is.
    dic.Put("comparemode", Variant(int32_t{1}));
    EXPECT_EQ(dic.Get("CompareMode"), Variant(int32_t{1}));
    // The dictionary is still empty here, so the refusal is about the number 2 itself.
    EXPECT_EQ(ErrorOf([&] { dic.Put("CompareMode", Variant(int32_t{2})); }), kErrInvalidCall);
}

TEST(Dictionary, AddRefusesDuplicateInEitherMode) {
    Dictionary exact;
    exact.Add("Key", Variant("first"));
    exact.Add("KEY", Variant("other"));  // another key in exact mode
    EXPECT_EQ(ErrorOf([&] { exact.Add("Key", Variant("again")); }), kErrInvalidCall);
    // Add never overwrites: after the refusal the first value is still there. Set is the member
    // that replaces.
    EXPECT_EQ(exact.Text("Key"), "first");

    Dictionary text;
    text.SetCompareMode(Dictionary::TextCompare);
    text.Add("Key", Variant("first"));
    EXPECT_EQ(ErrorOf([&] { text.Add("kEY", Variant("again")); }), kErrInvalidCall);
    EXPECT_EQ(text.Count(), 1u);
    EXPECT_EQ(text.Text("KEY"), "first");
}

TEST(Dictionary, MissingReadGivesEmptyAndAddsNothing) {
    Dictionary dic;
    dic.SetCompareMode(Dictionary::TextCompare);
    // Reading must not create the key, whereas the Scripting.Dictionary of Windows adds it on such
    // a read. The count at the end checks this for the direct and the by-name reads together.
    EXPECT_TRUE(dic.Item("FILE_DESC_BG").IsEmpty());
    EXPECT_EQ(dic.Text("FILE_DESC_BG"), "");
    std::vector<Variant> args{Variant("FILE_DESC_BG")};
    EXPECT_TRUE(dic.Call("Item", args).IsEmpty());
    EXPECT_TRUE(dic.CallDefault(args).IsEmpty());
    EXPECT_EQ(dic.Count(), 0u);
    EXPECT_FALSE(dic.Exists("FILE_DESC_BG"));
}

TEST(Dictionary, SetReplacesKeepingOrderAndFirstSpelling) {
    Dictionary dic;
    dic.SetCompareMode(Dictionary::TextCompare);
    for (const char* key : {"FRAME_BORDER", "TOOLBAR_BG", "ERR_BG"}) dic.Add(key, Variant("white"));
    // The key is found in spite of its spelling, so only the value changes: the entry keeps its
    // place and its first spelling. The unknown key in the next line goes to the end.
    dic.Set("err_bg", Variant("#000000"));
    dic.Set("new_key", Variant("red"));
    EXPECT_EQ(dic.Keys(), (std::vector<std::string>{"FRAME_BORDER", "TOOLBAR_BG", "ERR_BG", "new_key"}));
    EXPECT_EQ(dic.Text("ERR_BG"), "#000000");

    // Taking out the middle entry moves those behind it up, ERR_BG from position 2 to 1. The reads
    // below would return a neighbour's value if the lookup still held old positions.
    dic.Remove("toolbar_bg");
    EXPECT_EQ(dic.Keys(), (std::vector<std::string>{"FRAME_BORDER", "ERR_BG", "new_key"}));
    EXPECT_EQ(dic.Text("new_key"), "red");
    EXPECT_EQ(dic.Text("err_bg"), "#000000");
    EXPECT_EQ(ErrorOf([&] { dic.Remove("TOOLBAR_BG"); }), kErrInvalidCall);
    dic.Add("TOOLBAR_BG", Variant("blue"));  // free again after Remove
    EXPECT_EQ(dic.Count(), 4u);
}

TEST(Dictionary, TextOfNullAndNumbers) {
    Dictionary dic;
    dic.Add("NULLCOL", Variant::Null());
    dic.Add("NUM", Variant(int32_t{42}));
    // Item keeps Null as Null; only Text flattens it to an empty string.
    EXPECT_TRUE(dic.Item("NULLCOL").IsNull());
    EXPECT_EQ(dic.Text("NULLCOL"), "");
    EXPECT_EQ(dic.Text("NUM"), "42");
}

TEST(Dictionary, ByNameAsAPageUsesIt) {
    auto dic = std::make_shared<Dictionary>();
    // A second pointer to the same object, through the interface that knows members only by name.
    DispatchPtr obj = dic;
    obj->Put("CompareMode", Variant(int32_t{1}));
    std::vector<Variant> add{Variant("ERR_BG"), Variant("white")};
    obj->Call("add", add);
    std::vector<Variant> put{Variant("err_bg"), Variant("#000000")};
    // The number of arguments selects the action: Item with one reads, with two it stores. The
    // default call follows the same rule and here adds a new key.
    obj->Call("Item", put);
    std::vector<Variant> putDefault{Variant("MSG_BG"), Variant("gray")};
    obj->CallDefault(putDefault);
    std::vector<Variant> get{Variant("ERR_BG")};
    EXPECT_EQ(obj->CallDefault(get), Variant("#000000"));
    // Two keys, not three: err_bg replaced the value of ERR_BG, because mode 1 ignores case.
    EXPECT_EQ(obj->Get("Count"), Variant(int32_t{2}));
    std::vector<Variant> exists{Variant("msg_bg")};
    EXPECT_EQ(obj->Call("Exists", exists), Variant(true));

    // A number key is its decimal text, as the label table is keyed.
    auto labels = std::make_shared<Dictionary>();
    labels->Add("9999", Variant("Error"));
    // The number 9999 must find the entry stored under the text 9999.
    std::vector<Variant> byNumber{Variant(int32_t{9999})};
    EXPECT_EQ(labels->CallDefault(byNumber), Variant("Error"));

    std::vector<Variant> none;
    Variant keys = obj->Call("Keys", none);
    ASSERT_TRUE(keys.IsObject());
    EXPECT_EQ(keys.ToObject()->Get("Count"), Variant(int32_t{2}));
    // Positions count from zero, so 1 is the second key; with two keys, 2 is already outside and
    // raises an error.
    std::vector<Variant> second{Variant(int32_t{1})};
    EXPECT_EQ(keys.ToObject()->CallDefault(second), Variant("MSG_BG"));
    std::vector<Variant> outside{Variant(int32_t{2})};
    EXPECT_EQ(ErrorOf([&] { keys.ToObject()->CallDefault(outside); }), kErrInvalidCall);

    std::vector<Variant> tooMany{Variant("a"), Variant("b"), Variant("c")};
    EXPECT_EQ(ErrorOf([&] { obj->Call("Item", tooMany); }), kErrInvalidCall);
    // A duplicate only because of the text mode set above; by name, Add refuses it just as the
    // direct call does.
    std::vector<Variant> dup{Variant("Err_Bg"), Variant("x")};
    EXPECT_EQ(ErrorOf([&] { obj->Call("Add", dup); }), kErrInvalidCall);
    obj->Call("RemoveAll", none);
    EXPECT_EQ(obj->Get("Count"), Variant(int32_t{0}));
}

// Two dictionaries that share their contents part at the first change of
// either, whichever member makes it.
TEST(Dictionary, SharedContentsPartAtTheFirstChange) {
    // One entry for each way of changing a dictionary. A new member that changes contents needs
    // its own entry here, or a missing separation would go unnoticed.
    const std::vector<std::pair<const char*, std::function<void(Dictionary&)>>> changes = {
        {"Set", [](Dictionary& d) { d.Set("a", Variant("changed")); }},
        {"Add", [](Dictionary& d) { d.Add("c", Variant("3")); }},
        {"Remove", [](Dictionary& d) { d.Remove("A"); }},
        {"RemoveAll", [](Dictionary& d) { d.RemoveAll(); }},
        {"by name", [](Dictionary& d) {
             std::vector<Variant> args{Variant("b"), Variant("named")};
             d.Call("Item", args);
         }},
    };
    for (const auto& [name, change] : changes) {
        // Both directions count: a change to the original must not reach the copy either.
        for (const bool changeTheOriginal : {false, true}) {
            SCOPED_TRACE(std::string(name) + (changeTheOriginal ? " on the original" : " on the copy"));
            Dictionary original;
            original.SetCompareMode(Dictionary::TextCompare);
            original.Add("a", Variant("1"));
            original.Add("b", Variant("2"));
            Dictionary copy;
            copy.ShareContentsOf(original);
            EXPECT_TRUE(copy.SharesContentsWith(original));
            // Finding a under A shows that the copy took over the compare mode along with the
            // entries.
            EXPECT_EQ(copy.Text("A"), "1");
            Dictionary& changed = changeTheOriginal ? original : copy;
            Dictionary& kept = changeTheOriginal ? copy : original;
            change(changed);
            EXPECT_FALSE(copy.SharesContentsWith(original));
            // The side that was not touched keeps its keys, their order, its values and its mode,
            // even after RemoveAll on the other.
            EXPECT_EQ(kept.Keys(), (std::vector<std::string>{"a", "b"}));
            EXPECT_EQ(kept.Text("a"), "1");
            EXPECT_EQ(kept.Text("b"), "2");
            EXPECT_EQ(kept.GetCompareMode(), Dictionary::TextCompare);
            // The changed side keeps its mode as well; separating must not fall back to the binary
            // default.
            EXPECT_EQ(changed.GetCompareMode(), Dictionary::TextCompare);
        }
    }
}

}  // namespace
}  // namespace tolva
