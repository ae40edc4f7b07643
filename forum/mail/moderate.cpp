// Moderate: the moderation page approves or rejects a waiting message or
// file-room entry. Each failing step is skipped; at the end a failure of any
// of them is raised to the page, so the page never reports a lost step as done.
#include "common/failure_state.h"
#include "common/room_counts.h"
#include "forum/mail/person_fields.h"
#include "forum/mail/quoted_printable.h"
#include "forum/mail/tolva_mail.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

// A LINK id names a file-room entry only with its ROOM_LINK row; the row of a
// message's attachment is never moderated on its own.
bool IsRoomEntry(const ConnectionPtr& connection, int32_t lngIdLink) {
    // COUNT returns a row even when nothing matches, so an unknown id gives 0 and false. An entry
    // placed in several rooms counts as one too.
    return IntOrZero(connection->Scalar("SELECT COUNT(*) FROM ROOM_LINK WHERE ID_LINK=" + std::to_string(lngIdLink))) > 0;
}

}  // namespace

// The leading "::tolva::" is needed: inside the class the bare name finds this member first, and
// the call would recurse without end.
std::string TolvaForum::EncodeQuotedPrintable(const std::string& StringToEncode) const {
    return ::tolva::EncodeQuotedPrintable(StringToEncode);
}

// Moderate calls this when a delete reports that a stored file stayed in place, just before it
// marks kErrModerationFileKept.
void TolvaForum::WriteFileAlert() {
    Write("<HTML><SCRIPT>");
    Write("alert('" + ScriptLabel("14") + "');");
    Write("</SCRIPT></HTML>");
}

// Tells the author of the parent message about an approved reply. Each lookup has its own try, so
// one failure does not keep the others from running. True means that nothing went wrong, which
// includes the case where no notification is wanted; a failed lookup gives false even then.
bool TolvaForum::NotifyOnApproval(const ConnectionPtr& connection, int32_t lngIdReply, int32_t lngIdParent,
                                  const std::string& strSubject, const std::string& strBody) {
    bool blnFailed = false;
    std::shared_ptr<Dictionary> parentAuthor;
    std::shared_ptr<Dictionary> replyAuthor;
    try {
        parentAuthor = GetAuthorFields(connection, "MSG", lngIdParent);
    } catch (const std::exception&) {
        blnFailed = true;
    }
    try {
        replyAuthor = GetAuthorFields(connection, "MSG", lngIdReply);
    } catch (const std::exception&) {
        blnFailed = true;
    }
    bool blnNotify = false;
    try {
        blnNotify = IsNotificationOn(connection, lngIdParent);
    } catch (const std::exception&) {
        blnFailed = true;
    }
    if (!blnNotify) return !blnFailed;
    // Tested only after blnNotify, so a missing mail object counts as a failure just when a mail
    // was due.
    if (!m_objMAIL) return false;

    TolvaMail& mail = *m_objMAIL;
    mail.ServerAddress(m_strMailServerAddress);
    mail.ReplyTimeout(m_intMailServerTimeOut);
    if (HasAddress(replyAuthor)) mail.FromAddress(FieldText(replyAuthor, "EMAIL")); else blnFailed = true;
    mail.FromName(PersonName(replyAuthor));
    if (HasAddress(parentAuthor)) mail.ToAddress(FieldText(parentAuthor, "EMAIL")); else blnFailed = true;
    mail.ToName(PersonName(parentAuthor));
    // A configured subject or body wins. If it is empty, the reply's own text is used, which
    // Moderate read from the row while approving it.
    mail.SubjectText(m_strReplyNotificationSubject.empty() ? strSubject : m_strReplyNotificationSubject);
    mail.BodyText(m_strReplyNotificationBody.empty() ? strBody : m_strReplyNotificationBody);

    // The approval is already committed when this runs, so a failed mail changes only the alert
    // and the return value.
    if (mail.SendMail() != SendStatusSent) {
        Write("<script>alert('True-" + ScriptLabel("21") + ScriptStringText(PersonName(parentAuthor)) +
              ScriptLabel("22") + "');</script>");
        blnFailed = true;
    }
    return !blnFailed;
}

// Collects the caption and value pairs first and writes the table only after the connection is
// closed, so a read that fails leaves no half table on the page. False covers a failed connection,
// a failed read and an id without a row alike.
bool TolvaForum::ShowModerationItem(const std::string& strTYPE, int32_t lngID_ELEMENT) {
    ConnectionPtr connection;
    try {
        OpenConnection(connection);
    } catch (const std::exception&) {
        return false;
    }
    const bool blnMessage = strTYPE == "MSG";
    const std::string strId = std::to_string(lngID_ELEMENT);
    std::vector<std::pair<std::string, std::string>> rows;
    try {
        Recordset rs;
        if (blnMessage) {
            // The left joins keep a message visible when its author or room is gone; those fields
            // then come back as NULL.
            rs.Open("SELECT MESSAGE.SUBJECT, MESSAGE.BODY, MESSAGE.APPROVED, USERS.FIRSTNAME, USERS.LASTNAME, "
                    "USERS.EMAIL, FORUM.TITLE FROM MESSAGE LEFT JOIN USERS ON USERS.ID_USER = MESSAGE.ID_AUTHOR "
                    "LEFT JOIN ROOM_MESSAGE ON ROOM_MESSAGE.ID_MESSAGE = MESSAGE.ID_MESSAGE "
                    "LEFT JOIN FORUM_ROOM ON FORUM_ROOM.ID_ROOM = ROOM_MESSAGE.ID_ROOM "
                    "LEFT JOIN FORUM ON FORUM.ID_FORUM = FORUM_ROOM.ID_FORUM WHERE MESSAGE.ID_MESSAGE = " + strId,
                    connection);
        } else {
            // The join on ROOM_LINK is an inner one on purpose: the row of a message's attachment
            // yields nothing here, the same rule that IsRoomEntry applies in Moderate.
            rs.Open("SELECT LINK.FILENAME, LINK.HREF, LINK.DESCRIPTION, LINK.APPROVED, USERS.FIRSTNAME, "
                    "USERS.LASTNAME, USERS.EMAIL, FORUM.TITLE FROM LINK "
                    "JOIN ROOM_LINK ON ROOM_LINK.ID_LINK = LINK.ID_LINK "
                    "LEFT JOIN USERS ON USERS.ID_USER = LINK.ID_AUTHOR "
                    "LEFT JOIN FORUM_ROOM ON FORUM_ROOM.ID_ROOM = ROOM_LINK.ID_ROOM "
                    "LEFT JOIN FORUM ON FORUM.ID_FORUM = FORUM_ROOM.ID_FORUM WHERE LINK.ID_LINK = " + strId,
                    connection);
        }
        if (!rs.EOF_()) {
            // Turns NULL into an empty string, which the left joins above make necessary and the
            // tests for an empty field below rely on.
            auto text = [&rs](const char* name) {
                const Variant value = rs[name];
                return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
            };
            rows.emplace_back("Forum", text("TITLE"));
            rows.emplace_back(Label("400"), text("FIRSTNAME") + " " + text("LASTNAME") +
                                                (text("EMAIL").empty() ? "" : " <" + text("EMAIL") + ">"));
            if (blnMessage) {
                rows.emplace_back(Label("406"), text("SUBJECT"));
                // The empty caption puts the body in the value column right below the subject.
                rows.emplace_back(std::string(), text("BODY"));
            } else {
                if (!text("FILENAME").empty()) rows.emplace_back(Label("403"), text("FILENAME"));
                if (!text("HREF").empty()) rows.emplace_back(Label("405"), text("HREF"));
                rows.emplace_back(Label("402"), text("DESCRIPTION"));
            }
            rows.emplace_back("Approved", text("APPROVED"));
        }
        rs.Close();
    } catch (const std::exception&) {
        // An error may come after some pairs were added. Clearing them makes a partial read count
        // as no item.
        rows.clear();
    }
    connection->Close();
    if (rows.empty()) return false;
    WriteLine("<table border=0 cellspacing=2 cellpadding=2>");
    for (const auto& [caption, value] : rows) {
        WriteLine("<tr><td align='right' valign='top'><b>" + Server::HTMLEncode(caption) + "</b></td><td>" +
                  ReplaceCarriageReturns(Server::HTMLEncode(value)) + "</td></tr>");
    }
    WriteLine("</table>");
    return true;
}

// Runs one of three paths: approve, reject an entry, or reject a message with its replies. Steps
// record their outcome in lngOutcome instead of throwing, so that the connection is closed before
// the switch at the end raises it.
void TolvaForum::Moderate(const std::string& strTYPE, int32_t lngID_ELEMENT, bool blnAPPROVED) {
    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) {
        throw ComError(kErrModerationNoDatabase, " - Error 106: the database is not available", "TolvaForum");
    }

    const bool blnMessage = strTYPE == "MSG";
    const std::string strId = std::to_string(lngID_ELEMENT);
    // The first outcome that is not what was asked for is the one raised.
    int32_t lngOutcome = 0;
    // Zero stands for success, so every code passed in must differ from zero. A later code never
    // replaces an earlier one: the general failure marked near the end gives way to a more exact
    // reason.
    auto mark = [&lngOutcome](int32_t lngNumber) {
        if (lngOutcome == 0) lngOutcome = lngNumber;
    };
    FailureState state;
    // A LINK id that is no file-room entry is either a message's attachment,
    // which is moderated with its message only, or nothing at all.
    auto linkIsEntry = [&] {
        if (IsRoomEntry(connection, lngID_ELEMENT)) return true;
        // Runs only when the id is no entry, to tell the two reasons apart: a LINK row that exists
        // is an attachment, no row means not found.
        const Variant row = connection->Scalar("SELECT ID_LINK FROM LINK WHERE ID_LINK=" + strId);
        mark(row.IsEmpty() || row.IsNull() ? kErrModerationNotFound : kErrModerationAttachment);
        return false;
    };

    if (blnAPPROVED) {
        // These live outside the step because the notification needs them after the transaction
        // has ended.
        int32_t lngIdParent = 0;
        std::string strSubject;
        std::string strBody;
        bool blnApproved = false;
        state.Step([&] {
            if (!blnMessage && !linkIsEntry()) return;
            // The room's kept counts move from waiting to shown with the row.
            const auto countsOf = [&] {
                return blnMessage ? MessageCountsByRoom(*connection, {lngID_ELEMENT})
                                  : LinkCountsByRoom(*connection, {lngID_ELEMENT});
            };
            bool blnUpdated = false;
            RunInTransaction(*connection, [&] {
                // The old counts must be read before the row changes. For a waiting message,
                // taking away (waiting 1, shown 0) and then adding (waiting 0, shown 1) moves the
                // room by -1 and +1. For a row already approved both readings agree and cancel
                // out. Sharing one transaction keeps the row and the kept counts in step if
                // something fails.
                const std::vector<RoomCountChange> before = countsOf();
                Recordset rs;
                rs.Open(blnMessage ? "SELECT * FROM MESSAGE WHERE ID_MESSAGE=" + strId
                                   : "SELECT * FROM LINK WHERE ID_LINK=" + strId,
                        connection, CursorType::Keyset, LockType::Optimistic);
                if (!rs.EOF_()) {
                    rs.Fields("APPROVED").SetValue(Variant("Y"));
                    rs.Update();
                    blnUpdated = true;
                    if (blnMessage) {
                        // Read while the recordset is still open. A NULL parent becomes 0, which
                        // the notification test below takes as "not a reply".
                        lngIdParent = IntOrZero(rs["ID_MESSAGE_PARENT"]);
                        const Variant subject = rs["SUBJECT"];
                        const Variant body = rs["BODY"];
                        strSubject = subject.IsNull() ? std::string() : subject.ToString();
                        strBody = body.IsNull() ? std::string() : body.ToString();
                    }
                }
                rs.Close();
                ApplyRoomCountChanges(*connection, before, -1);
                ApplyRoomCountChanges(*connection, countsOf());
            });
            // Only a committed change is an approval.
            blnApproved = blnUpdated;
            if (!blnApproved) mark(kErrModerationNotFound);
        });
        // Sent after the commit, so a slow mail server does not hold the transaction open and a
        // failed mail cannot undo the approval.
        if (blnApproved && blnMessage && lngIdParent != 0 && m_blnEnableReplyNotification) {
            if (!NotifyOnApproval(connection, lngID_ELEMENT, lngIdParent, strSubject, strBody)) {
                mark(kErrModerationNotNotified);
            }
        }
    } else if (!blnMessage) {
        // The entry keeps its rows when its file stays, so it still names it.
        state.Step([&] {
            // The order matters: the delete is reached only for a real entry. Otherwise
            // linkIsEntry has already marked the reason, and no file alert is written.
            if (linkIsEntry() && !DeleteRejectedLink(connection, lngID_ELEMENT)) {
                WriteFileAlert();
                mark(kErrModerationFileKept);
            }
        });
    } else {
        // A rejected message takes its replies with it, as a delete does, so
        // no reply is left under a parent that no longer exists.
        state.Step([&] {
            // Both tables are asked, and only an id missing from both is not found. A ROOM_MESSAGE
            // row left behind without its message still goes on to the delete.
            const Variant exists = connection->Scalar("SELECT ID_MESSAGE FROM MESSAGE WHERE ID_MESSAGE=" + strId);
            const Variant placed = connection->Scalar("SELECT ID_MESSAGE FROM ROOM_MESSAGE WHERE ID_MESSAGE=" + strId);
            if ((exists.IsEmpty() || exists.IsNull()) && (placed.IsEmpty() || placed.IsNull())) {
                mark(kErrModerationNotFound);
                return;
            }
            if (!DeleteMessageWithReplies(connection, lngID_ELEMENT)) {
                WriteFileAlert();
                mark(kErrModerationFileKept);
            }
        });
    }

    // The outcome is settled by now, so a connection that fails to close is ignored and not
    // reported as a failed moderation.
    try {
        connection->Close();
    } catch (const std::exception&) {
    }
    // A step that threw may have marked nothing, so this keeps it from passing as success.
    if (state.Failed()) mark(kErrModerationFailed);
    switch (lngOutcome) {
        case 0: return;
        case kErrModerationNotFound:
            throw ComError(lngOutcome, " - Error 102: no such message or file-room entry", "TolvaForum");
        case kErrModerationAttachment:
            throw ComError(lngOutcome, " - Error 103: the id names a message's attachment, not an entry", "TolvaForum");
        case kErrModerationFileKept:
            throw ComError(lngOutcome, " - Error 104: the stored file could not be deleted", "TolvaForum");
        case kErrModerationNotNotified:
            throw ComError(lngOutcome, " - Error 105: approved, but the reply notification was not sent",
                           "TolvaForum");
        // Takes kErrModerationFailed itself and would also take a new code that has no case yet,
        // which would then reach the page as the general error.
        default: throw ComError(kErrModerationFailed, " - Error 101", "TolvaForum");
    }
}

}  // namespace tolva
