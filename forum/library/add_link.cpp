// AddLink (QUERY "FORUM_LINK_NEW"): the posting form of a file or a web link
// in FBOTTOM, and the processing of its multipart post, which only the upload
// component reads. The file is saved exclusively inside the transaction of
// its rows, their id and the room's counts: a post is stored whole or not at
// all.
#include <optional>
#include <string>

#include "common/failure_state.h"
#include "common/page_template.h"
#include "common/room_counts.h"
#include "common/text_helpers.h"
#include "common/utf8_text.h"
#include "forum/library/file_room.h"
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

// The client's file name without its folders, so the file lands in the room folder.
std::string LastPathPart(const std::string& strName) {
    const size_t cut = strName.find_last_of("\\/");
    return cut == std::string::npos ? strName : strName.substr(cut + 1);
}

const char* const kHead = R"HTML(<HTML>
<HEAD>
<SCRIPT>
function VerifParam() {
if (document.Data.DESCRIPTION.value == '') { alert('{{L55}}'); document.Data.DESCRIPTION.focus(); return false; }
if (document.Data.FILENAME.value == '' && document.Data.HREF.value == '') { alert('{{L50}}'); document.Data.FILENAME.focus(); return false; }
return true;
}
function Init(IdLink) {
parent.FPARAM.document.Info.ID_LINK.value = IdLink;
document.SHOW.TRI.value = parent.FLIST.document.SHOW.TRI.value;
document.SHOW.SENSTRI.value = parent.FLIST.document.SHOW.SENSTRI.value;
if (top.waitWin) parent.FPARAM.HideWaitPost();
document.SHOW.submit();
}
function LoadHeader(strMode) {
parent.FPARAM.document.Info.STATE.value = strMode;
parent.FPARAM.Affiche_Barre(strMode);
}
function setFocus() {
{{FOCUS}}}
</SCRIPT>
</HEAD>
)HTML";

const char* const kForm = R"HTML(<BODY bgcolor='{{BG}}' onload="LoadHeader('NEW');setFocus()">
<form name='Data' method='POST' ENCTYPE='multipart/form-data' action='{{ACTION}}' target='FBOTTOM'>
<table width=550 bgcolor='{{BG}}' border=0 cellspacing=2 cellpadding=0>
<tr><td colspan=2 align='right' bgcolor='{{BG}}'><font size=1 face='helv,helvetica' color='{{SUBJECTFONT}}'>{{L402}} : </font></td><td bgcolor='{{BG}}'><input type='text' name='DESCRIPTION' size=55 maxlength=255></td></tr>
<tr><td rowspan=2 align='right' bgcolor='{{BG}}'><font size=1 face='helv,helvetica' color='{{FILEFONT}}'>{{L407}}</font></td><td align='right' bgcolor='{{BG}}'><font size=1 face='helv,helvetica' color='{{FILEFONT}}'>{{L403}} :&nbsp;</font></td><td bgcolor='{{INPUTBG}}'><input type='file' name='FILENAME' size=37 maxlength=255></td></tr>
<tr><td align='right' bgcolor='{{BG}}'><font size=1 face='helv,helvetica' color='{{FILEFONT}}'>{{L405}} :&nbsp;</font></td><td bgcolor='{{INPUTBG}}'><input type='text' name='HREF' size=55 maxlength=255></td></tr>
</table>
<input type='hidden' name='ID_AUTHOR' value=''>
<input type='hidden' name='ID_FORUM' value='{{FORUM}}'>
</form>
</BODY>
</HTML>
)HTML";

const char* const kAnswer = R"HTML(
<BODY bgcolor='{{BG}}' onload="Init({{ID}});">
<form name='SHOW' method='POST' action='{{ACTION}}' target='FLIST'>
<input type='hidden' name='TRI' value=''>
<input type='hidden' name='SENSTRI' value=''>
<input type='hidden' name='ID_FORUM' value='{{FORUM}}'>
<input type='hidden' name='ID_ROOM' value='{{ROOM}}'>
<input type='hidden' name='INIT' value='1'>
</form>
</BODY>
</HTML>
)HTML";

}  // namespace

void TolvaForum::AddLink() {
    FailureState state;
    const std::optional<std::string> roomText = RequestFieldIfPresent("ID_ROOM");
    int32_t lngIdRoom = 0;
    state.Step([&] {
        const std::optional<int32_t> room = roomText ? ParseInt32Text(*roomText) : std::nullopt;
        if (!room || *room == 0) throw ComError(kErrTypeMismatch, "No room");
        lngIdRoom = *room;
    });
    const bool blnProcess = UpperAscii(RequestField("TRAITEMENT")) == "YES";

    auto head = [&](bool blnFormPhase) {
        return FillPage(kHead, {{"L55", Place::Script, Label("55")},
                                {"L50", Place::Script, Label("50")},
                                {"FOCUS", Place::Markup, blnFormPhase ? "document.Data.DESCRIPTION.focus();\r\n" : ""}});
    };
    auto refuse = [&](const std::string& strAlert) { WriteShortAnswerPage(strAlert, true); };
    // The room named by the request, as its own forum's file room.
    auto openRoom = [&](ConnectionPtr& connection, int32_t lngIdForum, library::FileRoomPlace& place) {
        if (!OpenConnectionOrShowError(connection)) return false;
        try {
            place = library::ReadFileRoom(connection, lngIdForum, lngIdRoom);
        } catch (const std::exception&) {
            place = {};
        }
        return true;
    };

    if (!blnProcess) {
        const int32_t lngIdForum = Int32OrZero(RequestField("ID_FORUM"));
        ConnectionPtr connection;
        library::FileRoomPlace place;
        if (!openRoom(connection, lngIdForum, place)) return;
        connection->Close();
        if (state.Failed() || !place.Active() || place.lngStatus == library::kClosedForum) {
            refuse(Label("1005"));
            return;
        }
        Write(head(true));
        Write(FillPage(kForm, {{"BG", Place::Attribute, Color("FILE_BG")},
                               {"ACTION", Place::Attribute,
                                ScriptName() + "?QUERY=FORUM_LINK_NEW&TRAITEMENT=YES&ID_ROOM=" + std::to_string(lngIdRoom)},
                               {"SUBJECTFONT", Place::Attribute, Color("MESSAGE_SUBJECT_FONT")},
                               {"FILEFONT", Place::Attribute, Color("FILE_SUBJECT_FONT")},
                               {"INPUTBG", Place::Attribute, Color("MESSAGE_BG")},
                               {"L402", Place::Text, Label("402")},
                               {"L407", Place::Text, Label("407")},
                               {"L403", Place::Text, Label("403")},
                               {"L405", Place::Text, Label("405")},
                               {"FORUM", Place::Attribute, std::to_string(lngIdForum)}}));
        return;
    }

    // ---- rights: the page's own user and mask; only a POST stores ----
    const int32_t lngMask = ReadAccessMask(m_strAccessMask);
    if (IsBlank(m_strUSERNAME) || lngMask == kGuestMask || lngMask == kReaderMask || !m_Request ||
        m_Request->Method() != "POST") {
        refuse(Label("1005"));
        return;
    }

    // ---- the upload ----
    DispatchPtr upload;
    DispatchPtr form;
    DispatchPtr file;
    state.Step([&] {
        if (!m_Server) throw ComError(kErrObjectRequired, "No server object");
        upload = m_Server->CreateObject("TolvaUpload.TolvaUpload");
        if (m_lngMaxFileSize != -1) upload->Put("MaxFileSize", Variant(m_lngMaxFileSize));
        upload->Put("DeniedFilesList", Variant(m_strDeniedFilesList));
        upload->Put("AllowedFilesList", Variant(m_strAllowedFilesList));
        std::vector<Variant> none;
        upload->Call("upload", none);
        form = upload->Get("Form").ToObject();
        file = CallItem(upload->Get("Files").ToObject(), "FILENAME").ToObject();
    });
    // What the user is told of a refusal of the upload component: its own
    // label, else the general one.
    auto refuseUpload = [&](const FailureState& failed) {
        const int32_t lngLabel = UploadLabelNumber(failed.Number());
        const std::string strText = lngLabel > 0 ? Label(std::to_string(lngLabel).c_str()) : std::string();
        refuse(strText.empty() ? Label("1005") : strText);
    };
    if (state.Failed()) {
        refuseUpload(state);
        return;
    }

    auto posted = [&](const char* name) {
        std::string text;
        state.Step([&] { text = TextOf(CallItem(form, name)); });
        return text;
    };
    int32_t lngIdForum = 0;
    state.Step([&] {
        const std::optional<int32_t> forum = ParseInt32Text(posted("ID_FORUM"));
        if (!forum) throw ComError(kErrTypeMismatch, "ID_FORUM is not a number");
        lngIdForum = *forum;
    });
    const std::string strHrefPosted = posted("HREF");
    bool blnFileMissing = true;
    state.Step([&] { blnFileMissing = file->Get("IsMissing").ToBool(); });
    std::string strFileName;
    if (!blnFileMissing) state.Step([&] { strFileName = LastPathPart(TextOf(file->Get("filename"))); });
    const bool blnHasFile = !TrimBlanks(strFileName).empty();
    // A file under a name of blanks is no file to store: without a link the
    // post holds nothing.
    if (IsBlank(strHrefPosted) && !blnHasFile) {
        WriteShortAnswerPage(Label("19"), true);
        return;
    }

    const std::string strDescription = ReplaceDoubleQuotes(Variant(posted("DESCRIPTION")));
    const std::string strHref = ReplaceDoubleQuotes(Variant(strHrefPosted));

    // The form's maxlength is the browser's courtesy; the server holds the limit.
    for (const auto& [text, caption] : {std::pair{&strDescription, "402"}, std::pair{&strHref, "405"}}) {
        const size_t length = Utf8Length(*text);
        if (length > library::kMaxEntryText) {
            refuse(Label(caption) + " : " + Label("53") + " " + std::to_string(length - library::kMaxEntryText) + " " +
                   Label("54"));
            return;
        }
    }
    // Only an address that is harmless as an href is stored as a link.
    if (!blnHasFile && !IsBlank(strHref) && !library::IsSafeLinkAddress(strHref)) {
        refuse(Label("405") + " : " + Label("50"));
        return;
    }
    if (blnHasFile && !fs::IsPlainFileName(strFileName)) {
        refuse(Label("1120"));
        return;
    }

    // ---- the room, its forum and the author, from the rows ----
    ConnectionPtr connection;
    library::FileRoomPlace place;
    if (!openRoom(connection, lngIdForum, place)) return;
    int32_t lngIdAuthor = -1;
    if (place.Active() && place.lngStatus != library::kClosedForum) {
        state.Step([&] { lngIdAuthor = KnownUserId(connection); });
    }
    if (lngIdAuthor == -1) {
        connection->Close();
        refuse(Label("1005"));
        return;
    }
    // A name longer than its column, or than the file system takes in one
    // name, gets the length alert before anything is saved.
    if (blnHasFile) {
        int64_t lngOver = 0;
        const bool blnMeasured = state.Step([&] {
            lngOver = FileNameCharactersOver(strFileName, DeclaredTextLength(connection, "LINK", "FILENAME"),
                                             FileNameByteLimit(RoomFolderPath(lngIdForum, lngIdRoom)));
        });
        if (!blnMeasured || lngOver > 0) {
            connection->Close();
            if (blnMeasured) {
                refuse(Label("403") + " : " + Label("53") + " " + std::to_string(lngOver) + " " + Label("54"));
            } else {
                ShowError(Label("1"));
            }
            return;
        }
    }

    Write(head(false));

    // ---- the file's place: a name already taken and a missing room folder
    //      are refused before anything is stored ----
    std::string strFilePath;
    Variant fileSize;
    std::string strContentType;
    std::string strTypeMime;
    if (blnHasFile) {
        bool blnTaken = true;
        bool blnFolder = false;
        state.Step([&] {
            const std::optional<std::string> path = StoredFilePath(lngIdForum, lngIdRoom, strFileName);
            if (!path) throw ComError(kErrInvalidCall, "Not a plain name");
            strFilePath = *path;
            blnTaken = fs::FileExists(strFilePath);
            blnFolder = fs::FolderExists(RoomFolderPath(lngIdForum, lngIdRoom));
        });
        if (blnTaken) {
            connection->Close();
            WriteShortAnswerPage(Label("20"), true);
            return;
        }
        if (!blnFolder) {
            connection->Close();
            WriteShortAnswerPage(Label("23"), true);
            return;
        }
        state.Step([&] {
            fileSize = Variant(file->Get("Size").ToInt32());
            strContentType = TextOf(file->Get("ContentType"));
            strTypeMime = TextOf(file->Get("typeMIME"));
        });
    }
    if (state.Failed()) {
        connection->Close();
        ShowError(Label("1"));
        return;
    }

    // ---- the file, the rows, the id and the counts in one transaction,
    //      under the lock that room and forum deletes take too: the room is
    //      read again there, so an entry never lands in a room that a delete
    //      has just removed, and its file is in the folder before such a
    //      delete can remove it. The file is saved exclusively: of two posts
    //      of one name only the first is stored, the second is told the name
    //      is taken ----
    int32_t lngIdLink = 0;
    bool blnPlaceGone = false;
    bool blnFileSaved = false;
    FailureState save;
    auto removeSavedFile = [&] { RemoveSavedFile(blnFileSaved, strFilePath); };
    const bool blnStored = state.Step([&] {
        lngIdLink = NextId(connection, "LINK", "ID_LINK");
        place = library::ReadFileRoom(connection, lngIdForum, lngIdRoom);
        if (!place.Active() || place.lngStatus == library::kClosedForum) {
            blnPlaceGone = true;
            connection->RollbackTrans();
            return;
        }
        if (blnHasFile) {
            blnFileSaved = save.Step([&] {
                std::vector<Variant> args{Variant(strFilePath)};
                file->Call("saveas", args);
            });
            if (!blnFileSaved) {
                connection->RollbackTrans();
                return;
            }
        }
        const Variant now(DateTime::Now());
        const bool blnTyped = !TrimBlanks(strTypeMime).empty();
        Recordset rs;
        rs.Open("SELECT * FROM LINK WHERE ID_LINK=" + std::to_string(lngIdLink), connection, CursorType::Keyset,
                LockType::Optimistic);
        rs.AddNew();
        rs.Fields("ID_LINK").SetValue(Variant(lngIdLink));
        rs.Fields("ID_AUTHOR").SetValue(Variant(lngIdAuthor));
        rs.Fields("DATE_CREATION").SetValue(now);
        rs.Fields("DATE_UPDATE").SetValue(now);
        if (blnHasFile) {
            rs.Fields("FILESIZE").SetValue(fileSize);
            rs.Fields("FILETYPEMIME").SetValue(blnTyped ? Variant(strTypeMime) : Variant::Null());
            rs.Fields("FILECONTENTTYPE").SetValue(blnTyped ? Variant(strContentType) : Variant::Null());
            rs.Fields("FILENAME").SetValue(Variant(strFileName));
        }
        rs.Fields("DESCRIPTION").SetValue(TextOrNull(strDescription));
        rs.Fields("HREF").SetValue(blnHasFile ? Variant::Null() : TextOrNull(strHref));
        if (place.Moderated()) rs.Fields("APPROVED").SetValue(Variant("N"));
        rs.Update();
        rs.Close();
        connection->Execute("INSERT INTO ROOM_LINK (ID_ROOM, ID_LINK) VALUES (" + std::to_string(lngIdRoom) + ", " +
                            std::to_string(lngIdLink) + ")");
        ApplyRoomCountChange(*connection, lngIdRoom, CountChangeOf(false, place.Moderated()));
        connection->CommitTrans();
    });
    if (blnPlaceGone) {
        connection->Close();
        refuse(Label("1005"));
        return;
    }
    // A save that fails is the file system's refusal (a name taken since the
    // check, a full disk), told in the upload component's words; the
    // database had no part in it.
    if (save.Failed()) {
        bool blnExists = false;
        try {
            blnExists = fs::FileExists(strFilePath);
        } catch (const std::exception&) {
        }
        connection->Close();
        if (blnExists) {
            WriteShortAnswerPage(Label("20"), true);
        } else {
            refuseUpload(save);
        }
        return;
    }
    if (!blnStored) {
        if (connection->InTransaction()) {
            try {
                connection->RollbackTrans();
            } catch (const std::exception&) {
            }
        }
        removeSavedFile();
        connection->Close();
        ShowError(Label("1"));
        return;
    }

    if (place.Moderated()) {
        try {
            SendLinkModerationMail(connection, lngIdForum, lngIdRoom, lngIdLink, strDescription,
                                   blnHasFile ? strFileName : std::string(),
                                   blnHasFile ? fileSize.ToInt32() : 0, strHref, place.strModerator);
        } catch (const std::exception&) {
        }
    }
    connection->Close();

    Write(FillPage(kAnswer, {{"BG", Place::Attribute, Color("MESSAGE_BG")},
                             {"ID", Place::Markup, std::to_string(lngIdLink)},
                             {"ACTION", Place::Attribute, ScriptName() + "?QUERY=FORUM_LINK_LIST"},
                             {"FORUM", Place::Attribute, std::to_string(lngIdForum)},
                             {"ROOM", Place::Attribute, std::to_string(lngIdRoom)}}));
}

}  // namespace tolva
