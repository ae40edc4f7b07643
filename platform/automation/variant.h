#pragma once
// The values a page hands to a component and a component hands back,
// with the page engine's conversion rules (see number_text.h for when a text reads as a number).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tolva {

class IDispatch;
using DispatchPtr = std::shared_ptr<IDispatch>;

// A local wall-clock date and time, in whole seconds since 1970-01-01 00:00:00
// of local civil time (no zone attached). Stored in SQLite as ISO-8601 text
// "YYYY-MM-DD HH:MM:SS", in PostgreSQL as timestamp without time zone.
struct DateTime {
    int64_t seconds = 0;
    friend bool operator==(DateTime, DateTime) = default;
    static DateTime Now();                         // the server's local time (or the test clock)
    static std::optional<DateTime> FromIso(std::string_view text);  // "YYYY-MM-DD[ HH:MM[:SS]]" or with 'T'
    std::string ToIso() const;                     // "YYYY-MM-DD HH:MM:SS"
    std::string Format(const std::string& strftimePattern) const;
};

enum class VarType { Empty, Null, Boolean, Int16, Int32, Double, Date, String, Object };

class Variant {
public:
    Variant() = default;                                  // Empty
    static Variant Null() { Variant v; v.m_value = NullTag{}; return v; }
    Variant(bool b) : m_value(b) {}
    Variant(int16_t i) : m_value(i) {}
    Variant(int32_t i) : m_value(i) {}
    Variant(double d) : m_value(d) {}
    Variant(DateTime d) : m_value(d) {}
    Variant(std::string s) : m_value(std::move(s)) {}
    Variant(const char* s) : m_value(std::string(s)) {}
    Variant(DispatchPtr o) : m_value(std::move(o)) {}

    VarType Type() const;
    bool IsEmpty() const { return Type() == VarType::Empty; }
    bool IsNull() const { return Type() == VarType::Null; }
    bool IsObject() const { return Type() == VarType::Object; }
    bool IsNumeric() const;  // Boolean, Int16, Int32, Double

    // Conversions as the page engine applies them before a setter runs.
    // Empty converts to 0 / "" / False; Null raises a type mismatch (the
    // engine's "invalid use of Null" is reported as a mismatch here); a text
    // must read as a number or as "True"/"False" (any case) for Boolean;
    // a value out of range raises an overflow. Doubles round half to even.
    int16_t ToInt16() const;
    int32_t ToInt32() const;
    double ToDouble() const;
    bool ToBool() const;
    std::string ToString() const;       // numbers in decimal, Boolean "True"/"False", Date as ISO
    DateTime ToDate() const;
    DispatchPtr ToObject() const;       // raises kErrObjectRequired when not an object

    friend bool operator==(const Variant&, const Variant&);

private:
    struct NullTag { friend bool operator==(NullTag, NullTag) { return true; } };
    std::variant<std::monostate, NullTag, bool, int16_t, int32_t, double, DateTime, std::string, DispatchPtr> m_value;
};

}  // namespace tolva
