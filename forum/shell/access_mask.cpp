/*
 * Turns mask text into a whole 32-bit number and falls back to the guest mask when it cannot.
 */
#include "forum/shell/access_mask.h"

#include <cmath>

#include "platform/automation/number_text.h"

namespace tolva {

int32_t ReadAccessMask(std::string_view strAccessMask) {
    const std::optional<double> number = ParseNumberText(strAccessMask);
    // 2.5 floors to 2, so it is refused.
    if (!number || *number != std::floor(*number) || *number < INT32_MIN || *number > INT32_MAX) return kGuestMask;
    return static_cast<int32_t>(*number);
}

}  // namespace tolva
