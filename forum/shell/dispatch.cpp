// ShowForum: the request field QUERY names the handler, compared exactly
// (letter case counts, no blank trimmed); any other value, or none, runs the
// entry handler. A handler is listed here once its file is built.
#include <string_view>

#include "forum/shell/tolva_forum.h"

namespace tolva {

namespace {

struct DispatchEntry {
    std::string_view strQUERY;
    void (TolvaForum::*handler)();
};

}  // namespace

void TolvaForum::ShowForum() {
    static constexpr DispatchEntry kDispatchTable[] = {
        {"SET_ROOM", &TolvaForum::SetRoom},                        // forum/rooms/set_room.cpp
        {"FORUM_MSG_PARAM", &TolvaForum::ShowMessageParamFrame},   // forum/rooms/message_param_frame.cpp
        {"FORUM_MSG_LIST", &TolvaForum::ShowMessageList},          // forum/discussion/message_list.cpp
        {"FORUM_MSG_DISPLAY", &TolvaForum::ShowMessage},           // forum/discussion/message.cpp
        {"FORUM_MSG_NEW", &TolvaForum::AddMessage},                // forum/discussion/add_message.cpp
        {"FORUM_MSG_DEL", &TolvaForum::DeleteMessage},             // forum/discussion/delete_message.cpp
        {"FORUM_DOWNLOAD", &TolvaForum::DownloadLinkFile},         // forum/library/download_link_file.cpp
        {"FORUM_LINK_PARAM", &TolvaForum::ShowLinkParamFrame},     // forum/rooms/link_param_frame.cpp
        {"FORUM_LINK_LIST", &TolvaForum::ShowLinkList},            // forum/library/link_list.cpp
        {"FORUM_LINK_DISPLAY", &TolvaForum::ShowLink},             // forum/library/link_display.cpp
        {"FORUM_LINK_NEW", &TolvaForum::AddLink},                  // forum/library/add_link.cpp
        {"FORUM_LINK_DEL", &TolvaForum::DeleteLink},               // forum/library/delete_link.cpp
    };

    const std::optional<std::string> strQUERY = RequestFieldIfPresent("QUERY");
    if (strQUERY) {
        for (const DispatchEntry& entry : kDispatchTable) {
            if (entry.strQUERY == *strQUERY) {
                (this->*entry.handler)();
                return;
            }
        }
    }
    ShowForumEntry();
}

}  // namespace tolva
