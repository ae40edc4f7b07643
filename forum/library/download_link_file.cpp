// DownloadLinkFile (QUERY "FORUM_DOWNLOAD"): sends a stored file of a room
// folder through the upload component, which names it in the answer so that
// it is saved under its own name.
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"
#include "platform/automation/number_text.h"

namespace tolva {

void TolvaForum::DownloadLinkFile() {
    const int32_t lngIdForum = Int32OrZero(RequestField("ID_FORUM"));
    const int32_t lngIdRoom = Int32OrZero(RequestField("ID_ROOM"));
    const std::string strFileName = RequestField("FILENAME");

    auto failurePage = [this](const std::string& strText) {
        Write("<HTML><BODY bgcolor='" + Color("FILE_BG") + "'><SCRIPT>");
        Write("alert('" + strText + "');");
        Write("</SCRIPT></BODY></HTML>");
    };

    // Only a plain name: the path then always lies inside the room's folder.
    std::optional<std::string> strPath;
    try {
        strPath = StoredFilePath(lngIdForum, lngIdRoom, strFileName);
    } catch (const std::exception&) {
        strPath.reset();
    }
    if (!strPath) {
        failurePage(Label("1040"));
        return;
    }

    if (m_Server) m_Server->SetScriptTimeout(180);
    try {
        if (!m_Server) throw ComError(kErrObjectRequired, "No server object");
        DispatchPtr upload = m_Server->CreateObject("TolvaUpload.TolvaUpload");
        std::vector<Variant> args{Variant(*strPath), Variant("application/x-msdownload")};
        upload->Call("DownloadFile", args);
    } catch (const std::exception& e) {
        std::string strText;
        if (const auto* com = dynamic_cast<const ComError*>(&e)) {
            const int64_t lngLabel = static_cast<int64_t>(com->Number()) - static_cast<int64_t>(kErrObjectBase);
            strText = Label(std::to_string(lngLabel).c_str());
        }
        // A download that had begun to stream cannot take a page any more.
        if (m_Response && m_Response->IsStreaming()) return;
        failurePage(strText);
    }
}

}  // namespace tolva
