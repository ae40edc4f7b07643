// Shared database look-ups of the forum handlers. Ids enter SQL as decimal
// digits of 32-bit numbers, so no request text reaches the SQL through here.
#include <optional>
#include <string>

#include "common/column_text.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

// Copies the current row into a dictionary keyed by column name, so the values can be used after
// the recordset is closed. The recordset must stand on a row: callers test EOF_ first.
std::shared_ptr<Dictionary> RowFieldSet(Recordset& rs) {
    auto fields = std::make_shared<Dictionary>();
    for (int i = 0; i < rs.FieldCount(); ++i) {
        fields->Set(rs.Fields(i).Name(), rs.Fields(i).Value());
    }
    return fields;
}

// Used for writing, so it names the columns that a new row fills in. The user name is bound as a
// parameter because, unlike the ids, it is free text.
const char* const kUserLookup =
    "SELECT ID_USER, USERNAME, LASTNAME, FIRSTNAME, EMAIL FROM USERS WHERE USERNAME = ?";
// Reads just the two columns needed to tell that nothing has changed.
const char* const kKnownUserRead = "SELECT ID_USER, EMAIL FROM USERS WHERE USERNAME = ?";

}  // namespace

// Lets the exception through when the database cannot be reached. The pointer is already set by
// then, so callers must judge success by the exception and not by a null test.
void TolvaForum::OpenConnection(ConnectionPtr& connection) {
    connection = data::Connection::Create();
    connection->Open(m_strConnectString);
}

// The form for page handlers: on failure the error page has been written and the caller only has
// to return.
bool TolvaForum::OpenConnectionOrShowError(ConnectionPtr& connection) {
    try {
        OpenConnection(connection);
        return true;
    } catch (const std::exception&) {
        ShowError(Label("1"));
        return false;
    }
}

// Every page of a signed-in member passes here. A known member whose
// address is unchanged costs one plain read: a cursor open for update would
// look up the table's key columns on every page, and a write would take the
// write lock and a flush. Nothing is kept between pages, so a changed row
// shows on the next page on every host.
//
// Two first visits of one name at the same moment store one row: the
// id is taken under the database's lock, and the name is looked up again
// under that lock before a row is added.
int32_t TolvaForum::SignedInUserId(const ConnectionPtr& connection) {
    // Prepared by the same TextOrNull that makes the stored value, so the comparisons below
    // compare like with like.
    const Variant email = TextOrNull(m_strEmail);
    {
        Recordset rs;
        rs.Open(kKnownUserRead, connection, CursorType::ForwardOnly, LockType::ReadOnly, {Variant(m_strUSERNAME)});
        const bool blnKnown = !rs.EOF_();
        const int32_t lngIdUser = blnKnown ? rs["ID_USER"].ToInt32() : 0;
        // The && keeps EMAIL from being read when there is no row.
        const bool blnSameEmail = blnKnown && rs["EMAIL"] == email;
        // Closed before any write begins, so the plain read does not stay open beside the update.
        rs.Close();
        if (blnSameEmail) return lngIdUser;
        if (blnKnown) {
            // A failed update is swallowed because the id is valid without it. The stored address
            // still differs, so the next page tries again.
            try {
                Recordset update;
                update.Open(kUserLookup, connection, CursorType::Keyset, LockType::Optimistic,
                            {Variant(m_strUSERNAME)});
                // Looks a second time: if another page has stored the same address since the first
                // read, nothing is written.
                if (!update.EOF_() && !(update["EMAIL"] == email)) {
                    update.Fields("EMAIL").SetValue(email);
                    update.Update();
                }
                update.Close();
            } catch (const std::exception&) {
            }
            return lngIdUser;
        }
    }
    try {
        // Must come before the look-up below, since it takes the lock that makes that look-up
        // reliable. Swapped round, two first visits could both find no row and both add one.
        int32_t lngIdUser = NextId(connection, "USERS", "ID_USER");
        Recordset rs;
        // Suppose two visits of one new name arrive together. The first draws id 12 and commits
        // its row; the second, held back by the lock, then finds that row, drops the id it drew
        // and returns 12.
        rs.Open(kUserLookup, connection, CursorType::Keyset, LockType::Optimistic, {Variant(m_strUSERNAME)});
        if (rs.EOF_()) {
            rs.AddNew();
            rs.Fields("ID_USER").SetValue(Variant(lngIdUser));
            rs.Fields("USERNAME").SetValue(Variant(m_strUSERNAME));
            rs.Fields("FIRSTNAME").SetValue(TextOrNull(m_strFirstName));
            rs.Fields("LASTNAME").SetValue(TextOrNull(m_strLastName));
        } else {
            lngIdUser = rs["ID_USER"].ToInt32();
        }
        // Written in both branches: a new row needs the address, and a row found under the lock
        // may hold another one.
        rs.Fields("EMAIL").SetValue(TextOrNull(m_strEmail));
        rs.Update();
        rs.Close();
        connection->CommitTrans();
        return lngIdUser;
    } catch (const std::exception&) {
        // NextId may have thrown before a transaction was open, so the rollback is tried only when
        // there is one to end.
        if (connection->InTransaction()) {
            try {
                connection->RollbackTrans();
            } catch (const std::exception&) {
            }
        }
        // Zero reports that no id could be had; KnownUserId uses -1 for its own negative answer,
        // so the two results must not be tested alike.
        return 0;
    }
}

// Looks the user up without ever adding a row. An empty name is answered with -1 without touching
// the database.
int32_t TolvaForum::KnownUserId(const ConnectionPtr& connection) {
    if (m_strUSERNAME.empty()) return -1;
    const Variant user = connection->Scalar("SELECT ID_USER FROM USERS WHERE USERNAME = ?", {Variant(m_strUSERNAME)});
    return user.IsNull() || user.IsEmpty() ? -1 : user.ToInt32();
}

int32_t TolvaForum::DeclaredTextLength(const ConnectionPtr& connection, const std::string& strTable,
                                       const std::string& strColumn) {
    // The tolva:: prefix is needed: inside the class the member's own name hides the free
    // function.
    return tolva::DeclaredTextLength(connection, m_strConnectString, strTable, strColumn);
}

// The lock outlasts this call. The caller must end with CommitTrans or RollbackTrans, as
// SignedInUserId does.
int32_t TolvaForum::NextId(const ConnectionPtr& connection, const std::string& strTable, const std::string& strColumn) {
    return connection->LockAndNextId(strTable, strColumn);
}

// Returns a null pointer when there is no such message, so callers must test it before reading a
// field. Database errors are not caught here.
std::shared_ptr<Dictionary> TolvaForum::GetMessageFields(const ConnectionPtr& connection, int32_t lngIdMessage) {
    Recordset rs;
    rs.Open("SELECT * FROM MESSAGE   WHERE ID_MESSAGE=" + std::to_string(lngIdMessage), connection);
    std::shared_ptr<Dictionary> fields;
    if (!rs.EOF_()) fields = RowFieldSet(rs);
    rs.Close();
    return fields;
}

std::shared_ptr<Dictionary> TolvaForum::GetAuthorFields(const ConnectionPtr& connection, const std::string& strKind,
                                                        int32_t lngId) {
    std::string sql;
    // Only "MSG", in upper or lower case, selects the message table; every other kind is looked up
    // as a link.
    if (UpperAscii(strKind) == "MSG") {
        sql = "SELECT ID_USER, USERNAME, LASTNAME, FIRSTNAME, EMAIL   FROM USERS, MESSAGE "
              " WHERE USERS.ID_USER=MESSAGE.ID_AUTHOR    AND MESSAGE.ID_MESSAGE=" + std::to_string(lngId);
    } else {
        sql = "SELECT ID_USER, USERNAME, LASTNAME, FIRSTNAME, EMAIL   FROM USERS, LINK "
              " WHERE USERS.ID_USER=LINK.ID_AUTHOR    AND LINK.ID_LINK=" + std::to_string(lngId);
    }
    Recordset rs;
    rs.Open(sql, connection);
    std::shared_ptr<Dictionary> fields;
    if (!rs.EOF_()) fields = RowFieldSet(rs);
    rs.Close();
    return fields;
}

bool TolvaForum::IsNotificationOn(const ConnectionPtr& connection, int32_t lngIdMessage) {
    Recordset rs;
    rs.Open("SELECT NOTIFICATION   FROM MESSAGE  WHERE ID_MESSAGE=" + std::to_string(lngIdMessage), connection);
    bool blnOn = false;
    if (!rs.EOF_()) {
        const Variant value = rs["NOTIFICATION"];
        // Null means off, and so does "N" in either case; "Y" turns it on.
        blnOn = !value.IsNull() && UpperAscii(value.ToString()) != "N";
    }
    rs.Close();
    return blnOn;
}

std::string TolvaForum::GetForumModerator(const ConnectionPtr& connection, int32_t lngIdForum) {
    Recordset rs;
    rs.Open("SELECT ID_FORUM, MODERATOR  FROM FORUM WHERE ID_FORUM=" + std::to_string(lngIdForum), connection,
            CursorType::Static);
    std::string strModerator;
    if (!rs.EOF_()) {
        const Variant value = rs["MODERATOR"];
        // The trim serves only the test: a moderator made of blanks counts as none, but a real
        // value is returned with its spaces as stored.
        if (!value.IsNull() && !TrimBlanks(value.ToString()).empty()) strModerator = value.ToString();
    }
    rs.Close();
    return strModerator;
}

// Reports only a failed connection through blnFailed. A missing forum, a null title and a failed
// query all give an empty title with the flag false, and no error page is shown.
std::string TolvaForum::ReadForumTitle(int32_t lngIdForum, bool& blnFailed) {
    blnFailed = false;
    ConnectionPtr connection;
    try {
        OpenConnection(connection);
    } catch (const std::exception&) {
        blnFailed = true;
        return {};
    }
    std::string strTitle;
    try {
        Recordset rs;
        rs.Open("SELECT ID_FORUM, TITLE FROM FORUM  WHERE  ID_FORUM = " + std::to_string(lngIdForum), connection);
        if (!rs.EOF_()) {
            const Variant value = rs["TITLE"];
            if (!value.IsNull()) strTitle = value.ToString();
        }
        rs.Close();
    } catch (const std::exception&) {
        // Close can throw after the title was read, so a value from a failed query is thrown away.
        strTitle.clear();
    }
    connection->Close();
    return strTitle;
}

// Adds the error page to ReadForumTitle; callers that must not write to the page use that one
// directly.
std::string TolvaForum::GetForumTitle(int32_t lngIdForum) {
    bool blnFailed = false;
    std::string strTitle = ReadForumTitle(lngIdForum, blnFailed);
    if (blnFailed) ShowError(Label("1"));
    return strTitle;
}

std::string TolvaForum::GetTemplatePath(int32_t lngIdForum) {
    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return {};
    std::string strPath;
    try {
        Recordset rs;
        rs.Open("SELECT PATH FROM TEMPLATE, FORUM  WHERE  FORUM.ID_FORUM = " + std::to_string(lngIdForum) +
                    "   AND  FORUM.ID_TEMPLATE = TEMPLATE.ID_TEMPLATE",
                connection);
        if (!rs.EOF_()) {
            // The administration accepts a path with or without its leading
            // "/"; a second one would make the mailed address another page.
            const Variant value = rs["PATH"];
            const std::string strStored = value.IsNull() ? std::string() : value.ToString();
            // "mail/new" becomes "/mail/new" and "/mail/new" stays as it is. A null or empty path
            // becomes "/", while a forum without a template row leaves the result empty.
            strPath = strStored.starts_with('/') ? strStored : "/" + strStored;
        }
        rs.Close();
    } catch (const std::exception&) {
        strPath.clear();
    }
    connection->Close();
    return strPath;
}

}  // namespace tolva
