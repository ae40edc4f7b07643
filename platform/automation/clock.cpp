/*
 * Supplies the local time and zone from a replaceable clock, or from the system's zone rules where
 * a clock function is empty. Readers copy the shared clock under its mutex and call the copy after
 * the lock is released, so a clock function may itself call SetClock without deadlock.
 */
#include "platform/automation/clock.h"

#include <ctime>
#include <mutex>

namespace tolva {
namespace {

std::mutex g_clockMutex;
Clock g_clock;

Clock CurrentClock() {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    return g_clock;
}

struct tm LocalParts(time_t now) {
    struct tm parts {};
    localtime_r(&now, &parts);
    return parts;
}

int64_t SystemLocalSeconds() {
    const time_t now = std::time(nullptr);
    const struct tm parts = LocalParts(now);
    return static_cast<int64_t>(now) + parts.tm_gmtoff;
}

TimeZoneInfo SystemZone() {
    const struct tm parts = LocalParts(std::time(nullptr));
    TimeZoneInfo zone;
    zone.daylightInForce = parts.tm_isdst > 0;
    // With tm_gmtoff -14400 and daylight saving in force, the bias becomes 240 + 60 = 300.
    zone.daylightBias = zone.daylightInForce ? -60 : 0;
    // The offset in force includes daylight saving; the bias is the standard part.
    zone.bias = static_cast<int32_t>(-(parts.tm_gmtoff / 60)) - zone.daylightBias;
    return zone;
}

}  // namespace

void SetClock(Clock clock) {
    std::lock_guard<std::mutex> lock(g_clockMutex);
    g_clock = std::move(clock);
}

int64_t LocalNowSeconds() {
    const Clock clock = CurrentClock();
    return clock.localSeconds ? clock.localSeconds() : SystemLocalSeconds();
}

TimeZoneInfo GetTimeZoneInformation() {
    const Clock clock = CurrentClock();
    return clock.zone ? clock.zone() : SystemZone();
}

}  // namespace tolva
