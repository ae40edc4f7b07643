#pragma once
// The value of a mail's Date header.
#include <string>

namespace tolva {

// The server's current local time in the form of RFC 5322, such as
// "Sun, 5 Jan 2003 09:05:07 +0100", from the clock of platform/automation.
std::string GetMailDate();

}  // namespace tolva
