/*
 * Reads a file room's place and counts from the database and turns stored sizes and web addresses
 * into text a page can print. ReadFileRoom, IsEntryOfRoom and ListedEntryCount work on a
 * connection the caller opens and closes, while the other functions only handle text. ReadFileRoom
 * comes first in a handler, since its result says whether the room counts and whether the forum is
 * moderated, which ListedEntryCount has to be told. IsSafeLinkAddress decides whether an address
 * becomes a link, and LinkAddress then shapes it for the href.
 */
#include "forum/library/file_room.h"

#include <cmath>

#include "common/room_counts.h"
#include "forum/shell/text_helpers.h"

namespace tolva::library {

using data::ConnectionPtr;
using data::Recordset;

FileRoomPlace ReadFileRoom(const ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom) {
    FileRoomPlace place;
    Recordset rs;
    rs.Open("SELECT FORUM.ID_FORUM_STATUS, FORUM.MODERATOR FROM FORUM_ROOM, ROOM, FORUM"
            " WHERE FORUM_ROOM.ID_ROOM = " + std::to_string(lngIdRoom) +
                " AND FORUM_ROOM.ID_FORUM = " + std::to_string(lngIdForum) +
                " AND ROOM.ID_ROOM = FORUM_ROOM.ID_ROOM AND ROOM.ID_TYPE_ROOM = " + std::to_string(kFileRoomType) +
                " AND FORUM.ID_FORUM = FORUM_ROOM.ID_FORUM",
            connection, data::CursorType::ForwardOnly, data::LockType::ReadOnly);
    if (!rs.EOF_()) {
        place.blnFound = true;
        place.lngStatus = IntOrZeroNoThrow(rs["ID_FORUM_STATUS"]);
        const std::string strModerator = TextOf(rs["MODERATOR"]);
        // A moderator of blanks alone leaves the field empty, so Moderated() stays false; any
        // other value is kept untrimmed.
        if (!TrimBlanks(strModerator).empty()) place.strModerator = strModerator;
    }
    rs.Close();
    return place;
}

bool IsEntryOfRoom(const ConnectionPtr& connection, int32_t lngIdRoom, int32_t lngIdLink) {
    return IntOrZero(connection->Scalar("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_ROOM = " + std::to_string(lngIdRoom) +
                                        " AND ID_LINK = " + std::to_string(lngIdLink))) > 0;
}

std::string SizeText(const Variant& bytes) {
    if (bytes.IsNull() || bytes.IsEmpty()) return {};
    double size = 0;
    try {
        size = bytes.ToDouble();
    } catch (const std::exception&) {
        return {};
    }
    if (size <= 0) return "0";
    const double kilobytes = size / 1024.0;
    if (kilobytes <= 1) return "1";
    // Rounds down: 2560 bytes are 2.5 kilobytes and give "2", and 1536 bytes give "1".
    return std::to_string(static_cast<int64_t>(std::floor(kilobytes)));
}

int64_t ListedEntryCount(const ConnectionPtr& connection, int32_t lngIdRoom, bool blnModerated) {
    return ReadRoomCounts(*connection, lngIdRoom).ShownThreads(blnModerated);
}

}  // namespace tolva::library

namespace tolva::library {

bool IsSafeLinkAddress(std::string_view strAddress) {
    std::string address;
    for (char c : strAddress) {
        if (c == '\t' || c == '\n' || c == '\r') continue;
        // Applies only until the first kept character; a blank further in stays part of the
        // address.
        if (address.empty() && static_cast<unsigned char>(c) <= 0x20) continue;
        address += c;
    }
    const size_t colon = address.find(':');
    const size_t pathStart = address.find_first_of("/?#\\");
    // A colon after a slash, question mark or hash belongs to the path, not to a scheme: in
    // "a/b:c" the slash is at 1 and the colon at 3, so the address is relative.
    if (colon == std::string::npos || (pathStart != std::string::npos && pathStart < colon)) return true;
    const std::string scheme = UpperAscii(address.substr(0, colon));
    return scheme == "HTTP" || scheme == "HTTPS" || scheme == "FTP" || scheme == "MAILTO";
}

}  // namespace tolva::library

namespace tolva::library {

std::string LinkAddress(std::string_view strAddress) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : strAddress) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') {
            out += '%';
            // Two hex digits, high half first: byte 0xE9 gives 14 and 9, so "%E9". A percent sign
            // is not in the test above, so a typed "%20" is not encoded twice.
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace tolva::library
