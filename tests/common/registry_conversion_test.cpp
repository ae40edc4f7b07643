/*
 * Checks how registry values convert to text, 16-bit and 32-bit integers and Booleans. Each row of
 * one table goes through Convert, which brings the four result types into a single Result, and the
 * loop then compares either that result or the number of the ComError raised.
 */
#include <gtest/gtest.h>

#include <variant>

#include "common/registry_conversion.h"
#include "platform/automation/error.h"

namespace tolva {
namespace {

// The failure label prints the target as its position: Text is 0, Int16 is 1, Int32 is 2 and Bool
// is 3.
enum class To { Text, Int16, Int32, Bool };
using Result = std::variant<std::string, int32_t, bool>;  // or an error number below

struct Case {
    Variant in;
    To to;
    Result expected;
    int32_t error = 0;  // when not 0, the conversion raises this
};

Result Convert(const Variant& in, To to) {
    switch (to) {
        case To::Text: return RegistryValueToText(in);
        // Widened because Result has no 16-bit alternative; the range check has already happened
        // inside the conversion.
        case To::Int16: return int32_t{RegistryValueToInt16(in)};
        case To::Int32: return RegistryValueToInt32(in);
        case To::Bool: return RegistryValueToBool(in);
    }
    return {};
}

TEST(RegistryConversion, Table) {
    // The bits 0x80000000 read as signed and give -2147483648. For Int16 the limit holds for
    // numbers and text alike, so 32768 and "40000" both overflow. A Boolean is true for a nonzero
    // number, also when it is written as text.
    const Case cases[] = {
        {Variant("/TolvaForum/images/"), To::Text, std::string("/TolvaForum/images/")},
        {Variant(""), To::Text, std::string("")},
        {Variant(int32_t{268435456}), To::Text, std::string("268435456")},
        {Variant(static_cast<int32_t>(0x80000000u)), To::Text, std::string("-2147483648")},
        {Variant(int32_t{-1}), To::Text, std::string("-1")},

        {Variant(int32_t{2}), To::Int16, int32_t{2}},
        {Variant(int32_t{-32768}), To::Int16, int32_t{-32768}},
        {Variant(int32_t{32767}), To::Int16, int32_t{32767}},
        {Variant(int32_t{32768}), To::Int16, int32_t{}, kErrOverflow},
        {Variant(int32_t{70000}), To::Int16, int32_t{}, kErrOverflow},
        {Variant(" 65 "), To::Int16, int32_t{65}},
        {Variant("-3"), To::Int16, int32_t{-3}},
        {Variant("2.5"), To::Int16, int32_t{2}},  // half to even
        {Variant("3.5"), To::Int16, int32_t{4}},
        {Variant("40000"), To::Int16, int32_t{}, kErrOverflow},
        {Variant("abc"), To::Int16, int32_t{}, kErrTypeMismatch},
        {Variant("0x10"), To::Int16, int32_t{}, kErrTypeMismatch},
        {Variant("1e3"), To::Int16, int32_t{}, kErrTypeMismatch},
        {Variant(""), To::Int16, int32_t{}, kErrTypeMismatch},

        {Variant(int32_t{-1}), To::Int32, int32_t{-1}},
        {Variant("2147483647"), To::Int32, int32_t{2147483647}},
        {Variant("2147483648"), To::Int32, int32_t{}, kErrOverflow},
        {Variant("ten"), To::Int32, int32_t{}, kErrTypeMismatch},

        {Variant(int32_t{0}), To::Bool, false},
        {Variant(int32_t{1}), To::Bool, true},
        {Variant(int32_t{-1}), To::Bool, true},
        {Variant("0"), To::Bool, false},
        {Variant("2"), To::Bool, true},
        {Variant("true"), To::Bool, true},
        {Variant("TRUE"), To::Bool, true},
        {Variant("False"), To::Bool, false},
        {Variant("yes"), To::Bool, false, kErrTypeMismatch},
        {Variant(""), To::Bool, false, kErrTypeMismatch},
    };
    for (const auto& c : cases) {
        // Text is put in quotes so that a row with "2" can be told from a row with the number 2.
        std::string label = (c.in.Type() == VarType::String ? "\"" + c.in.ToString() + "\"" : c.in.ToString()) + " to " +
                            std::to_string(static_cast<int>(c.to));
        try {
            Result r = Convert(c.in, c.to);
            // Reached only when nothing was thrown, so a row that names an error fails here.
            EXPECT_EQ(c.error, 0) << label << " should fail";
            EXPECT_EQ(r, c.expected) << label;
        } catch (const ComError& e) {
            // Also catches a row that should have succeeded: its error is 0, which differs from
            // the number raised.
            EXPECT_EQ(e.Number(), c.error) << label;
        }
    }
}

}  // namespace
}  // namespace tolva
