/*
 * Checks how a Variant converts between types, how number text is read, and how dates, regional
 * formats and the clock behave. The conversion table runs through Convert, which wraps each typed
 * result in a Variant again, so one loop can compare results of different types or check the
 * number of the ComError raised. Iso supplies the dates for the table and the date tests. The
 * clock, the regional formats and the TZ variable are shared by the whole process, so the tests
 * that replace them put them back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/automation/clock.h"
#include "platform/automation/error.h"
#include "platform/automation/number_text.h"
#include "platform/automation/regional.h"
#include "platform/automation/variant.h"

namespace tolva {
namespace {

enum class To { Int16, Int32, Bool, Double, String, Date };

// One row of the table. A nonzero error means the conversion must throw a ComError with that
// number, and expected is then ignored.
struct ConversionCase {
    const char* label;
    Variant input;
    To target;
    Variant expected;      // compared when error is 0
    int32_t error = 0;
};

// Picks the conversion by target and lets its exception pass through to the caller, which is how
// the error rows are observed.
Variant Convert(const Variant& v, To target) {
    switch (target) {
    case To::Int16: return Variant(v.ToInt16());
    case To::Int32: return Variant(v.ToInt32());
    case To::Bool: return Variant(v.ToBool());
    case To::Double: return Variant(v.ToDouble());
    case To::String: return Variant(v.ToString());
    case To::Date: return Variant(v.ToDate());
    }
    // Not reached for the listed targets, since each of them returns above; it gives the function
    // a result for a value outside the enumeration.
    return {};
}

// Meant for literals that parse: value() insists on a result, so a mistyped date stops the test
// instead of giving a default date.
DateTime Iso(const char* text) { return DateTime::FromIso(text).value(); }

TEST(VariantTest, ConversionsFollowThePageEngine) {
    // Text that is no number gives a type mismatch, while a number out of range gives an overflow:
    // "32767" fits 16 bits, "32768" does not. Halves go to the even neighbour, so 2.5 gives 2 and
    // 3.5 gives 4. Date serials count days with 2.0 as 1900-01-01, which makes 1970-01-01 day
    // 25569 and its noon 25569.5. The lowest 32-bit value is written as -2147483647 - 1 because
    // the literal 2147483648 does not fit an int.
    const ConversionCase cases[] = {
        {"text to 16-bit", Variant("123"), To::Int16, Variant(int16_t{123})},
        {"blanks and sign", Variant("  -42 "), To::Int16, Variant(int16_t{-42})},
        {"plus sign", Variant("+7"), To::Int32, Variant(int32_t{7})},
        {"16-bit upper edge", Variant("32767"), To::Int16, Variant(int16_t{32767})},
        {"16-bit lower edge", Variant("-32768"), To::Int16, Variant(int16_t{-32768})},
        {"16-bit overflow", Variant("32768"), To::Int16, {}, kErrOverflow},
        {"16-bit overflow of a 32-bit value", Variant(int32_t{40000}), To::Int16, {}, kErrOverflow},
        {"32-bit edge", Variant("2147483647"), To::Int32, Variant(int32_t{2147483647})},
        {"32-bit overflow", Variant("2147483648"), To::Int32, {}, kErrOverflow},
        {"huge text overflows", Variant(std::string(400, '9')), To::Int32, {}, kErrOverflow},
        {"fraction rounds half to even (down)", Variant("2.5"), To::Int16, Variant(int16_t{2})},
        {"fraction rounds half to even (up)", Variant("3.5"), To::Int32, Variant(int32_t{4})},
        {"negative half to even", Variant("-2.5"), To::Int32, Variant(int32_t{-2})},
        {"double rounds half to even", Variant(0.5), To::Int32, Variant(int32_t{0})},
        {"double rounds half to even", Variant(1.5), To::Int16, Variant(int16_t{2})},
        {"double above half", Variant(2.51), To::Int32, Variant(int32_t{3})},
        {"double overflow", Variant(1e10), To::Int32, {}, kErrOverflow},
        {"NaN overflows", Variant(std::nan("")), To::Int32, {}, kErrOverflow},
        {"hex does not read", Variant("&H10"), To::Int32, {}, kErrTypeMismatch},
        {"0x does not read", Variant("0x10"), To::Int32, {}, kErrTypeMismatch},
        {"exponent does not read", Variant("1e3"), To::Int32, {}, kErrTypeMismatch},
        {"thousands separator does not read", Variant("1,000"), To::Int32, {}, kErrTypeMismatch},
        {"empty text does not read", Variant(""), To::Int16, {}, kErrTypeMismatch},
        {"blank text does not read", Variant("   "), To::Int32, {}, kErrTypeMismatch},
        {"lone sign does not read", Variant("-"), To::Int32, {}, kErrTypeMismatch},
        {"lone point does not read", Variant("1."), To::Double, {}, kErrTypeMismatch},
        {"words do not read", Variant("abc"), To::Int32, {}, kErrTypeMismatch},
        {"Empty is 0", Variant(), To::Int16, Variant(int16_t{0})},
        {"Empty is empty text", Variant(), To::String, Variant("")},
        {"Empty is False", Variant(), To::Bool, Variant(false)},
        {"Null to number", Variant::Null(), To::Int32, {}, kErrTypeMismatch},
        {"Null to text", Variant::Null(), To::String, {}, kErrTypeMismatch},
        {"Null to Boolean", Variant::Null(), To::Bool, {}, kErrTypeMismatch},
        {"Null to date", Variant::Null(), To::Date, {}, kErrTypeMismatch},
        {"True text", Variant("True"), To::Bool, Variant(true)},
        {"false text any case", Variant("false"), To::Bool, Variant(false)},
        {"TRUE text", Variant(" TRUE "), To::Bool, Variant(true)},
        {"number text as Boolean", Variant("1"), To::Bool, Variant(true)},
        {"zero text as Boolean", Variant("0"), To::Bool, Variant(false)},
        {"yes is no Boolean", Variant("yes"), To::Bool, {}, kErrTypeMismatch},
        {"True is -1", Variant(true), To::Int16, Variant(int16_t{-1})},
        {"Boolean text", Variant(false), To::String, Variant("False")},
        {"32-bit to text", Variant(int32_t{-2147483647 - 1}), To::String, Variant("-2147483648")},
        {"double to text", Variant(1.25), To::String, Variant("1.25")},
        {"negative zero prints as 0", Variant("-0.0"), To::Double, Variant(-0.0)},
        {"text to double", Variant(" 12.75 "), To::Double, Variant(12.75)},
        {"date to text", Variant(Iso("2024-02-29 13:05:09")), To::String, Variant("2024-02-29 13:05:09")},
        {"ISO text to date", Variant("2024-02-29T13:05:09"), To::Date, Variant(Iso("2024-02-29 13:05:09"))},
        {"date without time", Variant("1999-12-31"), To::Date, Variant(Iso("1999-12-31 00:00:00"))},
        {"fraction of a second dropped", Variant("2024-01-02 03:04:05.678"), To::Date,
         Variant(Iso("2024-01-02 03:04:05"))},
        {"no such day", Variant("2023-02-29"), To::Date, {}, kErrTypeMismatch},
        {"not a date", Variant("yesterday"), To::Date, {}, kErrTypeMismatch},
        {"serial day 2 is 1900-01-01", Variant(2.0), To::Date, Variant(Iso("1900-01-01 00:00:00"))},
        {"date to its serial", Variant(Iso("1970-01-01 12:00:00")), To::Double, Variant(25569.5)},
        {"object to number", Variant(DispatchPtr()), To::Int32, {}, kErrTypeMismatch},
    };
    for (const ConversionCase& c : cases) {
        // Adds the label to the failure messages of this row. Two rows share the label about
        // doubles rounding half to even, so look at the values as well.
        SCOPED_TRACE(c.label);
        if (c.error != 0) {
            try {
                Convert(c.input, c.target);
                // Without this line a conversion that wrongly succeeds would pass unnoticed. The
                // failure is not fatal, so the remaining rows still run.
                ADD_FAILURE() << "no error raised";
            } catch (const ComError& e) {
                EXPECT_EQ(e.Number(), c.error);
            }
        } else {
            // An exception here is not caught in the loop, so it fails the test and the rows after
            // it do not run.
            EXPECT_EQ(Convert(c.input, c.target), c.expected);
        }
    }
}

TEST(VariantTest, ObjectRequiredForNonObjects) {
    // The last value is of object type but holds a null pointer, so having the right type is not
    // enough. Null gives a different error here than in the conversions to number, text, Boolean
    // or date, where it is a type mismatch.
    for (const Variant& v : {Variant(), Variant::Null(), Variant("x"), Variant(DispatchPtr())}) {
        try {
            v.ToObject();
            ADD_FAILURE() << "no error";
        } catch (const ComError& e) {
            EXPECT_EQ(e.Number(), kErrObjectRequired);
        }
    }
}

TEST(NumberTextTest, RequestFieldsReadAsNumberElseZero) {
    EXPECT_EQ(Int32OrZero(" 15 "), 15);
    EXPECT_EQ(Int32OrZero(""), 0);
    EXPECT_EQ(Int32OrZero("12abc"), 0);
    // The value is above 2147483647, so out of range ends as 0 just like unreadable text.
    EXPECT_EQ(Int32OrZero("99999999999"), 0);
    // The number is 1e-401, far below the smallest double, so it reads as 0. That counts as a
    // successful read, unlike the two texts below, which give no result at all.
    EXPECT_EQ(ParseNumberText("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_FALSE(ParseNumberText("1 2"));
    EXPECT_FALSE(ParseNumberText("--1"));
    EXPECT_EQ(Variant(-0.0).ToString(), "0");
}

TEST(DateTimeTest, IsoRoundTripAndFormatWithoutZoneShift) {
    const DateTime when = Iso("2024-07-04 23:59:58");
    EXPECT_EQ(when.ToIso(), "2024-07-04 23:59:58");
    // Seconds count from 1970-01-01 00:00:00, so the second before it is -1. Turning it back into
    // text needs division that rounds down: plain integer division of -1 by 86400 gives day 0,
    // which is already 1970.
    EXPECT_EQ(Iso("1969-12-31 23:59:59").seconds, -1);
    EXPECT_EQ(Iso("1969-12-31 23:59:59").ToIso(), "1969-12-31 23:59:59");
    // Whatever the machine's zone, the wall-clock seconds print as they are.
    EXPECT_EQ(when.Format("%d.%m.%Y %H:%M"), "04.07.2024 23:59");
    // Month 13, hour 24 and trailing text are refused rather than carried over or ignored.
    EXPECT_FALSE(DateTime::FromIso("2024-13-01"));
    EXPECT_FALSE(DateTime::FromIso("2024-01-01 24:00:00"));
    EXPECT_FALSE(DateTime::FromIso("2024-01-01 10:00:00 junk"));
}

TEST(DateTimeTest, RegionalFormatsAndTestClock) {
    // The first function supplies the seconds for Now, the second the zone. Now must print the
    // supplied time unchanged although the zone has a bias of -60, because the seconds already
    // stand for local wall-clock time.
    SetClock(Clock{[] { return Iso("2030-05-06 07:08:09").seconds; },
                   [] { return TimeZoneInfo{-60, -60, true}; }});
    EXPECT_EQ(DateTime::Now().ToIso(), "2030-05-06 07:08:09");
    EXPECT_EQ(GetTimeZoneInformation().bias, -60);
    // The month comes first until the formats are replaced, so 6 May reads 05/06 here and 06/05
    // after the change.
    EXPECT_EQ(FormatShortDateTime(DateTime::Now()), "05/06/2030 07:08:09");
    SetRegionalFormats("%d/%m/%Y", "%H:%M");
    EXPECT_EQ(FormatShortDate(DateTime::Now()), "06/05/2030");
    EXPECT_EQ(FormatShortTime(DateTime::Now()), "07:08");
    // Puts back the month-first formats and then the system clock, since later tests in the same
    // process would otherwise see the changed ones.
    SetRegionalFormats("%m/%d/%Y", "%H:%M:%S");
    SetClock({});
    // The system clock again: local wall clock within a day of UTC.
    EXPECT_LT(std::llabs(DateTime::Now().seconds - static_cast<int64_t>(std::time(nullptr))), 86400);
}

TEST(ClockTest, SystemZoneSplitsDaylightFromStandardBias) {
    const char* saved = std::getenv("TZ");
    // Copied before setenv, which may invalidate the text that getenv points to. Afterwards the
    // pointer only tells whether TZ was set at all.
    const std::string before = saved ? saved : "";
    // In a TZ string the offset is what must be added to local time to reach UTC, so CET-1 is one
    // hour ahead of UTC and matches a bias of -60 minutes.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library read TZ again; the same call is needed after the old value is restored.
    tzset();
    const TimeZoneInfo zone = GetTimeZoneInformation();
    EXPECT_EQ(zone.bias, -60);
    // The bias stays -60 all year and daylight time adds another -60, giving -120 in summer.
    // Asking the zone whether daylight time is in force lets the test run on any date.
    EXPECT_EQ(zone.daylightBias, zone.daylightInForce ? -60 : 0);
    if (saved) setenv("TZ", before.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace tolva
