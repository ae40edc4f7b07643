#pragma once
// The forum component: one object per request, driven by a hosting page.
//
// Its automation surface (the members a page reaches by name) is defined in
// automation_surface.cpp; the same settings have a typed C++ surface here so
// that tests drive the object without a page. Every request handler of the
// QUERY dispatch table is a private method declared below and defined in a
// file of its own, named after it, in the folder of its subsystem; the table
// itself is forum/shell/dispatch.cpp.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/registry_reader.h"
#include "forum/shell/tables/images.h"
#include "forum/shell/tables/labels.h"
#include "platform/automation/dispatch.h"
#include "platform/automation/error.h"
#include "platform/data/data.h"
#include "platform/scripting/dictionary.h"
#include "platform/web/web.h"

namespace tolva {

class TolvaMail;

// The 26 image addresses (m_strIMAGE_NULL and the others) are members of the
// object through ForumImages.
class TolvaForum : public DispatchObject, private ForumImages {
public:
    // Reads the registry overrides; a value that does not convert to its
    // setting's type makes the creation fail (ComError passes out).
    TolvaForum();
    ~TolvaForum() override;
    TolvaForum(const TolvaForum&) = delete;
    TolvaForum& operator=(const TolvaForum&) = delete;

    // ---- page hooks and host objects ----
    void OnStartPage(const std::shared_ptr<ScriptingContext>& PassedScriptingContext);
    void OnEndPage();
    const std::shared_ptr<Response>& GetResponse() const { return m_Response; }
    void SetResponse(std::shared_ptr<Response> response) { m_Response = std::move(response); }

    // ---- settings (write-only to a page; typed here) ----
    void MailServerAddress(const std::string& value);
    void MailServerTimeOut(int16_t value);
    void ReplyNotificationSubject(const std::string& value);
    void ReplyNotificationBody(const std::string& value);
    void DefaultReplyNotification(bool value);
    void EnableReplyNotification(bool value);
    void EnableAttachment(bool value);
    void UploadPath(const std::string& value);
    void ModeratePath(const std::string& value);
    void ConnectString(const std::string& value);
    void AccessMask(const std::string& value);
    void PopUp(const std::string& value);
    void IdForum(int32_t value);
    void USERNAME(const std::string& value);
    void LastName(const std::string& value);
    void FirstName(const std::string& value);
    void Email(const std::string& value);
    void PercentListSize(int16_t value);
    void AllowedFilesList(const std::string& value);
    void DeniedFilesList(const std::string& value);
    void DefaultSortField(int16_t value);
    void DefaultSortOrder(int16_t value);
    void MaxMsgDisp(int32_t value);    // kept in 16 bits: a wider value raises an overflow
    void MaxFileDisp(int32_t value);
    void MaxFileSize(int32_t value);
    void MaxMsgSize(int32_t value);
    void HTMLEncode(bool value);
    void Language(const std::string& value);
    void ImagesPath(const std::string& value);
    std::shared_ptr<Dictionary> Colors() const { return m_dicCOLORS; }  // null before the page start
    void Tile(int16_t value);
    void ModerateMailHtml(bool value);
    void AllExpanded(bool value);
    void ClientSideExpanded(bool value);

    // ---- methods ----
    void ShowForum();
    // Apostrophes become double quotes, so the text cannot end an SQL literal.
    std::string HelperReplaceSQL(const std::string& strIn) const;

    // ---- moderation and mail encoding (forum/mail/moderate.cpp) ----
    // strTYPE exactly "MSG" names a message, anything else a file-room entry.
    // A decision that was not carried out whole ends with a ComError raised
    // to the page, its number telling what happened (below).
    void Moderate(const std::string& strTYPE, int32_t lngID_ELEMENT, bool blnAPPROVED);
    static constexpr int32_t kErrModerationFailed = kErrObjectBase + 101;       // a step failed
    static constexpr int32_t kErrModerationNotFound = kErrObjectBase + 102;     // no such message or entry
    static constexpr int32_t kErrModerationAttachment = kErrObjectBase + 103;   // the id is an attachment's
    static constexpr int32_t kErrModerationFileKept = kErrObjectBase + 104;     // rejected; its file stays
    static constexpr int32_t kErrModerationNotNotified = kErrObjectBase + 105;  // approved; no notification
    static constexpr int32_t kErrModerationNoDatabase = kErrObjectBase + 106;   // nothing changed
    std::string EncodeQuotedPrintable(const std::string& StringToEncode) const;
    // For the site's moderation page: writes the waiting item (a message, or
    // for any other strTYPE a file-room entry) as a small table; false when
    // there is no such item or the database cannot be read.
    bool ShowModerationItem(const std::string& strTYPE, int32_t lngID_ELEMENT);
    // For the site's page of the upload folder: the file at "/ForumN/RoomM/name" below it, sent as the download would
    // hand it out; returns the status (200, 304; 404 or 503 with nothing written). forum/library/stored_file_address.cpp
    int32_t SendStoredFile(const std::string& strAddress);

    // ---- read-back of the settings, for tests and the host ----
    const std::string& GetMailServerAddress() const { return m_strMailServerAddress; }
    int16_t GetMailServerTimeOut() const { return m_intMailServerTimeOut; }
    const std::string& GetReplyNotificationSubject() const { return m_strReplyNotificationSubject; }
    const std::string& GetReplyNotificationBody() const { return m_strReplyNotificationBody; }
    bool GetDefaultReplyNotification() const { return m_blnDefaultReplyNotification; }
    bool GetEnableReplyNotification() const { return m_blnEnableReplyNotification; }
    const std::string& GetEnableAttachment() const { return m_strEnableAttachment; }
    const std::string& GetUploadPath() const { return m_strUploadPath; }
    const std::string& GetModeratePath() const { return m_strModeratePath; }
    const std::string& GetConnectString() const { return m_strConnectString; }
    const std::string& GetAccessMask() const { return m_strAccessMask; }
    const std::string& GetPopUp() const { return m_strPopUp; }
    int32_t GetIdForum() const { return m_lngIdForum; }
    const std::string& GetUSERNAME() const { return m_strUSERNAME; }
    const std::string& GetLastName() const { return m_strLastName; }
    const std::string& GetFirstName() const { return m_strFirstName; }
    const std::string& GetEmail() const { return m_strEmail; }
    int16_t GetPercentListSize() const { return m_intPercentListSize; }
    const std::string& GetAllowedFilesList() const { return m_strAllowedFilesList; }
    const std::string& GetDeniedFilesList() const { return m_strDeniedFilesList; }
    int16_t GetDefaultSortField() const { return m_intDefaultSortField; }
    int16_t GetDefaultSortOrder() const { return m_intDefaultSortOrder; }
    int16_t GetMaxMsgDisp() const { return m_intMaxMsgDisp; }
    int16_t GetMaxFileDisp() const { return m_intMaxFileDisp; }
    int32_t GetMaxFileSize() const { return m_lngMaxFileSize; }
    int32_t GetMaxMsgSize() const { return m_lngMaxMsgSize; }
    bool GetHTMLEncode() const { return m_blnHTMLEncode; }
    const std::string& GetLanguage() const { return m_strLanguage; }
    const std::string& GetImagesPath() const { return m_strImagesPath; }
    int16_t GetTile() const { return m_intTile; }
    const std::string& GetModerateMailHtml() const { return m_strModerateMailHtml; }
    bool GetAllExpanded() const { return m_blnAllExpanded; }
    bool GetClientSideExpanded() const { return m_blnClientSideExpanded; }
    const std::shared_ptr<Dictionary>& GetLabels() const { return m_dicLABELS; }
    const std::string& GetImageNull() const { return m_strIMAGE_NULL; }
    const std::string& GetImageOk() const { return m_strIMAGE_OK; }

private:
    // The in-process tests reach the private helpers through this peer.
    friend struct TolvaForumTestPeer;

    void DefineAutomationSurface();
    // True when the registry holds a non-empty value of that name now.
    static bool RegistryBlocks(const char* valueName);
    void LoadRegistryOverrides();
    void SetImagePaths(const std::string& strBase);

    // ---- request handlers: the QUERY dispatch table (dispatch.cpp) ----
    void ShowForumEntry();            // forum/shell/forum_entry.cpp
    // The forum's status and title, and a signed-in member's id when the row
    // holds the page's address, in one read: the frameset needs no read of its
    // own, and a known member's page costs what a guest's does.
    enum class ForumState { Missing, Inactive, Open };
    ForumState ReadForumEntry(const data::ConnectionPtr& connection, int32_t lngIdForum,
                              std::optional<std::string>& strTitle, std::optional<int32_t>& lngIdKnownUser);
    void ShowMainFrameset(int32_t lngIdUser,   // forum/rooms/main_frameset.cpp
                          const std::optional<std::string>& strKnownTitle = std::nullopt);
    void SetRoom();                   // forum/rooms/set_room.cpp
    void ShowMessageParamFrame();     // forum/rooms/message_param_frame.cpp
    void ShowLinkParamFrame();        // forum/rooms/link_param_frame.cpp
    void ShowMessageList();           // forum/discussion/message_list.cpp
    void ShowMessage();               // forum/discussion/message.cpp
    void AddMessage();                // forum/discussion/add_message.cpp
    void DeleteMessage();             // forum/discussion/delete_message.cpp
    void ShowLinkList();              // forum/library/link_list.cpp
    void ShowLink();                  // forum/library/link_display.cpp
    void AddLink();                   // forum/library/add_link.cpp
    void DeleteLink();                // forum/library/delete_link.cpp
    void DownloadLinkFile();          // forum/library/download_link_file.cpp

    // ---- what a reader may be shown (forum/discussion/message.cpp) ----
    // A room counts only inside the request's forum; that forum's status and
    // moderator decide the rest.
    struct RoomOfForum {
        bool blnInForum = false;
        bool blnInactive = false;
        bool blnModerated = false;
    };
    RoomOfForum ReadRoomOfForum(const data::ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom);
    // True when an item that waits for the moderator (APPROVED "N" in a
    // moderated forum) must stay hidden from this request: only its signed-in
    // author sees it, and the moderators as well when blnModeratorsSee.
    bool IsWaitingHiddenFrom(const data::ConnectionPtr& connection, bool blnModerated, const Variant& approved,
                             const Variant& author, bool blnModeratorsSee);
    enum class MessageAccess { Readable, Missing, InactiveForum };
    // The reading pane's rule for one message of a room of the forum.
    MessageAccess CheckMessageAccess(const data::ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom,
                                     int32_t lngIdMessage);
    // The download's rule for a stored file of a room (forum/library/download_link_file.cpp).
    MessageAccess CheckStoredFileAccess(const data::ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom,
                                        const std::string& strFileName);

    // ---- shared database and page helpers (database_helpers.cpp, page_helpers.cpp) ----
    // Leaves the connection object in the variable even when opening fails
    // (then it raises); the caller tests right after the call.
    void OpenConnection(data::ConnectionPtr& connection);
    // Opens the connection or writes the error page of label "1"; false then.
    bool OpenConnectionOrShowError(data::ConnectionPtr& connection);
    // The signed-in user's USERS id, the row found (its address rewritten) or
    // added; 0 when it cannot be had. For a name that is not blank.
    int32_t SignedInUserId(const data::ConnectionPtr& connection);
    // The same id, only read: -1 without a name or a row of it.
    int32_t KnownUserId(const data::ConnectionPtr& connection);
    // Takes the next id of table.column under the database's lock: the
    // connection then holds an open transaction that the caller commits right
    // after storing the row that carries the id (or rolls back).
    int32_t NextId(const data::ConnectionPtr& connection, const std::string& strTable, const std::string& strColumn);
    std::shared_ptr<Dictionary> GetMessageFields(const data::ConnectionPtr& connection, int32_t lngIdMessage);
    // strKind "MSG" (in any case) for a message, anything else for a file-room entry.
    std::shared_ptr<Dictionary> GetAuthorFields(const data::ConnectionPtr& connection, const std::string& strKind, int32_t lngId);
    bool IsNotificationOn(const data::ConnectionPtr& connection, int32_t lngIdMessage);
    std::string GetForumModerator(const data::ConnectionPtr& connection, int32_t lngIdForum);
    std::string GetForumTitle(int32_t lngIdForum);
    // The title without the error page: blnFailed tells that the database could not be opened.
    std::string ReadForumTitle(int32_t lngIdForum, bool& blnFailed);
    std::string GetTemplatePath(int32_t lngIdForum);
    // The error page; with label "1" it is sent as 503 with Retry-After.
    void ShowError(const std::string& strMessage);
    // Status 503 and Retry-After: the database did not answer, so a proxy or
    // a health check sees that this host lost it.
    void MarkDatabaseUnavailable();
    // The declared length of a text column in characters, from the database's
    // own schema; -1 for a column without one (TEXT). Read once per database.
    int32_t DeclaredTextLength(const data::ConnectionPtr& connection, const std::string& strTable,
                               const std::string& strColumn);
    void WriteNoMultiClickScript();
    // Page writing with the CR LF line end of every answer.
    void Write(std::string_view text);
    void WriteLine(std::string_view text);
    std::string Label(const char* id) const;
    // A label encoded for a script string, and for element text: labels are
    // stored as they read, so each page encodes them for their place.
    std::string ScriptLabel(const char* id) const;
    std::string TextLabel(const char* id) const;
    std::string Color(const char* key) const;
    // The same-origin blank page that empty frames start on (beside the host page).
    std::string BlankPageAddress() const;
    std::string ScriptName() const;
    std::string RequestField(std::string_view name) const;   // "" when absent
    std::optional<std::string> RequestFieldIfPresent(std::string_view name) const;

    // ---- upload folder layout (upload_folders.cpp) ----
    // The physical paths of a room folder and of a stored file; a file name
    // that is not plain gives no path, so it touches no file.
    std::string RoomFolderPath(int32_t lngIdForum, int32_t lngIdRoom) const;
    std::optional<std::string> StoredFilePath(int32_t lngIdForum, int32_t lngIdRoom, const std::string& strFileName) const;
    // The address at which a browser reaches a stored file; empty when
    // UploadPath is a physical folder (then only the download serves it).
    std::string StoredFileAddress(int32_t lngIdForum, int32_t lngIdRoom, const std::string& strFileName) const;
    // Deletes a stored file when it exists; false when it exists and stays.
    bool DeleteStoredFile(int32_t lngIdForum, int32_t lngIdRoom, const Variant& fileName) const;

    // ---- the delete orders of this component (delete_orders.cpp) ----
    // Each finds the room and forum of the item from its own rows and returns
    // false when a stored file could not be deleted (the caller alerts "14").
    bool DeleteMessageWithReplies(const data::ConnectionPtr& connection, int32_t lngIdMessage);
    // The same walk for the handlers: alerts "14" for each message that
    // could not go and goes on.
    void DeleteMessageTree(const data::ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom,
                           int32_t lngIdMessage);
    bool DeleteRejectedLink(const data::ConnectionPtr& connection, int32_t lngIdLink);
    bool DeleteLinkEntry(const data::ConnectionPtr& connection, int32_t lngIdLink);
    bool DeleteOneMessage(const data::ConnectionPtr& connection, int32_t lngIdMessage);
    std::vector<int32_t> MessageTreeDeepestFirst(const data::ConnectionPtr& connection, int32_t lngIdMessage,
                                                 bool blnTolerant);
    void DeleteMessages(const data::ConnectionPtr& connection, const std::vector<int32_t>& order,
                        const std::function<void(int32_t)>& onFailed);
    struct RoomPlace { int32_t lngIdForum = 0; int32_t lngIdRoom = 0; };
    RoomPlace PlaceOfMessage(const data::ConnectionPtr& connection, int32_t lngIdMessage);
    RoomPlace PlaceOfLink(const data::ConnectionPtr& connection, int32_t lngIdLink);

    // ---- posting, deleting and their mail (forum/discussion/add_message.cpp,
    //      delete_message.cpp, notification_mail.cpp) ----
    // What the mail step of a post works on.
    struct PostedMessage {
        int32_t lngIdMessage = 0;
        int32_t lngIdForum = 0;
        int32_t lngIdRoom = 0;
        int32_t lngIdParent = 0;
        std::string strSubject;
        std::string strBody;
        std::string strFileName;     // the posted file's name, as given
        std::string strModerator;    // as stored; empty when the forum has none
        std::string strScheme;       // "https://" or "http://"
    };
    void SendPostMail(const data::ConnectionPtr& connection, const PostedMessage& post);
    void SendModerationRequest(const data::ConnectionPtr& connection, const PostedMessage& post);
    void SendReplyNotification(const data::ConnectionPtr& connection, const PostedMessage& post);
    // The request's public address: scheme, SERVER_NAME, ":" and SERVER_PORT.
    std::string PublicAddress(const std::string& strScheme) const;
    void WriteShortAnswerPage(const std::string& strAlert, bool blnWithAlert);
    void WriteStoredAnswer(int32_t lngIdForum, int32_t lngIdRoom, int32_t lngIdMessage,
                           const std::string& strAccessMask, const std::string& strPopUp);
    int32_t StoredRetry(const data::ConnectionPtr& connection, int32_t lngIdRoom, int32_t lngIdParent,
                        int32_t lngIdAuthor, const std::string& strSubject, const std::string& strBody);
    bool IsPostStored(const data::ConnectionPtr& connection, int32_t lngIdMessage, int32_t lngIdRoom,
                      int32_t lngIdAuthor, const std::string& strSubject, int32_t lngIdLink);
    // Test seams around a post's commit, so a test can take the database away
    // just before or just after it (unset in every page).
    std::function<void(const data::ConnectionPtr&)> m_fnBeforePostCommit;
    std::function<void(const data::ConnectionPtr&)> m_fnAfterPostCommit;
    // The reply notification that an approval sends (Moderate); false when a
    // step of it failed.
    bool NotifyOnApproval(const data::ConnectionPtr& connection, int32_t lngIdReply, int32_t lngIdParent,
                          const std::string& strSubject, const std::string& strBody);
    void WriteFileAlert();

    // ---- the file room's moderation mail (forum/library/link_moderation_mail.cpp) ----
    // Mails the moderator of a new entry (strFileName empty for a link) and
    // writes the alert that tells whether the mail went out.
    void SendLinkModerationMail(const data::ConnectionPtr& connection, int32_t lngIdForum, int32_t lngIdRoom,
                                int32_t lngIdLink, const std::string& strDescription, const std::string& strFileName,
                                int32_t lngFileSize, const std::string& strLink, const std::string& strModerator);

    // ---- host objects ----
    std::shared_ptr<Request> m_Request;
    std::shared_ptr<Response> m_Response;
    std::shared_ptr<Server> m_Server;
    std::unique_ptr<TolvaMail> m_objMAIL;
    std::shared_ptr<Dictionary> m_dicCOLORS;
    std::shared_ptr<Dictionary> m_dicLABELS;
    LabelLanguages m_labelLanguages;   // which shared label table m_dicLABELS may still be

    // ---- settings ----
    std::string m_strMailServerAddress;
    int16_t m_intMailServerTimeOut = 10;
    std::string m_strReplyNotificationSubject;
    std::string m_strReplyNotificationBody;
    bool m_blnDefaultReplyNotification = false;
    bool m_blnEnableReplyNotification = false;
    std::string m_strEnableAttachment = "True";
    std::string m_strUploadPath;
    std::string m_strModeratePath;
    std::string m_strConnectString;
    std::string m_strAccessMask;
    std::string m_strPopUp;
    int32_t m_lngIdForum = -1;
    std::string m_strUSERNAME;
    std::string m_strLastName;
    std::string m_strFirstName;
    std::string m_strEmail;
    int16_t m_intPercentListSize = 65;
    std::string m_strAllowedFilesList;
    std::string m_strDeniedFilesList;
    int16_t m_intDefaultSortField = 3;
    int16_t m_intDefaultSortOrder = 0;
    int16_t m_intMaxMsgDisp = -1;
    int16_t m_intMaxFileDisp = -1;
    int32_t m_lngMaxFileSize = -1;
    int32_t m_lngMaxMsgSize = -1;
    bool m_blnHTMLEncode = true;
    std::string m_strLanguage;
    std::string m_strImagesPath;
    int16_t m_intTile = 1;
    std::string m_strModerateMailHtml = "True";
    bool m_blnAllExpanded = false;
    bool m_blnClientSideExpanded = true;
};

}  // namespace tolva
