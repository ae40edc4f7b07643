// Mail date from the server's local clock and time zone.
#include "forum/mail/mail_date.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/automation/clock.h"

namespace tolva {

std::string GetMailDate() {
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

    // The clock gives local wall-clock seconds, so the civil fields are read
    // as if they were UTC.
    const time_t local = static_cast<time_t>(LocalNowSeconds());
    std::tm fields{};
    if (gmtime_r(&local, &fields) == nullptr) return {};

    const TimeZoneInfo zone = GetTimeZoneInformation();
    const int32_t westMinutes = zone.bias + (zone.daylightInForce ? zone.daylightBias : 0);
    // RFC 5322 wants a signed zone with its real minutes, "+0000" at UTC, and
    // the time in 24 hours whatever format the server shows times in.
    const int32_t eastMinutes = -westMinutes;
    const char sign = eastMinutes < 0 ? '-' : '+';
    const int32_t magnitude = std::abs(eastMinutes);

    char text[64];
    std::snprintf(text, sizeof text, "%s, %d %s %04d %02d:%02d:%02d %c%02d%02d", kWeekdays[fields.tm_wday % 7],
                  fields.tm_mday, kMonths[fields.tm_mon % 12], fields.tm_year + 1900, fields.tm_hour,
                  fields.tm_min, fields.tm_sec, sign, (magnitude / 60) % 100, magnitude % 60);
    return text;
}

}  // namespace tolva
