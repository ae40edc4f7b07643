// DeleteMessage (QUERY "FORUM_MSG_DEL"): a member with the delete right
// removes a message with every reply below it, then the list reloads.
#include "forum/shell/access_mask.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;

// The message is placed in the room, and the room is a room of the forum, so
// the folder named by the request is the folder of the message's own files.
bool IsPlacedIn(const ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom, int32_t lngIdMessage) {
    const std::string strRoom = std::to_string(lngIdRoom);
    const int32_t inRoom = IntOrZero(connection->Scalar("SELECT COUNT(*) FROM ROOM_MESSAGE WHERE ID_ROOM=" + strRoom +
                                                        " AND ID_MESSAGE=" + std::to_string(lngIdMessage)));
    if (inRoom == 0) return false;
    const int32_t inForum = IntOrZero(connection->Scalar("SELECT COUNT(*) FROM FORUM_ROOM WHERE ID_FORUM=" +
                                                         std::to_string(lngIdForum) + " AND ID_ROOM=" + strRoom));
    if (inForum == 0) return false;
    // An inactive forum is closed to every handler.
    const Variant status = connection->Scalar("SELECT ID_FORUM_STATUS FROM FORUM WHERE ID_FORUM=" +
                                              std::to_string(lngIdForum));
    return !(status.IsEmpty() || (!status.IsNull() && status.ToInt32() == 1));
}

}  // namespace

void TolvaForum::DeleteMessage() {
    const std::string strAccessMask = RequestField("ACCESSMASK");
    const std::string strPopUp = RequestField("POPUP");
    const int32_t lngIdMessage = Int32OrZero(RequestField("ID_MESSAGE"));
    const int32_t lngIdForum = Int32OrZero(RequestField("ID_FORUM"));
    const int32_t lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));

    // The page's own mask decides, never the posted one; only a POST changes data.
    const bool blnMayDelete = !IsBlank(m_strUSERNAME) && ReadAccessMask(m_strAccessMask) == kDeleteMask &&
                              m_Request && m_Request->Method() == "POST";

    data::ConnectionPtr connection;
    if (blnMayDelete) {
        if (!OpenConnectionOrShowError(connection)) return;
        bool blnPlaced = false;
        try {
            blnPlaced = IsPlacedIn(connection, lngIdForum, lngIdRoom, lngIdMessage);
        } catch (const std::exception&) {
            // A place that cannot be checked is the database failing, not a
            // message elsewhere: the user is told, nothing is deleted.
            connection->Close();
            ShowError(Label("1"));
            return;
        }
        if (blnPlaced) {
            try {
                DeleteMessageTree(connection, lngIdForum, lngIdRoom, lngIdMessage);
            } catch (const std::exception&) {
                connection->Close();
                ShowError(Label("1"));
                return;
            }
        }
    }

    WriteLine("<HTML>");
    WriteLine("<HEAD>");
    WriteLine("<SCRIPT>");
    WriteLine("function Init() {");
    WriteLine("parent.FPARAM.document.Info.ID_MSG_PARENT.value = 0;");
    WriteLine("document.SHOW_MESSAGES.ID_ROOM.value = parent.FPARAM.document.Info.ID_ROOM.value;");
    WriteLine("document.SHOW_MESSAGES.LISTEEXP.value = parent.FLIST.document.SHOW_MESSAGES.LISTEEXP.value;");
    WriteLine("document.SHOW_MESSAGES.TRI.value = parent.FLIST.document.SHOW_MESSAGES.TRI.value;");
    WriteLine("document.SHOW_MESSAGES.SENSTRI.value = parent.FLIST.document.SHOW_MESSAGES.SENSTRI.value;");
    WriteLine("document.SHOW_MESSAGES.PAGE.value=parent.FLIST.document.SHOW_MESSAGES.PAGE.value;");
    WriteLine("document.SHOW_MESSAGES.CRITERIA.value=parent.FPARAM.document.FORMMENU.CRITERIA.value;");
    WriteLine("document.SHOW_MESSAGES.submit();");
    WriteLine("}");
    WriteLine("</SCRIPT>");
    WriteLine("</HEAD>");
    WriteLine("<BODY bgcolor='" + AttributeText(Color("MESSAGE_BG")) + "' onload='Init();'>");
    WriteLine("<form name='SHOW_MESSAGES' method='POST' action='" + Server::HTMLEncode(ScriptName()) +
              "?QUERY=FORUM_MSG_LIST' target='FLIST'>");
    WriteLine("<input type='hidden' name='ID_FORUM' value='" + std::to_string(lngIdForum) + "'>");
    WriteLine("<input type='hidden' name='ID_ROOM' value=''>");
    WriteLine("<input type='hidden' name='ID_MESSAGE' value=''>");
    WriteLine("<input type='hidden' name='LISTEEXP' value=''>");
    WriteLine("<input type='hidden' name='SENSTRI' value=''>");
    WriteLine("<input type='hidden' name='TRI' value=''>");
    WriteLine("<input type='hidden' name='PAGE' value=''>");
    WriteLine("<input type='hidden' name='POPUP' value='" + Server::HTMLEncode(strPopUp) + "'>");
    WriteLine("<input type='hidden' name='ACCESSMASK' value='" + Server::HTMLEncode(strAccessMask) + "'>");
    WriteLine("<input type='hidden' name='REFRESHFRAMES' value='YES'>");
    WriteLine("<input type='hidden' name='CRITERIA' value=''>");
    WriteLine("<input type='hidden' name='INIT' value='1'>");
    WriteLine("</form>");
    WriteLine("</BODY>");
    WriteLine("</HTML>");

    if (connection) connection->Close();
}

}  // namespace tolva
