#pragma once
// Header values and command arguments of an outgoing mail.
#include <string>

namespace tolva {

// The value without any CR or LF, so that it can add no header line and no
// SMTP command.
std::string RemoveLineBreaks(const std::string& value);

// An unstructured header value (a subject): as it stands when it is short
// printable ASCII, else as RFC 2047 encoded words (=?utf-8?B?...?=) folded
// onto continuation lines. Line breaks are removed first.
std::string EncodeHeaderText(const std::string& value);

// A mailbox for From or To: the display name, a blank and "<address>". The
// name is written as it stands when it is plain ASCII, quoted when it holds
// characters that would split the address, encoded when it is not ASCII;
// an empty name leaves just the blank.
std::string FormatMailbox(const std::string& name, const std::string& address);

}  // namespace tolva
