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

    int32_t lngIdUser = -1;
    if (!IsBlank(m_strUSERNAME)) {
        try {
            lngIdUser = SignedInUserId(connection);
        } catch (const std::exception&) {
            lngIdUser = 0;
        }
    }

    bool blnErrorShown = false;
    std::optional<std::string> strTitle;
    try {
        blnErrorShown = CheckForumStatus(connection, m_lngIdForum, strTitle);
    } catch (const std::exception&) {
        blnErrorShown = false;
    }
    connection->Close();

    if (blnErrorShown) return;
    ShowMainFrameset(lngIdUser, strTitle);
}

bool TolvaForum::CheckForumStatus(const ConnectionPtr& connection, int32_t lngIdForum,
                                  std::optional<std::string>& strTitle) {
    Recordset rs;
    rs.Open("SELECT ID_FORUM, ID_FORUM_STATUS, TITLE FROM FORUM WHERE ID_FORUM=" + std::to_string(lngIdForum),
            connection, CursorType::Static, LockType::ReadOnly);
    if (rs.EOF_()) {
        rs.Close();
        ShowError(Label("10"));
        return true;
    }
    const Variant status = rs["ID_FORUM_STATUS"];
    const Variant title = rs["TITLE"];
    strTitle = title.IsNull() ? std::string() : title.ToString();
    rs.Close();
    if (!status.IsNull() && status.ToInt32() == 1) {
        ShowError(Label("12"));
        return true;
    }
    return false;
}

}  // namespace tolva
