#include "platform/automation/variant.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "platform/automation/ascii_text.h"
#include "platform/automation/clock.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/automation/number_text.h"

namespace tolva {
namespace {

constexpr int64_t kSecondsPerDay = 86400;
// Day 0 of the page engine's date serial numbers is 1899-12-30.
constexpr int64_t kSerialEpochDays = -25569;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the previous year, so a leap day ends the
    // counting year and needs no case of its own.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 makes the division round down for
    // negative years, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Months count from March as 0, and (153 * month + 2) / 5 is the number of days before that
    // month: April gives 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The corrections take leap days out before dividing by 365. The last day of an era, 146096,
    // becomes 145999 and stays in year 399 instead of spilling into year 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Inverts the month formula: day 30 gives 152 / 153 = 0, March, and day 31 gives 157 / 153 =
    // 1, April.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Plain division truncates toward zero, so -1 / 86400 would be 0; this gives -1, the day before
// 1970-01-01.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The month must be within 1 to 12, as it indexes the table.
unsigned DaysInMonth(int64_t y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

// Reads exactly count digits. On failure pos and out keep their values.
bool ReadDigits(std::string_view text, size_t& pos, size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    out = value;
    return true;
}

// Noon on 1970-01-01 is 43200 / 86400 + 25569 = 25569.5.
double SerialFromDate(DateTime when) {
    return static_cast<double>(when.seconds) / kSecondsPerDay - static_cast<double>(kSerialEpochDays);
}

DateTime DateFromSerial(double serial) {
    // Rounding to a whole second absorbs the binary error of a day fraction such as one third,
    // which should come out as 28800 seconds.
    const double seconds = std::nearbyint((serial + static_cast<double>(kSerialEpochDays)) * kSecondsPerDay);
    // Beyond year 9999 either way is no date the page engine knows.
    if (std::isnan(seconds) || std::fabs(seconds) > 253402300800.0) RaiseOverflow();
    return DateTime{static_cast<int64_t>(seconds)};
}

std::string DoubleText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    if (value == 0) return "0";  // no "-0"
    char buffer[40];
    // Fifteen significant digits hide binary noise, so 0.1 + 0.2 prints as 0.3. Large values take
    // an exponent, such as 1E+15, which ParseNumberText does not read back.
    std::snprintf(buffer, sizeof buffer, "%.15G", value);
    return buffer;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

DateTime DateTime::Now() { return DateTime{LocalNowSeconds()}; }

std::optional<DateTime> DateTime::FromIso(std::string_view text) {
    text = TrimBlanks(text);
    size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // Each length test must come before the text[pos++] beside it, or a short text would be read
    // past its end.
    if (!ReadDigits(text, pos, 4, year) || pos >= text.size() || text[pos++] != '-' ||
        !ReadDigits(text, pos, 2, month) || pos >= text.size() || text[pos++] != '-' ||
        !ReadDigits(text, pos, 2, day))
        return std::nullopt;
    // A date on its own means midnight.
    if (pos < text.size()) {
        if (text[pos] != ' ' && text[pos] != 'T') return std::nullopt;
        ++pos;
        if (!ReadDigits(text, pos, 2, hour) || pos >= text.size() || text[pos++] != ':' ||
            !ReadDigits(text, pos, 2, minute))
            return std::nullopt;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            if (!ReadDigits(text, pos, 2, second)) return std::nullopt;
            // A database may keep fractions of a second; the date keeps whole ones.
            if (pos < text.size() && text[pos] == '.') {
                ++pos;
                const size_t start = pos;
                while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
                // The digits are dropped, not rounded: 10:00:00.999 stays 10:00:00. A point with
                // no digits after it is refused.
                if (pos == start) return std::nullopt;
            }
        }
        if (pos != text.size()) return std::nullopt;
    }
    // The month tests come first, so that DaysInMonth never sees a month outside its table.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return DateTime{days * kSecondsPerDay + hour * 3600 + minute * 60 + second};
}

std::string DateTime::ToIso() const {
    // Rounding down keeps the rest within 0 to 86399: -1 second is day -1 with rest 86399, which
    // prints as 1969-12-31 23:59:59.
    const int64_t days = FloorDiv(seconds, kSecondsPerDay);
    const int64_t rest = seconds - days * kSecondsPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days, y, m, d);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u %02d:%02d:%02d", static_cast<long long>(y), m, d,
                  static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
    return buffer;
}

std::string DateTime::Format(const std::string& strftimePattern) const {
    // The seconds are local wall-clock time already: read them as if UTC so
    // no zone is applied a second time.
    const time_t value = static_cast<time_t>(seconds);
    struct tm parts {};
    if (gmtime_r(&value, &parts) == nullptr) return ToIso();
    std::string out(64 + strftimePattern.size() * 4, '\0');
    // strftime returns 0 when the result does not fit, which then gives an empty text.
    const size_t length = std::strftime(out.data(), out.size(), strftimePattern.c_str(), &parts);
    out.resize(length);
    return out;
}

// The cast holds only while the VarType enumerators keep the order of the alternatives in m_value.
VarType Variant::Type() const { return static_cast<VarType>(m_value.index()); }

bool Variant::IsNumeric() const {
    const VarType t = Type();
    return t == VarType::Boolean || t == VarType::Int16 || t == VarType::Int32 || t == VarType::Double;
}

double Variant::ToDouble() const {
    switch (Type()) {
    case VarType::Empty: return 0;
    case VarType::Null: RaiseTypeMismatch("Invalid use of Null");
    // True is -1 as a number, and so also in ToInt32 and ToInt16, which come here for booleans.
    case VarType::Boolean: return std::get<bool>(m_value) ? -1 : 0;
    case VarType::Int16: return std::get<int16_t>(m_value);
    case VarType::Int32: return std::get<int32_t>(m_value);
    case VarType::Double: return std::get<double>(m_value);
    case VarType::Date: return SerialFromDate(std::get<DateTime>(m_value));
    case VarType::String: {
        const std::optional<double> value = ParseNumberText(std::get<std::string>(m_value));
        if (!value) RaiseTypeMismatch();
        // ParseNumberText reports too many digits for a double as infinity.
        if (std::isinf(*value)) RaiseOverflow();
        return *value;
    }
    case VarType::Object: break;
    }
    RaiseTypeMismatch();
}

int32_t Variant::ToInt32() const {
    switch (Type()) {
    case VarType::Int16: return std::get<int16_t>(m_value);
    case VarType::Int32: return std::get<int32_t>(m_value);
    case VarType::String: {
        const std::optional<int32_t> value = ParseInt32Text(std::get<std::string>(m_value));
        if (!value) RaiseTypeMismatch();
        return *value;
    }
    default: return RoundToInt32(ToDouble());
    }
}

int16_t Variant::ToInt16() const {
    switch (Type()) {
    case VarType::Int16: return std::get<int16_t>(m_value);
    case VarType::String: {
        const std::optional<int16_t> value = ParseInt16Text(std::get<std::string>(m_value));
        if (!value) RaiseTypeMismatch();
        return *value;
    }
    default: return RoundToInt16(ToDouble());
    }
}

bool Variant::ToBool() const {
    switch (Type()) {
    case VarType::Empty: return false;
    case VarType::Boolean: return std::get<bool>(m_value);
    case VarType::String: {
        const std::string_view text = TrimBlanks(std::get<std::string>(m_value));
        // The words are tried before the number rule, which would refuse them. An empty text
        // matches neither and raises.
        if (EqualsNoCase(text, "True")) return true;
        if (EqualsNoCase(text, "False")) return false;
        const std::optional<double> value = ParseNumberText(text);
        if (!value) RaiseTypeMismatch();
        return *value != 0;
    }
    default: return ToDouble() != 0;
    }
}

std::string Variant::ToString() const {
    switch (Type()) {
    case VarType::Empty: return {};
    case VarType::Null: RaiseTypeMismatch("Invalid use of Null");
    case VarType::Boolean: return std::get<bool>(m_value) ? "True" : "False";
    case VarType::Int16: return std::to_string(std::get<int16_t>(m_value));
    case VarType::Int32: return std::to_string(std::get<int32_t>(m_value));
    case VarType::Double: return DoubleText(std::get<double>(m_value));
    // Uses the fixed ISO form, not the regional formats.
    case VarType::Date: return std::get<DateTime>(m_value).ToIso();
    case VarType::String: return std::get<std::string>(m_value);
    case VarType::Object: break;
    }
    RaiseTypeMismatch();
}

DateTime Variant::ToDate() const {
    switch (Type()) {
    case VarType::Date: return std::get<DateTime>(m_value);
    case VarType::String: {
        // Text must be an ISO date: the text "25569" raises, while the number 25569 becomes
        // 1970-01-01.
        const std::optional<DateTime> value = DateTime::FromIso(std::get<std::string>(m_value));
        if (!value) RaiseTypeMismatch();
        return *value;
    }
    case VarType::Null:
    case VarType::Object: RaiseTypeMismatch(Type() == VarType::Null ? "Invalid use of Null" : "Type mismatch");
    // Empty counts as serial 0, which is 1899-12-30.
    default: return DateFromSerial(ToDouble());
    }
}

DispatchPtr Variant::ToObject() const {
    if (Type() == VarType::Object) {
        // An Object variant holding a null pointer falls through to the same error as a value that
        // is no object.
        if (DispatchPtr object = std::get<DispatchPtr>(m_value)) return object;
    }
    throw ComError(kErrObjectRequired, "Object required");
}

// Compares without conversion, so an Int16 1 and an Int32 1 are not equal.
bool operator==(const Variant& a, const Variant& b) { return a.m_value == b.m_value; }

}  // namespace tolva
