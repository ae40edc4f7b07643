/*
 * Formats dates and times by two process-wide strftime patterns, which SetRegionalFormats replaces
 * together under one mutex. Each formatter copies its pattern inside the lock and formats outside
 * it.
 */
#include "platform/automation/regional.h"

#include <mutex>

namespace tolva {
namespace {

std::mutex g_formatMutex;
std::string g_shortDate = "%m/%d/%Y";
std::string g_shortTime = "%H:%M:%S";

}  // namespace

void SetRegionalFormats(std::string shortDate, std::string shortTime) {
    std::lock_guard<std::mutex> lock(g_formatMutex);
    g_shortDate = std::move(shortDate);
    g_shortTime = std::move(shortTime);
}

std::string FormatShortDate(DateTime when) {
    std::string pattern;
    {
        std::lock_guard<std::mutex> lock(g_formatMutex);
        // The private copy keeps the lock short and cannot change while Format is using it.
        pattern = g_shortDate;
    }
    return when.Format(pattern);
}

std::string FormatShortTime(DateTime when) {
    std::string pattern;
    {
        std::lock_guard<std::mutex> lock(g_formatMutex);
        pattern = g_shortTime;
    }
    return when.Format(pattern);
}

std::string FormatShortDateTime(DateTime when) { return FormatShortDate(when) + " " + FormatShortTime(when); }

}  // namespace tolva
