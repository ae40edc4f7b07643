#pragma once
// Errors that cross from a component (or the stand-ins) to the page.
// A page sees them as script errors carrying the number and description.
#include <cstdint>
#include <stdexcept>
#include <string>

namespace tolva {

// The page engine's run-time error numbers that the components rely on.
inline constexpr int32_t kErrOverflow = static_cast<int32_t>(0x800A0006);         // 6
inline constexpr int32_t kErrTypeMismatch = static_cast<int32_t>(0x800A000D);     // 13
inline constexpr int32_t kErrInvalidCall = static_cast<int32_t>(0x800A0005);      // 5
inline constexpr int32_t kErrObjectRequired = static_cast<int32_t>(0x800A01A8);   // 424
inline constexpr int32_t kErrMemberNotFound = static_cast<int32_t>(0x800A01B6);   // 438
inline constexpr int32_t kErrCannotCreate = static_cast<int32_t>(0x800A01AD);     // 429
inline constexpr int32_t kErrWrongArgCount = static_cast<int32_t>(0x800A01C2);    // 450
inline constexpr int32_t kErrFail = static_cast<int32_t>(0x80004005);             // unspecified
// Errors raised by a component for its own reasons: 0x80040000 + code.
inline constexpr int32_t kErrObjectBase = static_cast<int32_t>(0x80040000);

class ComError : public std::runtime_error {
public:
    ComError(int32_t number, std::string description, std::string source = {})
        : std::runtime_error(description), m_lngNumber(number),
          m_strDescription(std::move(description)), m_strSource(std::move(source)) {}
    // Out of line, so the type has one home and a throw from a component
    // library is caught by its type in the host.
    ~ComError() override;
    int32_t Number() const noexcept { return m_lngNumber; }
    const std::string& Description() const noexcept { return m_strDescription; }
    const std::string& Source() const noexcept { return m_strSource; }

private:
    int32_t m_lngNumber;
    std::string m_strDescription;
    std::string m_strSource;
};

[[noreturn]] void RaiseTypeMismatch(const std::string& what = "Type mismatch");
[[noreturn]] void RaiseOverflow(const std::string& what = "Overflow");

}  // namespace tolva
