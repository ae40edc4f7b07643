// The entry handler: records the signed-in user, checks the forum and
// answers with the main frameset.
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

}  // namespace

void TolvaForum::ShowForumEntry() {
    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return;

    const bool blnMember = !IsBlank(m_strUSERNAME);
    std::optional<int32_t> lngIdKnownUser;
    std::optional<std::string> strTitle;
    // A forum that cannot be read shows the frameset, which reads its title again.
    ForumState state = ForumState::Open;
    try {
        state = ReadForumEntry(connection, m_lngIdForum, strTitle, lngIdKnownUser);
    } catch (const std::exception&) {
        state = ForumState::Open;
        strTitle.reset();
        lngIdKnownUser.reset();
    }

    // A first visit or a changed address is recorded, whatever the forum's state.
    int32_t lngIdUser = -1;
    if (blnMember && lngIdKnownUser) {
        lngIdUser = *lngIdKnownUser;
    } else if (blnMember) {
        try {
            lngIdUser = SignedInUserId(connection);
        } catch (const std::exception&) {
            lngIdUser = 0;
        }
    }
    connection->Close();

    if (state == ForumState::Missing) ShowError(Label("10"));
    else if (state == ForumState::Inactive) ShowError(Label("12"));
    else ShowMainFrameset(lngIdUser, strTitle);
}

TolvaForum::ForumState TolvaForum::ReadForumEntry(const ConnectionPtr& connection, int32_t lngIdForum,
                                                  std::optional<std::string>& strTitle,
                                                  std::optional<int32_t>& lngIdKnownUser) {
    const std::string strForum = std::to_string(lngIdForum);
    const bool blnMember = !IsBlank(m_strUSERNAME);
    Recordset rs;
    if (blnMember) {
        // USERNAME is unique: at most one row either way.
        rs.Open("SELECT F.ID_FORUM, F.ID_FORUM_STATUS, F.TITLE, U.ID_USER, U.EMAIL FROM FORUM F"
                " LEFT JOIN USERS U ON U.USERNAME = ? WHERE F.ID_FORUM=" + strForum,
                connection, CursorType::ForwardOnly, LockType::ReadOnly, {Variant(m_strUSERNAME)});
    } else {
        rs.Open("SELECT ID_FORUM, ID_FORUM_STATUS, TITLE FROM FORUM WHERE ID_FORUM=" + strForum, connection,
                CursorType::Static, LockType::ReadOnly);
    }
    if (rs.EOF_()) {
        rs.Close();
        return ForumState::Missing;
    }
    const Variant status = rs["ID_FORUM_STATUS"];
    const Variant title = rs["TITLE"];
    strTitle = title.IsNull() ? std::string() : title.ToString();
    if (blnMember) {
        const Variant user = rs["ID_USER"];
        if (!user.IsNull() && !user.IsEmpty() && rs["EMAIL"] == TextOrNull(m_strEmail)) lngIdKnownUser = user.ToInt32();
    }
    rs.Close();
    if (!status.IsNull() && status.ToInt32() == 1) return ForumState::Inactive;
    return ForumState::Open;
}

}  // namespace tolva
