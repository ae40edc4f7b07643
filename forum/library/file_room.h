#pragma once
// What the file room's handlers share: the room and forum a request names,
// checked against the rows (a room counts only as a file room of its own
// forum), the size shown in kilobytes, and the kept entry counts of a room.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/automation/variant.h"
#include "platform/data/data.h"

namespace tolva::library {

inline constexpr int32_t kFileRoomType = 2;
inline constexpr int32_t kInactiveForum = 1;
inline constexpr int32_t kClosedForum = 3;   // takes no new files or links

struct FileRoomPlace {
    bool blnFound = false;        // a file room of the request's forum
    int32_t lngStatus = 0;        // the forum's own status
    std::string strModerator;     // as stored; empty when the forum has none
    bool Moderated() const { return !strModerator.empty(); }
    bool Active() const { return blnFound && lngStatus != kInactiveForum; }
};

// The room as the rows place it: found only when it is a file room and its
// FORUM_ROOM row names lngIdForum. Raises when the rows cannot be read.
FileRoomPlace ReadFileRoom(const data::ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom);

// True when the entry has its ROOM_LINK row in that room: an attachment's
// LINK row, or an entry of another room, is not an entry here.
bool IsEntryOfRoom(const data::ConnectionPtr& connection, int32_t lngIdRoom, int32_t lngIdLink);

// "0" for 0 bytes, "1" up to 1024 bytes, else the whole kilobytes; "" for
// no size (a web link).
std::string SizeText(const Variant& bytes);

// The entries the list shows: every entry of the room, less the waiting
// ones in a moderated forum. Read from the kept counts.
int64_t ListedEntryCount(const data::ConnectionPtr& connection, int32_t lngIdRoom, bool blnModerated);

}  // namespace tolva::library

namespace tolva::library {

// A web address that may stand in an href: relative, or of the schemes
// http, https, ftp and mailto. The address is read as a browser reads it
// (tabs and line breaks dropped, leading blanks and controls skipped), so a
// scheme split by them is still seen.
bool IsSafeLinkAddress(std::string_view strAddress);

}  // namespace tolva::library

namespace tolva::library {

// A stored web address as an href value: kept as typed (its scheme, query
// and fragment work), with blanks, controls, quotes, angle brackets and
// bytes beyond ASCII percent-encoded; the caller encodes it for its attribute.
std::string LinkAddress(std::string_view strAddress);

// The longest description or address a post may store, in characters.
inline constexpr size_t kMaxEntryText = 255;

}  // namespace tolva::library
