// The folders of the upload tree that the administration makes and removes:
// below UploadPath one "Forum<id>" per forum and in it one "Room<id>" per
// room. An UploadPath with "/" is a site path, mapped through the server.
#include "admin/shell/tolva_forum_adm.h"
#include "platform/automation/error.h"
#include "platform/scripting/filesystem.h"

namespace tolva {

std::string TolvaForumAdm::ResolveUploadFolder(int32_t lngIdForum, std::optional<int32_t> lngIdRoom) const {
    std::string strPath = fs::BuildPath(m_strUploadPath, "Forum" + std::to_string(lngIdForum));
    if (lngIdRoom) strPath = fs::BuildPath(strPath, "Room" + std::to_string(*lngIdRoom));
    if (m_strUploadPath.find('/') == std::string::npos) return fs::ToPhysical(strPath);
    if (!m_Server) throw ComError(kErrObjectRequired, "No server object: the page has not started");
    return m_Server->MapPath(strPath);
}

bool TolvaForumAdm::FolderKeepsReadOnlyFile(int32_t lngIdForum, std::optional<int32_t> lngIdRoom) const {
    std::string strFolder;
    try {
        strFolder = ResolveUploadFolder(lngIdForum, lngIdRoom);
    } catch (const std::exception&) {
        return false;
    }
    return fs::HoldsReadOnlyFile(strFolder);
}

}  // namespace tolva
