// SendStoredFile: the answer at a stored file's own address in the upload
// folder ("/Forum2/Room3/name" below it), which the pane and the mails link.
// The file goes out only where the download (FORUM_DOWNLOAD) would hand it
// out, and as the upload tree is always sent: inert, typed by its extension,
// rendered types as attachments.
#include "common/failure_state.h"
#include "forum/shell/tolva_forum.h"
#include "platform/scripting/filesystem.h"
#include "platform/web/stored_file.h"

namespace tolva {

namespace {

// "Forum2" with prefix "Forum": the id as the folder layout writes it, one to
// 2147483647 without a sign or leading zero, so that one file has one address.
bool ReadFolderId(const std::string& strSegment, const std::string& strPrefix, int32_t& lngId) {
    if (strSegment.size() <= strPrefix.size() || strSegment.compare(0, strPrefix.size(), strPrefix) != 0) return false;
    const std::string strDigits = strSegment.substr(strPrefix.size());
    if (strDigits.size() > 10 || strDigits[0] == '0') return false;
    int64_t lngValue = 0;
    for (char c : strDigits) {
        if (c < '0' || c > '9') return false;
        lngValue = lngValue * 10 + (c - '0');
    }
    if (lngValue > INT32_MAX) return false;
    lngId = static_cast<int32_t>(lngValue);
    return true;
}

// "/Forum<id>/Room<id>/<plain name>" and nothing else.
bool ReadStoredFileAddress(const std::string& strAddress, int32_t& lngIdForum, int32_t& lngIdRoom,
                           std::string& strFileName) {
    if (strAddress.empty() || strAddress[0] != '/') return false;
    const size_t second = strAddress.find('/', 1);
    if (second == std::string::npos) return false;
    const size_t third = strAddress.find('/', second + 1);
    if (third == std::string::npos) return false;
    strFileName = strAddress.substr(third + 1);
    return ReadFolderId(strAddress.substr(1, second - 1), "Forum", lngIdForum) &&
           ReadFolderId(strAddress.substr(second + 1, third - second - 1), "Room", lngIdRoom) &&
           fs::IsPlainFileName(strFileName);
}

}  // namespace

int32_t TolvaForum::SendStoredFile(const std::string& strAddress) {
    int32_t lngIdForum = 0;
    int32_t lngIdRoom = 0;
    std::string strFileName;
    if (!ReadStoredFileAddress(strAddress, lngIdForum, lngIdRoom, strFileName) || !m_Response) return 404;

    FailureState state;
    std::optional<std::string> strPath;
    state.Step([&] { strPath = StoredFilePath(lngIdForum, lngIdRoom, strFileName); });
    if (state.Failed() || !strPath) return 404;

    data::ConnectionPtr connection;
    MessageAccess access = MessageAccess::Missing;
    state.Step([&] { OpenConnection(connection); });
    if (!state.Failed()) state.Step([&] { access = CheckStoredFileAccess(connection, lngIdForum, lngIdRoom, strFileName); });
    if (connection) {
        // The answer is known by now; a session that does not close changes nothing of it.
        FailureState closing;
        closing.Step([&] { connection->Close(); });
    }
    // A database that cannot be read is no answer about rights.
    if (state.Failed()) return 503;
    // An inactive forum, a room of another forum, a file no row names and a
    // file that waits for someone else all read as a file that is not there.
    if (access != MessageAccess::Readable) return 404;
    return SendInertFile(*m_Response, *strPath, m_Request ? m_Request->ServerVariables("HTTP_IF_MODIFIED_SINCE") : "");
}

}  // namespace tolva
