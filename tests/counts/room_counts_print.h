#pragma once
// How the counts read in a failed expectation.
#include <ostream>

#include "common/room_counts.h"

namespace tolva {

inline std::ostream& operator<<(std::ostream& out, const RoomCounts& c) {
    return out << "{threads " << c.lngThreads << ", replies " << c.lngReplies << ", waiting threads "
               << c.lngWaitingThreads << ", waiting replies " << c.lngWaitingReplies << "}";
}

}  // namespace tolva
