#pragma once
// The server's regional "short date" and "short time" formats, settings of the server so that output is the same on every machine: strftime
// patterns set once from the configuration, so output is the same everywhere.
#include <string>

#include "platform/automation/variant.h"

namespace tolva {

void SetRegionalFormats(std::string shortDate, std::string shortTime);  // defaults "%m/%d/%Y", "%H:%M:%S"
std::string FormatShortDate(DateTime when);
std::string FormatShortTime(DateTime when);
std::string FormatShortDateTime(DateTime when);   // date, a blank, time

}  // namespace tolva
