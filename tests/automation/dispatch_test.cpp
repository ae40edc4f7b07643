/*
 * Checks how an object's members are found and used by name. A small sample object registers
 * properties, a write-only property, an object reference and two methods in its constructor, and
 * the tests reach them through Get, Put, PutRef and Call. Values travel as Variants and are
 * converted by the member that receives them, so a failed conversion surfaces as a ComError from
 * the call. A helper turns that error into its number for comparison.
 */
#include <gtest/gtest.h>

#include "platform/automation/dispatch.h"

namespace tolva {
namespace {

class Sample : public DispatchObject {
public:
    Sample() {
        // The conversion throws before the assignment happens, which is why a refused value leaves
        // count as it was.
        DefineProperty("Count", [this] { return Variant(count); }, [this](const Variant& v) { count = v.ToInt32(); });
        DefineProperty("ReadOnly", [] { return Variant("fixed"); });
        DefineWriteOnly("Secret", [this](const Variant& v) { secret = v.ToString(); });
        // The plain setter is null and only the reference setter is given, so this property
        // accepts objects and nothing else.
        DefineProperty("Target", [this] { return Variant(target); }, nullptr,
                       [this](const Variant& v) { target = v.ToObject(); });
        DefineMethod("Add", [](std::vector<Variant>& args) {
            return Variant(args.at(0).ToInt32() + args.at(1).ToInt32());
        });
        // The arguments are a non-const reference to the caller's vector, so the swap is seen by
        // the caller.
        DefineMethod("Swap", [](std::vector<Variant>& args) {
            std::swap(args.at(0), args.at(1));
            return Variant();
        });
    }
    int32_t count = 0;
    std::string secret;
    DispatchPtr target;
};

// Returns 0 when nothing is thrown, so a missing error fails the comparison. Exceptions of other
// types pass through and fail the test.
int32_t ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const ComError& e) {
        return e.Number();
    }
    return 0;
}

TEST(DispatchTest, MembersAnswerInAnyLetterCase) {
    auto object = std::make_shared<Sample>();
    object->Put("count", Variant("12"));
    EXPECT_EQ(object->Get("COUNT"), Variant(int32_t{12}));
    EXPECT_TRUE(object->HasMember("cOuNt"));
    std::vector<Variant> args{Variant(int32_t{2}), Variant("3")};
    EXPECT_EQ(object->Call("ADD", args), Variant(int32_t{5}));
    EXPECT_TRUE(object->IsMethod("add"));
    EXPECT_FALSE(object->IsMethod("Count"));
}

TEST(DispatchTest, ArgumentsArePassedByReference) {
    auto object = std::make_shared<Sample>();
    std::vector<Variant> args{Variant("a"), Variant("b")};
    object->Call("Swap", args);
    EXPECT_EQ(args[0], Variant("b"));
    EXPECT_EQ(args[1], Variant("a"));
}

TEST(DispatchTest, WrongUseOfAMemberIsMemberNotFound) {
    auto object = std::make_shared<Sample>();
    std::vector<Variant> none;
    EXPECT_EQ(ErrorOf([&] { object->Get("Secret"); }), kErrMemberNotFound);
    EXPECT_EQ(ErrorOf([&] { object->Put("ReadOnly", Variant("x")); }), kErrMemberNotFound);
    EXPECT_EQ(ErrorOf([&] { object->Get("Missing"); }), kErrMemberNotFound);
    EXPECT_EQ(ErrorOf([&] { object->Call("Missing", none); }), kErrMemberNotFound);
    // Sample defines no default member, which is reported like an unknown name.
    EXPECT_EQ(ErrorOf([&] { object->CallDefault(none); }), kErrMemberNotFound);
    EXPECT_FALSE(object->HasMember("Missing"));
}

TEST(DispatchTest, FailedConversionLeavesTheValue) {
    auto object = std::make_shared<Sample>();
    object->Put("Count", Variant(int32_t{7}));
    EXPECT_EQ(ErrorOf([&] { object->Put("Count", Variant("seven")); }), kErrTypeMismatch);
    // 3e9 is a number but lies above 2147483647, hence overflow and not a mismatch.
    EXPECT_EQ(ErrorOf([&] { object->Put("Count", Variant(3e9)); }), kErrOverflow);
    EXPECT_EQ(object->count, 7);
}

TEST(DispatchTest, ObjectPropertyTakesAReferenceEitherWay) {
    auto object = std::make_shared<Sample>();
    auto other = std::make_shared<Sample>();
    // Put falls back to the reference setter when the value is an object; the text further down
    // finds no setter at all.
    object->Put("Target", Variant(DispatchPtr(other)));
    EXPECT_EQ(object->target, other);
    object->PutRef("Target", Variant(DispatchPtr(object)));
    EXPECT_EQ(object->target, object);
    EXPECT_EQ(ErrorOf([&] { object->Put("Target", Variant("text")); }), kErrMemberNotFound);
    // The object now holds a shared pointer to itself; without this reset its count would never
    // reach zero and it would leak.
    object->target.reset();
}

}  // namespace
}  // namespace tolva
