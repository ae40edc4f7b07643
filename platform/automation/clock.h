#pragma once
// The server's local time and zone, replaceable by tests.
#include <cstdint>
#include <functional>

namespace tolva {

// Minutes to add to local time to get UTC (west positive), with the daylight
// part separately, as a system time-zone service reports them.
struct TimeZoneInfo { int32_t bias = 0; int32_t daylightBias = 0; bool daylightInForce = false; };

struct Clock {
    std::function<int64_t()> localSeconds;   // local wall clock, seconds since 1970-01-01 of local time
    std::function<TimeZoneInfo()> zone;
};
void SetClock(Clock clock);                  // empty functions restore the system's
int64_t LocalNowSeconds();
TimeZoneInfo GetTimeZoneInformation();       // from the system's TZ rules (localtime_r) unless a test clock is set

}  // namespace tolva
