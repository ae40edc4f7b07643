// The settings of the forum component: defaults, the administrator's
// registry overrides and the rules of each setter.
#include <limits>

#include "common/registry_conversion.h"
#include "common/registry_reader.h"
#include "forum/shell/access_mask.h"
#include "forum/shell/tables/labels.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"

namespace tolva {

namespace {

// Goes to the registry on each call and keeps nothing. The loader and the setters both read
// through here, so they look under the same key.
Variant ReadForumValue(const char* valueName) {
    return ReadRegistryValue(kForumRegistryKey, valueName);
}

// Absent or empty values give the default, and anything else goes through convert. T must come out
// the same from member and defaultValue, so callers name int16_t or int32_t for number literals
// and wrap text in std::string.
template <typename T, typename Convert>
void LoadOverride(const char* valueName, T& member, T defaultValue, Convert convert) {
    // Read once, so the emptiness test and the conversion see the same value even if the registry
    // changes in between.
    const Variant value = ReadForumValue(valueName);
    member = IsRegistryValueEmpty(value) ? defaultValue : convert(value);
}

}  // namespace

// A conversion that fails throws out of here, so the object is never handed
// to the page (a broken registry value must be seen, not silently ignored).
void TolvaForum::LoadRegistryOverrides() {
    // Each name loaded here is also the one its setter passes to RegistryBlocks. Change both
    // together, or a page could replace the administrator's value.
    LoadOverride("AccessMask", m_strAccessMask, std::string(kGuestAccessMask), RegistryValueToText);
    LoadOverride<int16_t>("PercentListSize", m_intPercentListSize, 65, RegistryValueToInt16);
    LoadOverride("AllowedFilesList", m_strAllowedFilesList, std::string(), RegistryValueToText);
    LoadOverride("DeniedFilesList", m_strDeniedFilesList, std::string(), RegistryValueToText);
    LoadOverride<int16_t>("DefaultSortField", m_intDefaultSortField, 3, RegistryValueToInt16);
    LoadOverride<int16_t>("DefaultSortOrder", m_intDefaultSortOrder, 0, RegistryValueToInt16);
    LoadOverride("Language", m_strLanguage, std::string("EN"), RegistryValueToText);
    LoadOverride<int16_t>("MaxFileDisp", m_intMaxFileDisp, -1, RegistryValueToInt16);
    LoadOverride<int32_t>("MaxFileSize", m_lngMaxFileSize, -1, RegistryValueToInt32);
    LoadOverride<int16_t>("MaxMsgDisp", m_intMaxMsgDisp, -1, RegistryValueToInt16);
    LoadOverride<int32_t>("MaxMsgSize", m_lngMaxMsgSize, -1, RegistryValueToInt32);
    LoadOverride("UploadPath", m_strUploadPath, std::string("/TolvaForum/upload"), RegistryValueToText);
    // Stores just the base path. The picture addresses are built from it by SetImagePaths, which
    // this method does not call.
    LoadOverride("ImagesPath", m_strImagesPath, std::string("/TolvaForum/images"), RegistryValueToText);
    LoadOverride<int16_t>("Tile", m_intTile, 1, RegistryValueToInt16);

    // The members from here on have no registry value: they get fixed defaults, and their setters
    // never ask RegistryBlocks.
    m_lngIdForum = -1;
    m_intMailServerTimeOut = 10;
    m_strEnableAttachment = "True";
    m_blnHTMLEncode = true;
    m_strModerateMailHtml = "True";
    m_blnClientSideExpanded = true;
    m_blnAllExpanded = false;
}

// Read again at each assignment, so a value an administrator adds while the
// object lives blocks the page from then on.
bool TolvaForum::RegistryBlocks(const char* valueName) {
    // Presence alone decides: a registry value equal to the default blocks the page as well.
    return !IsRegistryValueEmpty(ReadForumValue(valueName));
}

void TolvaForum::MailServerAddress(const std::string& value) { m_strMailServerAddress = value; }
void TolvaForum::MailServerTimeOut(int16_t value) { m_intMailServerTimeOut = value; }
void TolvaForum::ReplyNotificationSubject(const std::string& value) { m_strReplyNotificationSubject = value; }
void TolvaForum::ReplyNotificationBody(const std::string& value) { m_strReplyNotificationBody = value; }
void TolvaForum::DefaultReplyNotification(bool value) { m_blnDefaultReplyNotification = value; }
void TolvaForum::EnableReplyNotification(bool value) { m_blnEnableReplyNotification = value; }
// Kept as the text "True" or "False", in the same spelling as the default set by
// LoadRegistryOverrides.
void TolvaForum::EnableAttachment(bool value) { m_strEnableAttachment = value ? "True" : "False"; }

// A blocked assignment returns without an error, here and in the other setters that ask
// RegistryBlocks, so the page goes on with the administrator's value.
void TolvaForum::UploadPath(const std::string& value) {
    if (RegistryBlocks("UploadPath")) return;
    m_strUploadPath = value;
}

void TolvaForum::ModeratePath(const std::string& value) { m_strModeratePath = value; }
void TolvaForum::ConnectString(const std::string& value) { m_strConnectString = value; }

void TolvaForum::AccessMask(const std::string& value) {
    if (RegistryBlocks("AccessMask")) return;
    m_strAccessMask = value;
}

void TolvaForum::PopUp(const std::string& value) { m_strPopUp = value; }
void TolvaForum::IdForum(int32_t value) { m_lngIdForum = value; }
void TolvaForum::USERNAME(const std::string& value) { m_strUSERNAME = value; }
void TolvaForum::LastName(const std::string& value) { m_strLastName = value; }
void TolvaForum::FirstName(const std::string& value) { m_strFirstName = value; }
void TolvaForum::Email(const std::string& value) { m_strEmail = value; }

// Takes 0 to 100, both ends included. Anything else is dropped silently and the earlier value
// stays: assigning 101 over the default leaves 65.
void TolvaForum::PercentListSize(int16_t value) {
    if (value < 0 || value > 100) return;
    if (RegistryBlocks("PercentListSize")) return;
    m_intPercentListSize = value;
}

void TolvaForum::AllowedFilesList(const std::string& value) {
    if (RegistryBlocks("AllowedFilesList")) return;
    m_strAllowedFilesList = value;
}

void TolvaForum::DeniedFilesList(const std::string& value) {
    if (RegistryBlocks("DeniedFilesList")) return;
    m_strDeniedFilesList = value;
}

void TolvaForum::DefaultSortField(int16_t value) {
    if (RegistryBlocks("DefaultSortField")) return;
    m_intDefaultSortField = value;
}

void TolvaForum::DefaultSortOrder(int16_t value) {
    if (RegistryBlocks("DefaultSortOrder")) return;
    m_intDefaultSortOrder = value;
}

namespace {
// Raises an overflow error for a page size that int16_t cannot hold. 32767 and -1 pass; 32768 is
// refused, where a bare cast would turn it into -32768.
int16_t NarrowPageSize(int32_t value) {
    if (value < std::numeric_limits<int16_t>::min() || value > std::numeric_limits<int16_t>::max()) {
        RaiseOverflow();
    }
    return static_cast<int16_t>(value);
}
}  // namespace

// The registry is asked before narrowing, so when the administrator has set a value, even 40000 is
// ignored quietly; otherwise it raises the overflow error.
void TolvaForum::MaxMsgDisp(int32_t value) {
    if (RegistryBlocks("MaxMsgDisp")) return;
    m_intMaxMsgDisp = NarrowPageSize(value);
}

void TolvaForum::MaxFileDisp(int32_t value) {
    if (RegistryBlocks("MaxFileDisp")) return;
    m_intMaxFileDisp = NarrowPageSize(value);
}

void TolvaForum::MaxFileSize(int32_t value) {
    if (RegistryBlocks("MaxFileSize")) return;
    m_lngMaxFileSize = value;
}

void TolvaForum::MaxMsgSize(int32_t value) {
    if (RegistryBlocks("MaxMsgSize")) return;
    m_lngMaxMsgSize = value;
}

void TolvaForum::HTMLEncode(bool value) { m_blnHTMLEncode = value; }

// Needs the label dictionary, because a new language also changes the texts the page already
// holds. A blocked assignment returns before that check, so it raises nothing.
void TolvaForum::Language(const std::string& value) {
    if (RegistryBlocks("Language")) return;
    m_strLanguage = value;
    if (!m_dicLABELS) throw ComError(kErrObjectRequired, "Language is set before the page start");
    ChangeLabelLanguage(*m_dicLABELS, m_labelLanguages, m_strLanguage);
}

// Drops one trailing "/", since SetImagePaths puts its own before each file name: "/img/" is
// stored as "/img" and gives "/img/null.gif". The addresses are refilled at once so they follow
// the new base.
void TolvaForum::ImagesPath(const std::string& value) {
    if (RegistryBlocks("ImagesPath")) return;
    std::string path = value;
    // The empty test must come first: back() on an empty string is undefined.
    if (!path.empty() && path.back() == '/') path.pop_back();
    m_strImagesPath = path;
    SetImagePaths(m_strImagesPath);
}

void TolvaForum::Tile(int16_t value) {
    if (RegistryBlocks("Tile")) return;
    m_intTile = value;
}

void TolvaForum::ModerateMailHtml(bool value) { m_strModerateMailHtml = value ? "True" : "False"; }
void TolvaForum::AllExpanded(bool value) { m_blnAllExpanded = value; }

// Only the old browser opens and closes reply trees on its side.
void TolvaForum::ClientSideExpanded(bool value) {
    // The answer depends on the browser's user agent, so the request must already be there.
    if (!m_Request) throw ComError(kErrObjectRequired, "ClientSideExpanded is set before the page start");
    const bool blnMsie = m_Request->ServerVariables("HTTP_USER_AGENT").find("MSIE") != std::string::npos;
    // For a browser without "MSIE" in its user agent the result is false whatever the page
    // assigns.
    m_blnClientSideExpanded = blnMsie ? value : false;
}

}  // namespace tolva
