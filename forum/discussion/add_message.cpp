// AddMessage (QUERY "FORUM_MSG_NEW"): the posting form of a new subject or a
// reply, and the processing of its multipart post, which only the upload
// component reads.
#include <functional>
#include <optional>

#include "common/room_counts.h"
#include "common/text_helpers.h"
#include "forum/shell/access_mask.h"
#include "forum/shell/posted_text.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "forum/shell/upload_calls.h"
#include "platform/automation/clock.h"
#include "platform/automation/error.h"
#include "platform/automation/number_text.h"
#include "platform/scripting/filesystem.h"

namespace tolva {

namespace {

using data::ConnectionPtr;
using data::CursorType;
using data::LockType;
using data::Recordset;

// The label that an error of the upload component names; 0 when none.
int32_t UploadLabelNumber(const std::exception& error) {
    const auto* com = dynamic_cast<const ComError*>(&error);
    return com ? ::tolva::UploadLabelNumber(com->Number()) : 0;
}

// What the form shows: the request's values in the form phase, the posted
// ones when a post comes back to the user.
struct FormValues {
    int32_t lngIdParent = 0;
    int32_t lngIdForum = 0;
    int32_t lngIdRoom = 0;
    int32_t lngIdAuthor = 0;
    std::string strAccessMask;
    std::string strPopUp;
    std::optional<std::string> strSubject;   // nullopt: taken from the parent
    std::string strBody;
    std::optional<bool> blnNotify;           // nullopt: the default
};

}  // namespace

void TolvaForum::WriteShortAnswerPage(const std::string& strAlert, bool blnWithAlert) {
    Write("<HTML><BODY bgcolor='" + AttributeText(Color("FILE_BG")) + "'><SCRIPT>");
    Write("parent.FPARAM.Affiche_Barre('VISU');");
    Write("if (top.waitWin) parent.FPARAM.HideWaitPost();");
    if (blnWithAlert) Write("alert('" + ScriptStringText(strAlert) + "');");
    Write("</SCRIPT></BODY></HTML>");
}

std::string TolvaForum::PublicAddress(const std::string& strScheme) const {
    if (!m_Request) return strScheme;
    return strScheme + m_Request->ServerVariables("SERVER_NAME") + ":" + m_Request->ServerVariables("SERVER_PORT");
}

namespace {

// The four script functions of both phases; strAlert is written into the
// script when the post comes back to the user.
std::string HeadScript(const FormValues& v, int32_t lngMaxMsgSize, const std::function<std::string(const char*)>& label,
                       bool blnFormPhase, const std::string& strAlert, bool blnHideWait) {
    std::string out;
    auto line = [&out](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    line("<HTML>");
    line("<HEAD>");
    line("<SCRIPT>");
    line("function VerifParam() {");
    line("if (document.Data.SUBJECT.value == '') { alert('" + ScriptStringText(label("51")) +
         "'); document.Data.SUBJECT.focus(); return false; }");
    line("if (document.Data.BODY.value == '') { alert('" + ScriptStringText(label("52")) +
         "'); document.Data.BODY.focus(); return false; }");
    if (lngMaxMsgSize >= 0) {
        const std::string strMax = std::to_string(lngMaxMsgSize);
        line("if (document.Data.BODY.value.length >= " + strMax + " + 1 ) { alert('" + ScriptStringText(label("53")) +
             " ' + (document.Data.BODY.value.length - " + strMax + ") + ' " + ScriptStringText(label("54")) +
             "'); document.Data.BODY.focus(); return false; }");
    }
    line("return true;");
    line("}");
    const std::string strGroup = "A" + std::to_string(v.lngIdParent) + "A";
    line("function Init(IdMessage) {");
    line("if (top.waitWin) parent.FPARAM.HideWaitPost();");
    line("document.SHOW_MESSAGES.ID_MESSAGE.value = IdMessage;");
    line("var strListeExp = parent.FLIST.document.SHOW_MESSAGES.LISTEEXP.value;");
    line("if (strListeExp.indexOf('" + strGroup + "') == -1) document.SHOW_MESSAGES.LISTEEXP.value = strListeExp + '" +
         strGroup + "';");
    line("else document.SHOW_MESSAGES.LISTEEXP.value = strListeExp;");
    line("document.SHOW_MESSAGES.TRI.value = parent.FLIST.document.SHOW_MESSAGES.TRI.value;");
    line("document.SHOW_MESSAGES.SENSTRI.value = parent.FLIST.document.SHOW_MESSAGES.SENSTRI.value;");
    line("document.SHOW_MESSAGES.PAGE.value = parent.FLIST.document.SHOW_MESSAGES.PAGE.value;");
    line("document.SHOW_MESSAGES.CRITERIA.value = parent.FPARAM.document.FORMMENU.CRITERIA.value;");
    line("parent.FPARAM.document.Info.ID_MSG_PARENT.value = IdMessage;");
    line("document.SHOW_MESSAGES.submit();");
    line("}");
    line("function LoadHeader(strMode) {");
    line("parent.FPARAM.document.Info.STATE.value = strMode;");
    line("parent.FPARAM.Affiche_Barre(strMode);");
    line("}");
    line("function setFocus() {");
    if (blnFormPhase) {
        line(v.lngIdParent < 1 ? "document.Data.SUBJECT.focus();" : "document.Data.BODY.focus();");
    }
    line("}");
    if (blnHideWait) line("if (top.waitWin) parent.FPARAM.HideWaitPost();");
    if (!strAlert.empty()) line("alert('" + ScriptStringText(strAlert) + "');");
    line("</SCRIPT>");
    line("</HEAD>");
    return out;
}

}  // namespace

// The answer to a stored post: the list reloads with the message selected.
void TolvaForum::WriteStoredAnswer(int32_t lngIdForum, int32_t lngIdRoom, int32_t lngIdMessage,
                                   const std::string& strAccessMask, const std::string& strPopUp) {
    WriteLine("");
    WriteLine("<BODY bgcolor='" + AttributeText(Color("MESSAGE_BG")) + "' onload=\"Init(" + std::to_string(lngIdMessage) + ");\">");
    WriteLine("<form name='SHOW_MESSAGES' method='POST' action='" + AttributeText(ScriptName()) +
              "?QUERY=FORUM_MSG_LIST' target='FLIST'>");
    WriteLine("<input type='hidden' name='ID_MESSAGE' value=''>");
    WriteLine("<input type='hidden' name='LISTEEXP' value=''>");
    WriteLine("<input type='hidden' name='TRI' value=''>");
    WriteLine("<input type='hidden' name='SENSTRI' value=''>");
    WriteLine("<input type='hidden' name='PAGE' value=''>");
    WriteLine("<input type='hidden' name='ID_FORUM' value='" + std::to_string(lngIdForum) + "'>");
    WriteLine("<input type='hidden' name='ID_ROOM' value='" + std::to_string(lngIdRoom) + "'>");
    WriteLine("<input type='hidden' name='INIT' value='1'>");
    WriteLine("<input type='hidden' name='REFRESHFRAMES' value='YES'>");
    WriteLine("<input type='hidden' name='CRITERIA' value=''>");
    WriteLine("<input type='hidden' name='ACCESSMASK' value='" + AttributeText(strAccessMask) + "'>");
    WriteLine("<input type='hidden' name='POPUP' value='" + AttributeText(strPopUp) + "'>");
    WriteLine("</form>");
    WriteLine("</BODY>");
    WriteLine("</HTML>");
}

// A post whose answer was lost can come again; when the same author placed
// the same text under the same parent in the room within the hour, that
// message is the one the user meant, and it is not stored twice.
int32_t TolvaForum::StoredRetry(const ConnectionPtr& connection, int32_t lngIdRoom, int32_t lngIdParent,
                                int32_t lngIdAuthor, const std::string& strSubject, const std::string& strBody) {
    const Variant id = connection->Scalar(
        "SELECT MAX(MESSAGE.ID_MESSAGE) FROM MESSAGE CROSS JOIN ROOM_MESSAGE WHERE ROOM_MESSAGE.ID_MESSAGE ="
        " MESSAGE.ID_MESSAGE AND ROOM_MESSAGE.ID_ROOM = " + std::to_string(lngIdRoom) +
            " AND MESSAGE.ID_AUTHOR = " + std::to_string(lngIdAuthor) +
            (lngIdParent == 0 ? std::string(" AND MESSAGE.ID_MESSAGE_PARENT IS NULL")
                              : " AND MESSAGE.ID_MESSAGE_PARENT = " + std::to_string(lngIdParent)) +
            " AND MESSAGE.SUBJECT = ? AND MESSAGE.BODY = ? AND MESSAGE.DATE_CREATION >= ?",
        {Variant(strSubject), Variant(strBody), Variant(DateTime{DateTime::Now().seconds - 3600})});
    return IntOrZero(id);
}

// Whether the rows of a post whose commit gave no answer are stored: the
// message with its id, author and subject in its room, and its attachment.
bool TolvaForum::IsPostStored(const ConnectionPtr& connection, int32_t lngIdMessage, int32_t lngIdRoom,
                              int32_t lngIdAuthor, const std::string& strSubject, int32_t lngIdLink) {
    const std::string id = std::to_string(lngIdMessage);
    const int32_t rows = IntOrZero(connection->Scalar(
        "SELECT COUNT(*) FROM MESSAGE CROSS JOIN ROOM_MESSAGE WHERE MESSAGE.ID_MESSAGE = " + id +
            " AND ROOM_MESSAGE.ID_MESSAGE = " + id + " AND ROOM_MESSAGE.ID_ROOM = " + std::to_string(lngIdRoom) +
            " AND MESSAGE.ID_AUTHOR = " + std::to_string(lngIdAuthor) + " AND MESSAGE.SUBJECT = ?",
        {Variant(strSubject)}));
    if (rows == 0) return false;
    if (lngIdLink == 0) return true;
    return IntOrZero(connection->Scalar("SELECT COUNT(*) FROM MESSAGE_LINK WHERE ID_MESSAGE = " + id +
                                        " AND ID_LINK = " + std::to_string(lngIdLink))) > 0;
}

void TolvaForum::AddMessage() {
    const std::string strScheme =
        m_Request && UpperAscii(m_Request->ServerVariables("HTTPS")) == "ON" ? "https://" : "http://";
    const bool blnProcess = RequestField("TRAITEMENT") == "YES";
    const bool blnAttachments = IsOnText(m_strEnableAttachment);
    auto label = [this](const char* id) { return Label(id); };
    // What the user is told of a refusal of the upload component: its own
    // label, else the general one.
    auto refusalText = [this](const std::exception& error) {
        const int32_t lngLabel = UploadLabelNumber(error);
        std::string strText = lngLabel > 0 ? Label(std::to_string(lngLabel).c_str()) : std::string();
        return strText.empty() ? Label("1005") : strText;
    };

    // Writes the form, from the request or from a post that comes back.
    auto writeForm = [&](const ConnectionPtr& connection, const FormValues& v) {
        std::shared_ptr<Dictionary> parent;
        int32_t lngIdRoot = -1;
        if (v.lngIdParent >= 1) {
            // The parent is offered only as the reading pane would show it: in
            // the room of the request's forum, and not while it waits for the
            // moderator unless this reader wrote it.
            try {
                if (CheckMessageAccess(connection, v.lngIdForum, v.lngIdRoom, v.lngIdParent) ==
                    MessageAccess::Readable) {
                    parent = GetMessageFields(connection, v.lngIdParent);
                }
            } catch (const std::exception&) {
                parent.reset();
            }
            if (parent) lngIdRoot = IntOrZero(parent->Item("ID_MESSAGE_ROOT"));
        }
        const std::string strBg = AttributeText(Color("MESSAGE_BG"));
        WriteLine("<BODY bgcolor='" + strBg + "' onload=\"LoadHeader('NEW');setFocus()\">");
        WriteLine("<form name='Data' method='POST' ENCTYPE='multipart/form-data' action='" +
                  AttributeText(ScriptName() + "?QUERY=FORUM_MSG_NEW&TRAITEMENT=YES") + "' target='FBOTTOM'>");
        WriteLine("<table width='100%' bgcolor='" + strBg + "' border=0 cellspacing=2 cellpadding=0>");
        auto caption = [&](const char* id) {
            return "<td width='15%' align='right' bgcolor='" + strBg + "'><font face=helv,helvetica size='1' color='" +
                   AttributeText(Color("MESSAGE_SUBJECT_FONT")) + "'>" + TextLabel(id) + " :&nbsp;</font></td>";
        };
        const std::string strInputCell = "<td width='85%' align='left' bgcolor='" + strBg + "'>";
        std::string strSubject;
        bool blnSubjectInput = true;
        if (v.strSubject) {
            strSubject = *v.strSubject;
        } else if (v.lngIdParent >= 1) {
            if (parent) strSubject = "Re: " + TextOf(parent->Item("SUBJECT"));
            else blnSubjectInput = false;
        }
        WriteLine("<tr>" + caption("406") + strInputCell +
                  (blnSubjectInput ? "<input type='text' name='SUBJECT' size='54' maxlength='250' value='" +
                                         AttributeText(strSubject) + "'>"
                                   : std::string()) +
                  "</td></tr>");
        if (m_blnEnableReplyNotification) {
            const bool blnChecked = v.blnNotify.value_or(m_blnDefaultReplyNotification);
            WriteLine("<tr>" + caption("408") + strInputCell + "<input type='checkbox' name='NOTIFY' value='ON'" +
                      (blnChecked ? " checked" : "") + "></td></tr>");
        }
        if (blnAttachments) {
            WriteLine("<tr>" + caption("409") + strInputCell + "<input type='file' name='FILENAME'></td></tr>");
        }
        WriteLine("<tr><td colspan=2 bgcolor='" + strBg +
                  "'><textarea name='BODY' rows='4' cols='64' WRAP=ON>" + Server::HTMLEncode(v.strBody) +
                  "</textarea></td></tr>");
        WriteLine("</table>");
        if (!m_blnEnableReplyNotification) WriteLine("<input type='hidden' name='NOTIFY' value=''>");
        WriteLine("<input type='hidden' name='ID_MSG_ROOT' value='" + std::to_string(lngIdRoot) + "'>");
        WriteLine("<input type='hidden' name='TRAITEMENT' value='YES'>");
        WriteLine("<input type='hidden' name='ACCESSMASK' value='" + AttributeText(v.strAccessMask) + "'>");
        WriteLine("<input type='hidden' name='POPUP' value='" + AttributeText(v.strPopUp) + "'>");
        WriteLine("<input type='hidden' name='ID_MSG_PARENT' value=''>");
        WriteLine("<input type='hidden' name='ID_FORUM' value='" + std::to_string(v.lngIdForum) + "'>");
        WriteLine("<input type='hidden' name='ID_ROOM' value='" + std::to_string(v.lngIdRoom) + "'>");
        WriteLine("<input type='hidden' name='ID_AUTHOR' value='" + std::to_string(v.lngIdAuthor) + "'>");
        WriteLine("</form>");
        WriteLine("</BODY>");
        WriteLine("</HTML>");
    };

    if (!blnProcess) {
        FormValues v;
        v.lngIdParent = Int32OrZero(RequestField("ID_MSG_PARENT"));
        v.lngIdForum = Int32OrZero(RequestField("ID_FORUM"));
        v.lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));
        v.lngIdAuthor = Int32OrZero(RequestField("ID_AUTHOR"));
        v.strAccessMask = RequestField("ACCESSMASK");
        v.strPopUp = RequestField("POPUP");
        ConnectionPtr connection;
        if (!OpenConnectionOrShowError(connection)) return;
        // An inactive forum opens no form, as it shows no message.
        bool blnInactive = false;
        try {
            blnInactive = ReadRoomOfForum(connection, v.lngIdForum, v.lngIdRoom).blnInactive;
        } catch (const std::exception&) {
            blnInactive = false;
        }
        if (blnInactive) {
            connection->Close();
            ShowError(Label("12"));
            return;
        }
        Write(HeadScript(v, m_lngMaxMsgSize, label, true, {}, false));
        writeForm(connection, v);
        connection->Close();
        return;
    }

    // Only a POST stores anything.
    if (!m_Request || m_Request->Method() != "POST") {
        WriteShortAnswerPage({}, false);
        return;
    }

    // ---- the upload ----
    DispatchPtr upload;
    DispatchPtr form;
    DispatchPtr file;
    try {
        if (!m_Server) throw ComError(kErrObjectRequired, "No server object");
        upload = m_Server->CreateObject("TolvaUpload.TolvaUpload");
        if (m_lngMaxFileSize != -1) upload->Put("MaxFileSize", Variant(m_lngMaxFileSize));
        upload->Put("DeniedFilesList", Variant(m_strDeniedFilesList));
        upload->Put("AllowedFilesList", Variant(m_strAllowedFilesList));
        std::vector<Variant> none;
        upload->Call("upload", none);
        form = upload->Get("Form").ToObject();
        if (blnAttachments) file = CallItem(upload->Get("Files").ToObject(), "FILENAME").ToObject();
    } catch (const std::exception& e) {
        WriteShortAnswerPage(refusalText(e), true);
        return;
    }

    auto field = [&](const char* name) {
        try {
            return TextOf(CallItem(form, name));
        } catch (const std::exception&) {
            return std::string();
        }
    };
    FormValues v;
    v.strSubject = ReplaceDoubleQuotes(Variant(CleanPostedText(field("SUBJECT"))));
    v.strBody = CleanPostedText(field("BODY"));
    v.blnNotify = UpperAscii(field("NOTIFY")) == "ON";
    v.strAccessMask = field("ACCESSMASK");
    v.strPopUp = field("POPUP");
    v.lngIdForum = Int32OrZero(field("ID_FORUM"));
    v.lngIdRoom = Int32OrZero(field("ID_ROOM"));
    v.lngIdParent = Int32OrZero(field("ID_MSG_PARENT"));
    v.lngIdAuthor = Int32OrZero(field("ID_AUTHOR"));

    std::string strFileName;
    Variant fileSize = Variant(int32_t(0));
    std::string strContentType;
    std::string strTypeMime;
    if (file) {
        try {
            strFileName = TextOf(file->Get("filename"));
            fileSize = file->Get("Size");
            strContentType = TextOf(file->Get("ContentType"));
            strTypeMime = TextOf(file->Get("typeMIME"));
        } catch (const std::exception&) {
            strFileName.clear();
            fileSize = Variant(int32_t(0));
        }
    }
    const bool blnHasFile =
        blnAttachments && fileSize.IsNumeric() && fileSize.ToDouble() != 0 && !TrimBlanks(strFileName).empty();

    ConnectionPtr connection;
    // A post that cannot be stored whole comes back to the user with the
    // reason and the typed text; nothing of it stays stored. Without the
    // database the reason is label "1", never a silent refusal.
    auto giveBack = [&](const std::string& strAlert) {
        if (strAlert == Label("1")) MarkDatabaseUnavailable();
        Write(HeadScript(v, m_lngMaxMsgSize, label, false, strAlert, true));
        writeForm(connection, v);
        if (connection) {
            try {
                connection->Close();
            } catch (const std::exception&) {
            }
        }
    };
    try {
        OpenConnection(connection);
    } catch (const std::exception&) {
        connection.reset();
        giveBack(Label("1"));
        return;
    }

    // ---- rights and place: the page's own mask, the signed-in user, a
    //      forum that takes posts, a discussion room of that forum, and for a
    //      reply a parent and a thread root of the room that this reader may
    //      see. The place is read here to refuse early, and read again under
    //      the lock that deletes of messages, rooms and forums take, in the
    //      transaction that stores the post: a post never lands in a room,
    //      under a parent or in a thread that a delete has just removed.
    //      A database that fails on the way refuses nothing: it is reported. ----
    const std::string strForum = std::to_string(v.lngIdForum);
    const std::string strRoom = std::to_string(v.lngIdRoom);
    auto placeTakesPost = [&](int32_t& lngIdRootOut) {
        const Variant status = connection->Scalar("SELECT ID_FORUM_STATUS FROM FORUM WHERE ID_FORUM=" + strForum);
        if (status.IsEmpty()) return false;
        const int32_t lngStatus = IntOrZero(status);
        if (lngStatus == 1 || lngStatus == 3) return false;
        // A file room shows no messages, so it takes none.
        if (IntOrZero(connection->Scalar("SELECT COUNT(*) FROM FORUM_ROOM, ROOM WHERE FORUM_ROOM.ID_FORUM=" + strForum +
                                         " AND FORUM_ROOM.ID_ROOM=" + strRoom +
                                         " AND ROOM.ID_ROOM = FORUM_ROOM.ID_ROOM"
                                         " AND (ROOM.ID_TYPE_ROOM IS NULL OR ROOM.ID_TYPE_ROOM <> 2)")) == 0)
            return false;
        if (v.lngIdParent == 0) return true;
        if (CheckMessageAccess(connection, v.lngIdForum, v.lngIdRoom, v.lngIdParent) != MessageAccess::Readable)
            return false;
        const Variant root =
            connection->Scalar("SELECT ID_MESSAGE_ROOT FROM MESSAGE WHERE ID_MESSAGE=" + std::to_string(v.lngIdParent));
        if (root.IsEmpty()) return false;
        lngIdRootOut = root.IsNull() ? v.lngIdParent : IntOrZero(root);
        return lngIdRootOut == v.lngIdParent ||
               CheckMessageAccess(connection, v.lngIdForum, v.lngIdRoom, lngIdRootOut) == MessageAccess::Readable;
    };
    int32_t lngIdAuthor = 0;
    enum class Rights { Allowed, Refused, Failed } rights = Rights::Refused;
    try {
        const int32_t lngMask = ReadAccessMask(m_strAccessMask);
        int32_t lngIdRoot = 0;
        if (lngMask != kGuestMask && lngMask != kReaderMask && !IsBlank(m_strUSERNAME) && placeTakesPost(lngIdRoot)) {
            // A signed-in user always has a row: none means the database failed.
            lngIdAuthor = SignedInUserId(connection);
            rights = lngIdAuthor != 0 ? Rights::Allowed : Rights::Failed;
        }
    } catch (const std::exception&) {
        rights = Rights::Failed;
    }
    if (rights == Rights::Failed) {
        giveBack(Label("1"));
        return;
    }
    if (rights == Rights::Refused) {
        WriteShortAnswerPage({}, false);
        connection->Close();
        return;
    }

    // A post that did not pass VerifParam: the form again, the reply's subject
    // from its parent, without the typed body.
    if (v.strSubject->empty()) {
        Write(HeadScript(v, m_lngMaxMsgSize, label, false, Label("51"), false));
        FormValues again = v;
        again.strSubject.reset();
        again.strBody.clear();
        writeForm(connection, again);
        connection->Close();
        return;
    }

    std::string strModerator;
    int64_t lngOver = 0;
    int32_t lngIdStored = 0;
    try {
        // A moderator that cannot be read must not let the post through unmoderated.
        strModerator = GetForumModerator(connection, v.lngIdForum);
        // Texts longer than their column are refused alike on every engine,
        // with the form's own length alert.
        lngOver = CharactersOver(*v.strSubject, DeclaredTextLength(connection, "MESSAGE", "SUBJECT"));
        if (lngOver == 0) lngOver = CharactersOver(v.strBody, DeclaredTextLength(connection, "MESSAGE", "BODY"));
        if (lngOver == 0 && blnHasFile)
            lngOver = FileNameCharactersOver(strFileName, DeclaredTextLength(connection, "LINK", "FILENAME"),
                                             FileNameByteLimit(RoomFolderPath(v.lngIdForum, v.lngIdRoom)));
        if (lngOver == 0) lngIdStored = StoredRetry(connection, v.lngIdRoom, v.lngIdParent, lngIdAuthor, *v.strSubject, v.strBody);
    } catch (const std::exception&) {
        giveBack(Label("1"));
        return;
    }
    if (lngOver > 0) {
        giveBack(Label("53") + " " + std::to_string(lngOver) + " " + Label("54"));
        return;
    }
    const bool blnModerated = !strModerator.empty();

    // The post already stored by an earlier try that was told it failed:
    // the retry shows that message instead of storing it twice.
    if (lngIdStored != 0) {
        Write(HeadScript(v, m_lngMaxMsgSize, label, false, {}, false));
        WriteStoredAnswer(v.lngIdForum, v.lngIdRoom, lngIdStored, v.strAccessMask, v.strPopUp);
        connection->Close();
        return;
    }

    std::optional<std::string> strFilePath;
    if (blnHasFile) {
        try {
            strFilePath = StoredFilePath(v.lngIdForum, v.lngIdRoom, strFileName);
            if (strFilePath && fs::FileExists(*strFilePath)) {
                giveBack(Label("20"));
                return;
            }
            if (!fs::FolderExists(RoomFolderPath(v.lngIdForum, v.lngIdRoom))) {
                giveBack(Label("23"));
                return;
            }
        } catch (const std::exception&) {
            giveBack(Label("23"));
            return;
        }
        if (!strFilePath) {
            giveBack(Label("1120"));
            return;
        }
    }

    // ---- the rows and the file in one transaction, under the lock that
    //      deletes take too: the place is checked again first, and the file
    //      is saved exclusively before the commit (of two posts of one name
    //      the second finds it taken), so a delete that follows finds rows
    //      and file together, and a post that cannot be stored whole leaves
    //      neither ----
    int32_t lngIdMessage = 0;
    int32_t lngIdLink = 0;
    bool blnPlaceGone = false;
    bool blnFileSaved = false;
    std::string strFileRefusal;
    auto removeSavedFile = [&] { RemoveSavedFile(blnFileSaved, *strFilePath); };
    try {
        lngIdMessage = NextId(connection, "MESSAGE", "ID_MESSAGE");
        int32_t lngIdRoot = 0;
        blnPlaceGone = !placeTakesPost(lngIdRoot);
        if (!blnPlaceGone) {
            {
                Recordset rs;
                rs.Open("SELECT * FROM MESSAGE WHERE ID_MESSAGE=" + std::to_string(lngIdMessage), connection,
                        CursorType::Keyset, LockType::Optimistic);
                rs.AddNew();
                rs.Fields("ID_MESSAGE").SetValue(Variant(lngIdMessage));
                rs.Fields("ID_MESSAGE_PARENT").SetValue(v.lngIdParent == 0 ? Variant::Null() : Variant(v.lngIdParent));
                rs.Fields("ID_MESSAGE_ROOT").SetValue(Variant(v.lngIdParent == 0 ? lngIdMessage : lngIdRoot));
                rs.Fields("ID_AUTHOR").SetValue(Variant(lngIdAuthor));
                rs.Fields("SUBJECT").SetValue(Variant(*v.strSubject));
                rs.Fields("BODY").SetValue(Variant(v.strBody));
                rs.Fields("NOTIFICATION").SetValue(Variant(*v.blnNotify ? "Y" : "N"));
                if (blnModerated) rs.Fields("APPROVED").SetValue(Variant("N"));
                rs.Fields("DATE_CREATION").SetValue(Variant(DateTime::Now()));
                rs.Update();
                rs.Close();
            }
            {
                Recordset rs;
                rs.Open("SELECT * FROM ROOM_MESSAGE WHERE ID_MESSAGE=" + std::to_string(lngIdMessage), connection,
                        CursorType::Keyset, LockType::Optimistic);
                rs.AddNew();
                rs.Fields("ID_ROOM").SetValue(Variant(v.lngIdRoom));
                rs.Fields("ID_MESSAGE").SetValue(Variant(lngIdMessage));
                rs.Update();
                rs.Close();
            }
            if (blnHasFile) {
                lngIdLink = NextId(connection, "LINK", "ID_LINK");
                Recordset rs;
                rs.Open("SELECT * FROM LINK WHERE ID_LINK=" + std::to_string(lngIdLink), connection, CursorType::Keyset,
                        LockType::Optimistic);
                rs.AddNew();
                rs.Fields("ID_LINK").SetValue(Variant(lngIdLink));
                rs.Fields("ID_AUTHOR").SetValue(Variant(lngIdAuthor));
                rs.Fields("FILENAME").SetValue(Variant(strFileName));
                rs.Fields("FILESIZE").SetValue(fileSize);
                rs.Fields("FILECONTENTTYPE").SetValue(strContentType.empty() ? Variant::Null() : Variant(strContentType));
                rs.Fields("FILETYPEMIME").SetValue(Variant(strTypeMime.empty() ? std::string("application/x-msdownload")
                                                                               : strTypeMime));
                rs.Fields("HREF").SetValue(Variant::Null());
                rs.Fields("TARGET").SetValue(Variant::Null());
                rs.Fields("DESCRIPTION").SetValue(Variant::Null());
                rs.Fields("DATE_CREATION").SetValue(Variant(DateTime::Now()));
                rs.Fields("DATE_UPDATE").SetValue(Variant(DateTime::Now()));
                rs.Update();
                rs.Close();
                Recordset assoc;
                assoc.Open("SELECT * FROM MESSAGE_LINK WHERE ID_MESSAGE=" + std::to_string(lngIdMessage), connection,
                           CursorType::Keyset, LockType::Optimistic);
                assoc.AddNew();
                assoc.Fields("ID_MESSAGE").SetValue(Variant(lngIdMessage));
                assoc.Fields("ID_LINK").SetValue(Variant(lngIdLink));
                assoc.Update();
                assoc.Close();
                try {
                    std::vector<Variant> args{Variant(*strFilePath)};
                    file->Call("saveas", args);
                    blnFileSaved = true;
                } catch (const std::exception& e) {
                    strFileRefusal = refusalText(e);
                    try {
                        if (fs::FileExists(*strFilePath)) strFileRefusal = Label("20");
                    } catch (const std::exception&) {
                    }
                }
            }
        }
        if (blnPlaceGone || !strFileRefusal.empty()) {
            connection->RollbackTrans();
        } else {
            ApplyRoomCountChange(*connection, v.lngIdRoom, CountChangeOf(v.lngIdParent != 0, blnModerated));
            if (m_fnBeforePostCommit) m_fnBeforePostCommit(connection);
            connection->CommitTrans();
            if (m_fnAfterPostCommit) m_fnAfterPostCommit(connection);
        }
    } catch (const std::exception&) {
        try {
            if (connection->InTransaction()) connection->RollbackTrans();
        } catch (const std::exception&) {
        }
        // The commit may have reached the database though its answer did
        // not: once, on a fresh session, the rows that carry the id decide.
        bool blnStored = false;
        if (lngIdMessage != 0 && !blnPlaceGone && strFileRefusal.empty()) {
            ConnectionPtr fresh;
            try {
                OpenConnection(fresh);
                blnStored = IsPostStored(fresh, lngIdMessage, v.lngIdRoom, lngIdAuthor, *v.strSubject, lngIdLink);
            } catch (const std::exception&) {
                blnStored = false;
            }
            try {
                connection->Close();
            } catch (const std::exception&) {
            }
            connection = blnStored ? fresh : nullptr;
        }
        if (!blnStored) {
            removeSavedFile();
            giveBack(Label("1"));
            return;
        }
    }
    if (blnPlaceGone) {
        WriteShortAnswerPage({}, false);
        connection->Close();
        return;
    }
    if (!strFileRefusal.empty()) {
        giveBack(strFileRefusal);
        return;
    }

    Write(HeadScript(v, m_lngMaxMsgSize, label, false, {}, false));

    PostedMessage post;
    post.lngIdMessage = lngIdMessage;
    post.lngIdForum = v.lngIdForum;
    post.lngIdRoom = v.lngIdRoom;
    post.lngIdParent = v.lngIdParent;
    post.strSubject = *v.strSubject;
    post.strBody = v.strBody;
    post.strFileName = blnAttachments ? strFileName : std::string();
    post.strModerator = strModerator;
    post.strScheme = strScheme;
    try {
        SendPostMail(connection, post);
    } catch (const std::exception&) {
    }

    WriteStoredAnswer(v.lngIdForum, v.lngIdRoom, lngIdMessage, v.strAccessMask, v.strPopUp);
    connection->Close();
}

}  // namespace tolva
