#pragma once
// The access masks the hosting page hands the forum. A mask is compared as a
// whole, never tested bit by bit.
#include <cstdint>
#include <string_view>

namespace tolva {

inline constexpr int32_t kGuestMask = INT32_MIN;      // hexadecimal 80000000: read only
inline constexpr int32_t kReaderMask = 0x20000000;    // may reply, never post a subject
inline constexpr int32_t kDeleteMask = 0x10000000;    // the only mask with Delete

// The guest mask as text, also forced on every anonymous visitor.
inline constexpr const char* kGuestAccessMask = "-2147483648";

// The access mask as the request sends it: a signed 32-bit decimal integer,
// compared as a whole. Anything else is the guest mask.
int32_t ReadAccessMask(std::string_view strAccessMask);

}  // namespace tolva
