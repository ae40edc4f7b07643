// The folder layout of the stored files: below UploadPath one folder
// "Forum<id>" per forum and in it one folder "Room<id>" per room. An
// UploadPath with "/" is a site path, mapped through the server.
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"
#include "platform/scripting/filesystem.h"

namespace tolva {

namespace {

std::string RoomFolderLogical(const std::string& strUploadPath, int32_t lngIdForum, int32_t lngIdRoom) {
    return strUploadPath + "\\Forum" + std::to_string(lngIdForum) + "\\Room" + std::to_string(lngIdRoom);
}

}  // namespace

std::string TolvaForum::RoomFolderPath(int32_t lngIdForum, int32_t lngIdRoom) const {
    const std::string strLogical = RoomFolderLogical(m_strUploadPath, lngIdForum, lngIdRoom);
    if (m_strUploadPath.find('/') == std::string::npos) return fs::ToPhysical(strLogical);
    if (!m_Server) throw ComError(kErrObjectRequired, "No server object: the page has not started");
    return m_Server->MapPath(strLogical);
}

std::optional<std::string> TolvaForum::StoredFilePath(int32_t lngIdForum, int32_t lngIdRoom,
                                                      const std::string& strFileName) const {
    if (!fs::IsPlainFileName(strFileName)) return std::nullopt;
    const std::string strLogical = RoomFolderLogical(m_strUploadPath, lngIdForum, lngIdRoom) + "\\" + strFileName;
    if (m_strUploadPath.find('/') == std::string::npos) return fs::ToPhysical(strLogical);
    if (!m_Server) throw ComError(kErrObjectRequired, "No server object: the page has not started");
    return m_Server->MapPath(strLogical);
}

std::string TolvaForum::StoredFileAddress(int32_t lngIdForum, int32_t lngIdRoom, const std::string& strFileName) const {
    if (m_strUploadPath.find('/') == std::string::npos || !fs::IsPlainFileName(strFileName)) return {};
    return m_strUploadPath + "/Forum" + std::to_string(lngIdForum) + "/Room" + std::to_string(lngIdRoom) + "/" +
           Server::URLPathEncode(strFileName);
}

bool TolvaForum::DeleteStoredFile(int32_t lngIdForum, int32_t lngIdRoom, const Variant& fileName) const {
    if (fileName.IsNull() || fileName.IsEmpty()) return true;
    const std::optional<std::string> path = StoredFilePath(lngIdForum, lngIdRoom, fileName.ToString());
    // A stored name that is not plain never named a file of this tree.
    if (!path) return true;
    if (!fs::FileExists(*path)) return true;
    try {
        fs::DeleteFile(*path);
    } catch (const std::exception&) {
        return false;
    }
    return !fs::FileExists(*path);
}

}  // namespace tolva
