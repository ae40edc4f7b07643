// The entry handler: records the signed-in user, checks the forum and
// answers with the main frameset.
#include <functional>

#include "forum/shell/tolva_forum.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

Variant TextOrNull(const std::string& text) {
    return IsBlank(text) ? Variant::Null() : Variant(text);
}

const char* const kUserLookup =
    "SELECT ID_USER, USERNAME, LASTNAME, FIRSTNAME, EMAIL FROM USERS WHERE USERNAME = ?";

// Two first visits of one name at the same moment store one row (D23): the
// id is taken under the database's lock, and the name is looked up again
// under that lock before a row is added.
int32_t RecordUser(const ConnectionPtr& connection, const std::string& strUserName,
                          const std::string& strFirstName, const std::string& strLastName,
                          const std::string& strEmail,
                          const std::function<int32_t()>& nextId) {
    int32_t lngIdUser = 0;
    {
        Recordset rs;
        rs.Open(kUserLookup, connection, CursorType::Keyset, LockType::Optimistic, {Variant(strUserName)});
        if (!rs.EOF_()) {
            lngIdUser = rs["ID_USER"].ToInt32();
            try {
                rs.Fields("EMAIL").SetValue(TextOrNull(strEmail));
                rs.Update();
            } catch (const std::exception&) {
            }
            rs.Close();
            return lngIdUser;
        }
        rs.Close();
    }

    try {
        lngIdUser = nextId();
        Recordset rs;
        rs.Open(kUserLookup, connection, CursorType::Keyset, LockType::Optimistic, {Variant(strUserName)});
        if (rs.EOF_()) {
            rs.AddNew();
            rs.Fields("ID_USER").SetValue(Variant(lngIdUser));
            rs.Fields("USERNAME").SetValue(Variant(strUserName));
            rs.Fields("FIRSTNAME").SetValue(TextOrNull(strFirstName));
            rs.Fields("LASTNAME").SetValue(TextOrNull(strLastName));
        } else {
            lngIdUser = rs["ID_USER"].ToInt32();
        }
        rs.Fields("EMAIL").SetValue(TextOrNull(strEmail));
        rs.Update();
        rs.Close();
        connection->CommitTrans();
    } catch (const std::exception&) {
        if (connection->InTransaction()) {
            try {
                connection->RollbackTrans();
            } catch (const std::exception&) {
            }
        }
    }
    return lngIdUser;
}

}  // namespace

void TolvaForum::ShowForumEntry() {
    ConnectionPtr connection;
    try {
        OpenConnection(connection);
    } catch (const std::exception&) {
        ShowError(Label("1"));
        return;
    }

    int32_t lngIdUser = -1;
    if (!IsBlank(m_strUSERNAME)) {
        try {
            lngIdUser = RecordUser(connection, m_strUSERNAME, m_strFirstName, m_strLastName, m_strEmail,
                                   [&] { return NextId(connection, "USERS", "ID_USER"); });
        } catch (const std::exception&) {
            lngIdUser = 0;
        }
    }

    bool blnErrorShown = false;
    try {
        blnErrorShown = CheckForumStatus(connection, m_lngIdForum);
    } catch (const std::exception&) {
        blnErrorShown = false;
    }
    connection->Close();

    if (blnErrorShown) return;
    ShowMainFrameset(lngIdUser);
}

bool TolvaForum::CheckForumStatus(const ConnectionPtr& connection, int32_t lngIdForum) {
    Recordset rs;
    rs.Open("SELECT ID_FORUM, ID_FORUM_STATUS FROM FORUM WHERE ID_FORUM=" + std::to_string(lngIdForum), connection,
            CursorType::Static, LockType::ReadOnly);
    if (rs.EOF_()) {
        rs.Close();
        ShowError(Label("10"));
        return true;
    }
    const Variant status = rs["ID_FORUM_STATUS"];
    rs.Close();
    if (!status.IsNull() && status.ToInt32() == 1) {
        ShowError(Label("12"));
        return true;
    }
    return false;
}

}  // namespace tolva
