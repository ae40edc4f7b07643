// The members a page reaches by name, in the order of the public interface.
// The page engine's conversions (Variant) run before each typed setter, so a
// value that does not convert or fit is refused and the setting is unchanged.
#include "forum/mail/quoted_printable.h"
#include "forum/shell/tolva_forum.h"
#include "platform/automation/error.h"

namespace tolva {

namespace {

// Gives the argument at a zero-based position or raises an error that names the method. The result
// refers into args and is valid only as long as that vector. Surplus arguments go unnoticed, since
// only the positions asked for are checked.
const Variant& Argument(std::vector<Variant>& args, size_t index, const char* method) {
    // Index 1 needs at least two arguments: with a size of 1 the test 1 <= 1 holds and the call is
    // refused.
    if (args.size() <= index) {
        throw ComError(kErrInvalidCall, std::string("Wrong number of arguments: ") + method);
    }
    return args[index];
}

}  // namespace

// Runs none of the members; it only stores callbacks under their public names, and the work
// happens when a page uses a name. Each callback captures the bare this pointer, so it must not be
// called after the forum object is gone. Renaming a string here breaks the pages that use it,
// while the C++ method behind it can change its name freely.
void TolvaForum::DefineAutomationSurface() {
    DefineProperty(
        "m_Response",
        [this] { return m_Response ? Variant(DispatchPtr(m_Response)) : Variant(DispatchPtr()); },
        nullptr,
        [this](const Variant& value) {
            // The cast gives null for an object of another class as well as for no object, so both
            // raise the type mismatch. m_Response is replaced only after the test and keeps its
            // old value on refusal.
            auto response = std::dynamic_pointer_cast<Response>(value.ToObject());
            if (!response) RaiseTypeMismatch("m_Response takes a response object");
            m_Response = std::move(response);
        });
    DefineMethod("OnStartPage", [this](std::vector<Variant>& args) {
        // Argument checks that something was passed, the cast that it is of the right class;
        // OnStartPage therefore receives a non-null context.
        auto context = std::dynamic_pointer_cast<ScriptingContext>(Argument(args, 0, "OnStartPage").ToObject());
        if (!context) RaiseTypeMismatch("OnStartPage takes a scripting context");
        OnStartPage(context);
        return Variant();
    });
    // The argument vector is unnamed because it is not looked at: surplus arguments are ignored
    // here.
    DefineMethod("OnEndPage", [this](std::vector<Variant>&) {
        OnEndPage();
        return Variant();
    });

    // From here on the settings register a setter and no getter, so a page can set them but gets
    // no way to read them back by name. That covers the connect string too.
    DefineWriteOnly("MailServerAddress", [this](const Variant& v) { MailServerAddress(v.ToString()); });
    // The conversion fixes the accepted range: a 16-bit value ends at 32767, so 40000 is refused
    // and not wrapped to a negative number.
    DefineWriteOnly("MailServerTimeOut", [this](const Variant& v) { MailServerTimeOut(v.ToInt16()); });
    DefineWriteOnly("ReplyNotificationSubject", [this](const Variant& v) { ReplyNotificationSubject(v.ToString()); });
    DefineWriteOnly("ReplyNotificationBody", [this](const Variant& v) { ReplyNotificationBody(v.ToString()); });
    DefineWriteOnly("DefaultReplyNotification", [this](const Variant& v) { DefaultReplyNotification(v.ToBool()); });
    DefineWriteOnly("EnableReplyNotification", [this](const Variant& v) { EnableReplyNotification(v.ToBool()); });
    DefineWriteOnly("EnableAttachment", [this](const Variant& v) { EnableAttachment(v.ToBool()); });
    DefineWriteOnly("UploadPath", [this](const Variant& v) { UploadPath(v.ToString()); });
    DefineWriteOnly("ModeratePath", [this](const Variant& v) { ModeratePath(v.ToString()); });
    DefineWriteOnly("ConnectString", [this](const Variant& v) { ConnectString(v.ToString()); });
    // The mask is taken as text, the form that ReadAccessMask parses, so a number passed by the
    // page becomes its decimal digits first.
    DefineWriteOnly("AccessMask", [this](const Variant& v) { AccessMask(v.ToString()); });
    DefineWriteOnly("PopUp", [this](const Variant& v) { PopUp(v.ToString()); });
    DefineWriteOnly("IdForum", [this](const Variant& v) { IdForum(v.ToInt32()); });
    DefineWriteOnly("USERNAME", [this](const Variant& v) { USERNAME(v.ToString()); });
    DefineWriteOnly("LastName", [this](const Variant& v) { LastName(v.ToString()); });
    DefineWriteOnly("FirstName", [this](const Variant& v) { FirstName(v.ToString()); });
    DefineWriteOnly("Email", [this](const Variant& v) { Email(v.ToString()); });
    DefineWriteOnly("PercentListSize", [this](const Variant& v) { PercentListSize(v.ToInt16()); });
    DefineWriteOnly("AllowedFilesList", [this](const Variant& v) { AllowedFilesList(v.ToString()); });
    DefineWriteOnly("DeniedFilesList", [this](const Variant& v) { DeniedFilesList(v.ToString()); });
    DefineWriteOnly("DefaultSortField", [this](const Variant& v) { DefaultSortField(v.ToInt16()); });
    DefineWriteOnly("DefaultSortOrder", [this](const Variant& v) { DefaultSortOrder(v.ToInt16()); });
    DefineWriteOnly("MaxMsgDisp", [this](const Variant& v) { MaxMsgDisp(v.ToInt32()); });
    DefineWriteOnly("MaxFileDisp", [this](const Variant& v) { MaxFileDisp(v.ToInt32()); });
    // Sizes convert to 32 bits because a limit above 32767 would not fit the 16-bit conversion
    // used for the smaller settings.
    DefineWriteOnly("MaxFileSize", [this](const Variant& v) { MaxFileSize(v.ToInt32()); });
    DefineWriteOnly("MaxMsgSize", [this](const Variant& v) { MaxMsgSize(v.ToInt32()); });
    DefineWriteOnly("HTMLEncode", [this](const Variant& v) { HTMLEncode(v.ToBool()); });
    DefineWriteOnly("Language", [this](const Variant& v) { Language(v.ToString()); });
    DefineWriteOnly("ImagesPath", [this](const Variant& v) { ImagesPath(v.ToString()); });
    // Registers a getter only. The page receives a pointer to the dictionary itself and not a
    // copy, so entries it changes there change m_dicCOLORS, but it cannot put another object in
    // its place.
    DefineProperty("Colors", [this] { return Variant(DispatchPtr(m_dicCOLORS)); });
    DefineWriteOnly("Tile", [this](const Variant& v) { Tile(v.ToInt16()); });
    DefineWriteOnly("ModerateMailHtml", [this](const Variant& v) { ModerateMailHtml(v.ToBool()); });
    DefineWriteOnly("AllExpanded", [this](const Variant& v) { AllExpanded(v.ToBool()); });
    DefineWriteOnly("ClientSideExpanded", [this](const Variant& v) { ClientSideExpanded(v.ToBool()); });

    DefineMethod("ShowForum", [this](std::vector<Variant>&) {
        ShowForum();
        return Variant();
    });
    DefineMethod("EncodeQuotedPrintable", [this](std::vector<Variant>& args) {
        return Variant(EncodeQuotedPrintable(Argument(args, 0, "EncodeQuotedPrintable").ToString()));
    });
    // The arguments come by reference and go back unchanged.
    DefineMethod("Moderate", [this](std::vector<Variant>& args) {
        // All three arguments are converted before Moderate is called, so a missing or unsuitable
        // one stops the call before anything is moderated. They are taken in order, and the first
        // bad one decides the error.
        const std::string strTYPE = Argument(args, 0, "Moderate").ToString();
        const int32_t lngID_ELEMENT = Argument(args, 1, "Moderate").ToInt32();
        const bool blnAPPROVED = Argument(args, 2, "Moderate").ToBool();
        Moderate(strTYPE, lngID_ELEMENT, blnAPPROVED);
        return Variant();
    });
    DefineMethod("SendStoredFile", [this](std::vector<Variant>& args) { return Variant(SendStoredFile(Argument(args, 0, "SendStoredFile").ToString())); });
    DefineMethod("ShowModerationItem", [this](std::vector<Variant>& args) {
        // Converted in a statement of its own because C++ does not fix the order in which call
        // arguments are evaluated. This way a bad first argument is reported before a bad second
        // one.
        const std::string strTYPE = Argument(args, 0, "ShowModerationItem").ToString();
        return Variant(ShowModerationItem(strTYPE, Argument(args, 1, "ShowModerationItem").ToInt32()));
    });
    // Offers the forum's own helper to the hosting page; the text comes back as the result and the
    // argument is not changed.
    DefineMethod("HelperReplaceSQL", [this](std::vector<Variant>& args) {
        return Variant(HelperReplaceSQL(Argument(args, 0, "HelperReplaceSQL").ToString()));
    });
}

}  // namespace tolva
