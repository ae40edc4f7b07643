// DeleteLink (QUERY "FORUM_LINK_DEL"): a member with the delete right removes
// one entry of a file room, its rows and its stored file, then the list
// reloads in the same order. The rows go in a transaction that commits only
// once the file is gone, so an entry whose file stays keeps its rows.
#include <optional>
#include <string>

#include "common/failure_state.h"
#include "common/page_template.h"
#include "common/room_counts.h"
#include "forum/library/file_room.h"
#include "forum/shell/access_mask.h"
#include "forum/shell/text_helpers.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"
#include "platform/automation/number_text.h"

namespace tolva {

namespace {

using data::ConnectionPtr;

const char* const kAnswer = R"HTML(<HTML>
<HEAD>
<SCRIPT>
function Init() {
parent.FPARAM.document.Info.ID_LINK.value = 0;
document.SHOW.ID_ROOM.value = parent.FPARAM.document.Info.ID_ROOM.value;
document.SHOW.TRI.value = parent.FLIST.document.SHOW.TRI.value;
document.SHOW.SENSTRI.value = parent.FLIST.document.SHOW.SENSTRI.value;
document.SHOW.submit();
}
</SCRIPT>
</HEAD>
<BODY bgcolor='{{BG}}' onload='Init();'>
<form method=POST  NAME=SHOW action='{{ACTION}}' TARGET='FLIST'>
<input type=HIDDEN name=ID_FORUM value='{{FORUM}}'>
<input type=HIDDEN name=ID_ROOM value=''>
<input type=HIDDEN name=ID_LINK value=''>
<input type=HIDDEN name=SENSTRI value=''>
<input type=HIDDEN name=TRI value=''>
<input type=HIDDEN name=INIT value=1>
</form>
</BODY>
</HTML>
)HTML";

// An id field: absent, empty, not a number or 0 is no id.
std::optional<int32_t> IdField(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        const std::optional<int32_t> id = ParseInt32Text(*text);
        if (!id || *id == 0) return std::nullopt;
        return id;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

void TolvaForum::DeleteLink() {
    // The page's own user and mask decide, never the posted ones; only a
    // POST deletes.
    if (IsBlank(m_strUSERNAME) || ReadAccessMask(m_strAccessMask) != kDeleteMask || !m_Request ||
        m_Request->Method() != "POST") {
        WriteFileAlert();
        return;
    }
    FailureState state;
    const std::optional<int32_t> lngIdLink = IdField(RequestFieldIfPresent("ID_LINK"));
    const std::optional<int32_t> lngIdForum = IdField(RequestFieldIfPresent("ID_FORUM"));
    const std::optional<int32_t> lngIdRoom = IdField(RequestFieldIfPresent("ID_ROOM"));
    if (!lngIdLink || !lngIdForum || !lngIdRoom) state.Mark(kErrTypeMismatch, "An id is not a number");

    ConnectionPtr connection;
    if (!OpenConnectionOrShowError(connection)) return;
    if (state.Failed()) {
        connection->Close();
        ShowError(Label("1"));
        return;
    }

    // Only an entry of this file room of this forum, in an active forum.
    library::FileRoomPlace place;
    bool blnEntry = false;
    state.Step([&] {
        place = library::ReadFileRoom(connection, *lngIdForum, *lngIdRoom);
        blnEntry = place.Active() && library::IsEntryOfRoom(connection, *lngIdRoom, *lngIdLink);
    });

    bool blnFileStays = false;
    if (blnEntry) {
        const std::string strId = std::to_string(*lngIdLink);
        Variant fileName;
        const bool blnDeleted = state.Step([&] {
            connection->BeginTrans();
            fileName = connection->Scalar("SELECT FILENAME FROM LINK WHERE ID_LINK=" + strId);
            const std::vector<RoomCountChange> counts = LinkCountsByRoom(*connection, {*lngIdLink});
            connection->Execute("DELETE FROM LINK WHERE ID_LINK=" + strId);
            connection->Execute("DELETE FROM ROOM_LINK WHERE ID_LINK=" + strId);
            ApplyRoomCountChanges(*connection, counts, -1);
            // The file last: when it cannot go, the rows come back.
            if (!DeleteStoredFile(*lngIdForum, *lngIdRoom, fileName)) {
                blnFileStays = true;
                throw ComError(kErrFail, "The stored file cannot be deleted");
            }
            connection->CommitTrans();
        });
        if (!blnDeleted) {
            if (connection->InTransaction()) {
                try {
                    connection->RollbackTrans();
                } catch (const std::exception&) {
                }
            }
        }
    }
    connection->Close();

    if (blnFileStays) {
        WriteFileAlert();
        return;
    }
    if (state.Failed()) {
        ShowError(Label("1"));
        return;
    }
    Write(FillPage(kAnswer, {{"BG", Place::Attribute, Color("FILE_BG")},
                             {"ACTION", Place::Attribute, ScriptName() + "?QUERY=FORUM_LINK_LIST"},
                             {"FORUM", Place::Attribute, std::to_string(*lngIdForum)}}));
}

}  // namespace tolva
