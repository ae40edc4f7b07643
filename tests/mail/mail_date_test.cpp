/*
 * Checks the date text that GetMailDate() builds from the installed clock. Each case installs two
 * functions with SetClock(), one for the local time in seconds and one for the time zone, and
 * compares the whole string. Clock and regional formats outlive a single test, so the fixture
 * resets both after each one.
 */
#include "forum/mail/mail_date.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/automation/clock.h"
#include "platform/automation/regional.h"

namespace tolva {
namespace {

// timegm() reads the fields as UTC, so the result is the wall-clock time counted as seconds,
// whatever zone the test machine is in.
int64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

class MailDate : public ::testing::Test {
protected:
    void TearDown() override {
        SetClock({});
        SetRegionalFormats("%m/%d/%Y", "%H:%M:%S");
    }
};

TEST_F(MailDate, Rfc5322FormWithTheZone) {
    struct Case {
        int64_t local;
        TimeZoneInfo zone;
        const char* expected;
    };
    const int64_t sunday = LocalSeconds(2003, 1, 5, 9, 5, 7);
    // The bias is in minutes and is what must be added to local time to reach UTC, so its sign is
    // the reverse of the printed one: -330 gives +0530. With daylight time in force, 300 + -60 =
    // 240 gives -0400.
    const Case cases[] = {
        {sunday, {-60, 0, false}, "Sun, 5 Jan 2003 09:05:07 +0100"},
        {sunday, {300, 0, false}, "Sun, 5 Jan 2003 09:05:07 -0500"},
        {sunday, {-330, 0, false}, "Sun, 5 Jan 2003 09:05:07 +0530"},
        {sunday, {0, 0, false}, "Sun, 5 Jan 2003 09:05:07 +0000"},
        // Daylight time adds its bias only while it is in force.
        {sunday, {-60, -60, true}, "Sun, 5 Jan 2003 09:05:07 +0200"},
        {sunday, {-60, -60, false}, "Sun, 5 Jan 2003 09:05:07 +0100"},
        {sunday, {300, -60, true}, "Sun, 5 Jan 2003 09:05:07 -0400"},
        // Zones with minutes that are not half hours, and west of UTC by a half.
        {sunday, {-345, 0, false}, "Sun, 5 Jan 2003 09:05:07 +0545"},
        {sunday, {210, 0, false}, "Sun, 5 Jan 2003 09:05:07 -0330"},
        {LocalSeconds(2024, 2, 29, 23, 59, 59), {0, 0, false}, "Thu, 29 Feb 2024 23:59:59 +0000"},
        {LocalSeconds(1999, 12, 31, 0, 0, 0), {-60, 0, false}, "Fri, 31 Dec 1999 00:00:00 +0100"},
        {LocalSeconds(2010, 10, 16, 14, 30, 0), {-60, 0, false}, "Sat, 16 Oct 2010 14:30:00 +0100"},
    };
    for (const auto& c : cases) {
        // The clock keeps its functions beyond this statement, so they capture copies rather than
        // references to the loop's case.
        const TimeZoneInfo zone = c.zone;
        const int64_t local = c.local;
        SetClock({[local] { return local; }, [zone] { return zone; }});
        EXPECT_EQ(GetMailDate(), c.expected);
    }
}

TEST_F(MailDate, HoursAreIn24HoursWhateverTheRegionalFormat) {
    // With this 12-hour format in use, 21:05 would read 09:05 PM; the mail must still say
    // 21:05:07.
    SetRegionalFormats("%d.%m.%Y", "%I:%M %p");
    const int64_t afternoon = LocalSeconds(2003, 1, 5, 21, 5, 7);
    SetClock({[afternoon] { return afternoon; }, [] { return TimeZoneInfo{-60, 0, false}; }});
    EXPECT_EQ(GetMailDate(), "Sun, 5 Jan 2003 21:05:07 +0100");
}

}  // namespace
}  // namespace tolva
